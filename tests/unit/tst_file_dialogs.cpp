// The file dialogs start in the user's own folders (music for audio, documents for a feed list, home
// without them), never in the folder the program was started from. Real Qt file dialogs, offscreen,
// with HOME in a scratch folder.
#include "platform/FilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>
#include <functional>

using namespace wavorly;
using namespace Qt::Literals::StringLiterals;

class TestFileDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QTemporaryDir elsewhere; // the working folder

    // The folder the dialog `open` shows, read while it is up; then cancelled.
    template<typename Open>
    QString shownFolder(Open open)
    {
        DialogFilePicker picker;
        auto task = open(picker);
        QFileDialog *dialog = nullptr;
        const auto findDialog = [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        };
        if (!QTest::qWaitFor(findDialog, 5000))
            return u"<no dialog>"_s;
        const QString folder = QDir(dialog->directory()).canonicalPath();
        dialog->reject();
        QCoro::waitFor(std::move(task));
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(u".config"_s).toUtf8());
        QStandardPaths::setTestModeEnabled(false);
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        // The non-native dialog: a desktop's own would not be a widget of this process.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void dialogsStartInTheUsersFolders_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("own"); // the user's folder of that kind, made for the row; empty: none
        QTest::addColumn<QString>("shown");
        QTest::newRow("audio, with a music folder") << u"audio"_s << u"Music"_s << u"Music"_s;
        QTest::newRow("audio, without") << u"audio"_s << QString() << QString();
        QTest::newRow("feed list, with a documents folder") << u"one"_s << u"Documents"_s << u"Documents"_s;
        QTest::newRow("feed list, without") << u"one"_s << QString() << QString();
        QTest::newRow("save, with a music folder") << u"save"_s << u"Music"_s << u"Music"_s;
    }
    void dialogsStartInTheUsersFolders()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, own);
        QFETCH(QString, shown);
        QDir(home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(home.path()));
        if (!own.isEmpty())
            QVERIFY(QDir(home.path()).mkpath(own));
        QString folder;
        if (dialog == u"audio")
            folder = shownFolder([](DialogFilePicker &p) { return p.pickAudioFiles(u"Upload audio"_s); });
        else if (dialog == u"one")
            folder = shownFolder([](DialogFilePicker &p) { return p.pickOne(u"OPML files"_s, {u"opml"_s, u"xml"_s}); });
        else
            folder = shownFolder([](DialogFilePicker &p) { return p.pickSavePath(u"Save recording"_s, u"take.m4a"_s); });
        QCOMPARE(folder, QDir(home.filePath(shown)).canonicalPath());
    }
};

// Widgets: the dialogs are QFileDialogs, which need a QApplication.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestFileDialogs test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_file_dialogs.moc"
