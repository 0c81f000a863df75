// The preferences' lock file: one that no live process holds (its writer was killed) is cleared when the
// store opens and costs a write no wait; one that a live writer holds never keeps a write waiting long,
// and the write reaches the file once the lock is free.
#include "core/Preferences.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

// What a killed writer leaves behind, in the shapes Qt cannot tell from a live one on its own.
void leaveStaleLock(const QString &lock, const QString &shape)
{
    if (shape == u"killed") {
        // A real process that took the lock and was killed before it could write its name into it.
        const int code = QProcess::execute(u"sh"_s, {u"-c"_s, u"exec 9>\"$0\"; flock -x 9; kill -KILL $$"_s, lock});
        QVERIFY2(code != 0 && QFileInfo::exists(lock), "the writer did not leave its lock");
        return;
    }
    // A writer of this name whose process id is in use again, here by this very process (a container
    // restarts its app under the same id).
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
               QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
}

// The value as the file holds it, read as text: a QSettings would wait for the lock itself.
std::optional<QString> onDisk(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1).trimmed());
    return std::nullopt;
}

} // namespace

class TestPreferencesLock : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString path;

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        path = dir->filePath(u"preferences.ini"_s);
    }

    void aStaleLockCostsNoWait_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("atStart");
        QTest::newRow("killed writer, found at start") << u"killed"_s << true;
        QTest::newRow("killed writer, while running") << u"killed"_s << false;
        QTest::newRow("id in use again, found at start") << u"reused"_s << true;
        QTest::newRow("id in use again, while running") << u"reused"_s << false;
    }
    void aStaleLockCostsNoWait()
    {
        QFETCH(QString, shape);
        QFETCH(bool, atStart);
        const QString lock = Preferences::lockFilePath(path);
        std::unique_ptr<Preferences> prefs;
        if (atStart) {
            leaveStaleLock(lock, shape);
            prefs = std::make_unique<Preferences>(path);
            QVERIFY2(!QFileInfo::exists(lock), "the stale lock outlived the start");
        } else {
            prefs = std::make_unique<Preferences>(path);
            prefs->setText(u"before"_s, u"1"_s);
            leaveStaleLock(lock, shape);
        }
        QElapsedTimer clock;
        clock.start();
        prefs->setText(u"themeMode"_s, u"dark"_s);
        const qint64 spent = clock.elapsed();
        QVERIFY2(spent < 1000, qPrintable(u"the write waited %1 ms"_s.arg(spent)));
        QCOMPARE(onDisk(path, u"themeMode"_s), std::optional(u"dark"_s));
        QVERIFY(!prefs->hasDeferredWrite());
    }

    // A live writer (a lock held here, through a descriptor of its own, as another process would).
    void aLiveWritersLockDelaysTheWriteNotTheCaller()
    {
        Preferences prefs(path);
        prefs.setText(u"themeMode"_s, u"light"_s);
        QLockFile held(Preferences::lockFilePath(path));
        QVERIFY(held.tryLock(0));

        QElapsedTimer clock;
        clock.start();
        prefs.setText(u"themeMode"_s, u"dark"_s);
        const qint64 spent = clock.elapsed();
        QVERIFY2(spent < 1000, qPrintable(u"the write waited %1 ms"_s.arg(spent)));
        QVERIFY(prefs.hasDeferredWrite());
        QCOMPARE(prefs.text(u"themeMode"_s), std::optional(u"dark"_s));
        QCOMPARE(onDisk(path, u"themeMode"_s), std::optional(u"light"_s));
        QVERIFY(QFileInfo::exists(Preferences::lockFilePath(path))); // a live lock is never taken away

        held.unlock();
        QTRY_COMPARE(onDisk(path, u"themeMode"_s), std::optional(u"dark"_s));
        QVERIFY(!prefs.hasDeferredWrite());
    }
};

QTEST_GUILESS_MAIN(TestPreferencesLock)
#include "tst_preferences_lock.moc"
