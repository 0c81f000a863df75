// Closing the real window while something records: a capture of a real Icecast station, a microphone
// take (FFmpeg's lavfi sine for a microphone), or both, asks first and names what runs; "Cancel"
// (Escape) keeps it running, "Quit" closes the window. With nothing recording the window closes at once.
// The dialog is walked by keys alone. On a real X server (Xvfb) it also saves the dialog's screenshots at
// 480 and 1920 px in both themes.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "models/RadioStation.h"
#include "platform/SecureStore.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "providers/recordings/RecordingNotifier.h"
#include "theme/AppTheme.h"

#include "AppWindow.h"
#include "IcecastFixture.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 30000;
const QString kTitle = u"Quit Wavorly?"_s;

} // namespace

class TestAppShellQuit : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server_;
    IcecastFixture icecast_;
    QTemporaryDir dir_;
    std::unique_ptr<Container> container_;
    std::unique_ptr<QQmlApplicationEngine> engine_;

    void open()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server_.baseUrl();
        o.preferences = std::make_shared<Preferences>(
            dir_.filePath(u"prefs-%1.ini"_s.arg(QString::fromLatin1(QTest::currentDataTag()))));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.audioOutput = u"null"_s;
        o.recordingsFolder = dir_.filePath(u"pending-%1"_s.arg(QString::fromLatin1(QTest::currentDataTag())));
        o.micInputs = std::vector<AudioInput>{{u"lavfi"_s, u"sine=frequency=440:sample_rate=44100"_s}};
        container_ = std::make_unique<Container>(std::move(o));
        await(container_->quillon().store().hydrate());
        signInAs(container_->quillon().store(), u"quit-account"_s);
        engine_ = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine_, *container_);
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void capture(const QString &name)
    {
        RadioStation station;
        station.stationUuid = u"quit-1"_s;
        station.name = name;
        station.url = icecast_.mountUrl(u"/quit"_s).toString();
        station.codec = u"MP3"_s;
        RecordingNotifier &recorder = container_->recorder();
        await(recorder.startRecording(station));
        QVERIFY(recorder.recording());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.bytesWritten() > 0, kWaitMs);
    }
    void take(bool paused)
    {
        MicRecordingNotifier &mic = container_->micRecording();
        await(mic.startTake());
        QCOMPARE(mic.statusName(), u"recording"_s);
        if (paused) {
            await(mic.pauseTake());
            QCOMPARE(mic.statusName(), u"paused"_s);
        }
    }
    bool dialogOpen() const { return shown(u"choice_cancel"_s) && shown(u"choice_quit"_s); }
    QString focusState() const
    {
        QQuickItem *focused = window->activeFocusItem();
        QQuickItem *mark = item(u"keyboardFocusMark"_s);
        return u"focus on %1 (%2), visual %3, mark %4"_s
            .arg(focused ? focused->objectName() : u"none"_s,
                 focused ? QString::fromLatin1(focused->metaObject()->className()) : QString())
            .arg(focused && focused->property("visualFocus").toBool())
            .arg(mark && mark->isVisible());
    }
    // The focus is on the named button, with the keys' mark over it.
    bool markedOn(const QString &name) const
    {
        QQuickItem *focused = window->activeFocusItem();
        QQuickItem *mark = item(u"keyboardFocusMark"_s);
        return focused && focused->objectName() == name && focused->property("visualFocus").toBool() &&
               mark && mark->isVisible();
    }
    void themed(bool dark)
    {
        container_->quillon().store().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        QTRY_VERIFY(!container_->appTheme().isAnimating());
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(dir_.isValid());
        QVERIFY(server_.start());
        installDemoRoutes(server_, {});
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(u"/quit"_s), qPrintable(icecast_.lastError()));
    }
    void cleanup()
    {
        if (container_) {
            if (container_->micRecording().active()) await(container_->micRecording().cancelTake());
            await(container_->recorder().stopRecording());
        }
        engine_.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50);
        container_.reset();
    }

    void closingAsksWhileSomethingRecords_data()
    {
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("take");
        QTest::addColumn<QString>("question");
        const QString kept = u" what is recorded so far is kept."_s;
        const QString take = u"Wavorly is recording a microphone take. Quitting stops the take;"_s + kept;
        QTest::newRow("nothing") << false << QString() << QString() << QString();
        QTest::newRow("capture")
            << true << u"Quit FM"_s << QString()
            << u"Wavorly is recording \u201cQuit FM\u201d. Quitting stops the recording;"_s + kept;
        QTest::newRow("capture of a station without a name")
            << true << QString() << QString()
            << u"Wavorly is recording a station. Quitting stops the recording;"_s + kept;
        QTest::newRow("take") << false << QString() << u"recording"_s << take;
        QTest::newRow("paused take") << false << QString() << u"paused"_s << take;
        QTest::newRow("both")
            << true << u"Quit FM"_s << u"recording"_s
            << u"Wavorly is recording \u201cQuit FM\u201d and a microphone take. Quitting stops both;"_s +
                   kept;
    }
    void closingAsksWhileSomethingRecords()
    {
        QFETCH(bool, capturing);
        QFETCH(QString, station);
        QFETCH(QString, take);
        QFETCH(QString, question);
        open();
        if (capturing) capture(station);
        if (!take.isEmpty()) this->take(take == u"paused");
        if (QTest::currentTestFailed()) return;

        window->close();
        if (question.isEmpty()) {
            QTRY_VERIFY(!window->isVisible());
            return;
        }
        QTRY_VERIFY(dialogOpen());
        QVERIFY(window->isVisible());
        QCOMPARE(text(u"dialogTitle"_s), kTitle);
        QCOMPARE(text(u"choiceDialogText"_s), question);
        QCOMPARE(text(u"choice_cancel"_s), u"Cancel"_s);
        QCOMPARE(text(u"choice_quit"_s), u"Quit"_s);

        // By keys alone: the focus opens on "Cancel", Tab goes between the two, Escape is Cancel.
        QTRY_VERIFY2(markedOn(u"choice_cancel"_s), qPrintable(focusState()));
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY2(markedOn(u"choice_quit"_s), qPrintable(focusState()));
        QTest::keyClick(window, Qt::Key_Backtab);
        QTRY_VERIFY2(markedOn(u"choice_cancel"_s), qPrintable(focusState()));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!dialogOpen());
        QTest::qWait(200);
        QVERIFY(window->isVisible());
        if (capturing) QVERIFY(container_->recorder().recording());
        if (!take.isEmpty()) QCOMPARE(container_->micRecording().statusName(), take);

        // Asked again; "Quit" closes the window.
        window->close();
        QTRY_VERIFY(dialogOpen());
        QTRY_VERIFY2(markedOn(u"choice_cancel"_s), qPrintable(focusState()));
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY2(markedOn(u"choice_quit"_s), qPrintable(focusState()));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!window->isVisible());
    }

    void screenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty()) QSKIP("screenshots are taken on a real X server");
        open();
        capture(u"Quit FM"_s);
        take(false);
        window->close();
        QTRY_VERIFY(dialogOpen());
        QTRY_VERIFY2(markedOn(u"choice_cancel"_s), qPrintable(focusState()));
        QVERIFY(saveAtWidthsAndThemes(window, out, u"quit-dialog"_s, [this](bool dark) { themed(dark); }));
    }
};

QTEST_MAIN(TestAppShellQuit)
#include "tst_app_shell_quit.moc"
