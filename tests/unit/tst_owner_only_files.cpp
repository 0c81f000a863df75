// What the app writes for its user (preferences with the device id, crash reports, data folders) is
// readable by that user alone, whatever the umask the app was started with.
#include "core/CrashReporter.h"
#include "core/Preferences.h"

#include <QtTest>

#include <sys/stat.h>

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

class TestOwnerOnlyFiles : public QObject
{
    Q_OBJECT

    mode_t savedUmask = 0;
    std::unique_ptr<QTemporaryDir> home;

    // Every folder from below the scratch home down to `leaf` was made owner-only.
    void verifyFoldersDownTo(const QString &leaf)
    {
        QVERIFY2(leaf.startsWith(home->path() + u'/'), qPrintable(leaf));
        for (QString at = leaf; at != home->path(); at = QFileInfo(at).path())
            QVERIFY2(modeOf(at) == 0700, qPrintable(u"%1 has mode %2"_s.arg(at).arg(modeOf(at), 0, 8)));
    }
    void verifyFile(const QString &path)
    {
        QVERIFY2(modeOf(path) == 0600, qPrintable(u"%1 has mode %2"_s.arg(path).arg(modeOf(path), 0, 8)));
    }

private Q_SLOTS:
    void initTestCase() { savedUmask = ::umask(022); }
    void cleanupTestCase() { ::umask(savedUmask); }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        // Folders that do not exist yet, so that the app makes each of them.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->path() + u"/config"_s));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home->path() + u"/share"_s));
    }
    void cleanup()
    {
        CrashReporter::init({});
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    void preferences_data()
    {
        QTest::addColumn<int>("earlierMode"); // of a file an earlier build left, 0 for none
        QTest::newRow("first start") << 0;
        QTest::newRow("file left readable by all") << 0644;
    }
    void preferences()
    {
        QFETCH(int, earlierMode);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const QString file = folder + u"/preferences.ini"_s;
        if (earlierMode) {
            QVERIFY(QDir().mkpath(folder));
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[General]\nthemeMode=dark\n");
            old.close();
            QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(earlierMode)) == 0);
        }
        auto prefs = Preferences::openDefault();
        QCOMPARE(prefs->filePath(), file);
        prefs->setText(u"device_id"_s, u"9617a958-0601-41e8-ae97-52543be04c81"_s);
        verifyFile(file);
        if (!earlierMode)
            verifyFoldersDownTo(folder);
        // Every sync writes a new file and renames it over the old one.
        prefs->setText(u"themeMode"_s, u"light"_s);
        verifyFile(file);
        QCOMPARE(Preferences(file).text(u"device_id"_s), u"9617a958-0601-41e8-ae97-52543be04c81"_s);
    }

    // A file QSettings cannot parse is kept aside, not overwritten: the store starts empty and
    // writable, and the unreadable bytes stay for whoever wants them.
    void unreadablePreferencesAreKeptAside()
    {
        const QString file = home->filePath(u"preferences.ini"_s);
        const QByteArray broken = "[General]\nthemeMode=dark\n\x01\x02 half a line without its equals sign\n";
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(broken);
        }
        Preferences prefs(file);
        prefs.setText(u"device_id"_s, u"d-1"_s);
        QCOMPARE(Preferences(file).text(u"device_id"_s), u"d-1"_s);
        const QStringList aside = QDir(home->path()).entryList({u"preferences.ini.unreadable-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(home->filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), broken);
    }

    void crashReportOutbox()
    {
        // Port 9 on loopback: nothing listens, so the event stays in the outbox.
        QVERIFY(CrashReporter::init({.dsn = u"http://key@127.0.0.1:9/1"_s}));
        const QString outbox = CrashReporter::instance()->settings().outboxDir;
        QCOMPARE(outbox, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/crash-reports"_s);
        verifyFoldersDownTo(outbox);
        CrashReporter::instance()->report(u"T"_s, u"m"_s);
        const QStringList events = CrashReporter::instance()->pendingFiles();
        QCOMPARE(events.size(), 1);
        verifyFile(events.first());
    }
};

QTEST_GUILESS_MAIN(TestOwnerOnlyFiles)
#include "tst_owner_only_files.moc"
