// The microphone sheet from the real QML over the real holder and the FFmpeg recorder, which records
// FFmpeg's lavfi sine instead of a microphone: what shows while idle, recording and paused, how the
// sheet closes (and that nothing else closes it), and the screenshots of a running take.
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "platform/AudioRecorder.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "SmallDisk.h"
#include "TestAwait.h"

#include <QFile>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

class TestMicRecordSheet : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    QTemporaryDir &dir() { return *folder; }
    std::unique_ptr<MicRecordingNotifier> mic;
    std::unique_ptr<QmlScene> scene;
    struct Queued
    {
        QString name;
        QString title;
        qint64 length = 0;
    };
    QList<Queued> queued;

    QObject *sheet() { return scene->root()->findChild<QObject *>(QStringLiteral("micRecordSheet")); }
    bool opened() { return sheet()->property("opened").toBool(); }
    bool shown(const char *name)
    {
        QQuickItem *found = scene->item(QString::fromLatin1(name));
        return found && found->isVisible();
    }
    QString status() { return mic->statusName(); }
    void open()
    {
        QVERIFY(QMetaObject::invokeMethod(sheet(), "showMicRecordSheet"));
        QTRY_VERIFY(opened());
    }
    void startTake()
    {
        QVERIFY(scene->click(QStringLiteral("micStart")));
        QTRY_COMPARE(status(), QStringLiteral("recording"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!SmallDisk::enterOwnMountNamespace(&why))
            qInfo().noquote() << why;
        registerQmlTypes();
    }

    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        build(dir().path());
    }
    // The holder over FFmpeg's sine and the sheet over it, with takes written into `takes`.
    void build(const QString &takes)
    {
        queued.clear();
        scene.reset();
        mic.reset();
        MicRecordingDependencies deps;
        deps.recorder = std::make_shared<FfmpegAudioRecorder>(std::vector<AudioInput>{
            {QStringLiteral("lavfi"), QStringLiteral("sine=frequency=440:sample_rate=44100")}});
        deps.clock = Clock::system();
        deps.takesFolder = takes;
        deps.enqueue = [this](PickedAudio audio, RecordingSource, QString title, QDateTime) -> QCoro::Task<void> {
            queued.append({audio.name, title, audio.length});
            co_return;
        };
        mic = std::make_unique<MicRecordingNotifier>(std::move(deps));
        scene = std::make_unique<QmlScene>(QSize(480, 800));
        QVERIFY(scene->load("import QtQuick\n"
                            "import QtQuick.Controls.Material\n"
                            "import Wavorly\n"
                            "import Wavorly.Core\n"
                            "Item {\n"
                            "    id: top\n"
                            "    width: 480; height: 800\n"
                            "    required property var mic\n"
                            // The app's window sets these for every popup; the sheet sits in the overlay.
                            "    MicRecordSheet {\n"
                            "        mic: top.mic\n"
                            "        Material.theme: Neu.dark ? Material.Dark : Material.Light\n"
                            "        Material.accent: Neu.colors.tokens.accent\n"
                            "        Material.background: Neu.colors.paper\n"
                            "        Material.foreground: Neu.colors.ink\n"
                            "    }\n"
                            "    KeyboardFocusMark { window: Window.window }\n"
                            "}\n",
                            {{QStringLiteral("mic"), QVariant::fromValue<QObject *>(mic.get())}}));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
    }
    void cleanup()
    {
        if (mic && mic->active())
            wavorly::test::await(mic->cancelTake());
        scene.reset();
        mic.reset();
    }

    void aTakeFromStartToSave()
    {
        open();
        QCOMPARE(scene->text(QStringLiteral("micTitle")), QStringLiteral("Record from microphone"));
        QVERIFY(shown("micClose") && shown("micQuality") && shown("micStart"));
        QVERIFY(!shown("micDiscard") && !shown("micStop") && !shown("micPause") && !shown("micPaused"));
        QCOMPARE(scene->text(QStringLiteral("micHint")), QStringLiteral("Playback pauses while you record. Up to 3 hours."));
        QVERIFY(scene->click(QStringLiteral("micQuality_music")));
        QTRY_COMPARE(mic->qualityName(), QStringLiteral("music"));
        QVERIFY(scene->item(QStringLiteral("micQuality_music"))->property("checked").toBool());

        startTake();
        QTRY_VERIFY(!shown("micClose") && !shown("micQuality") && !shown("micStart"));
        QVERIFY(shown("micDiscard") && shown("micStop") && shown("micPause"));
        QCOMPARE(scene->text(QStringLiteral("micHint")), QStringLiteral("Keep Wavorly open while recording."));
        // The sine stands at -18 dBFS: seven tenths of the bar, in the normal colour.
        QQuickItem *fill = scene->item(QStringLiteral("micLevelFill"));
        QTRY_VERIFY(fill->isVisible() && fill->width() > 0.6 * scene->item(QStringLiteral("micLevel"))->width());
        QTRY_COMPARE_WITH_TIMEOUT(scene->text(QStringLiteral("micElapsed")), QStringLiteral("00:01"), 3000);

        QVERIFY(scene->click(QStringLiteral("micPause")));
        QTRY_VERIFY(shown("micPaused") && shown("micResume"));
        QCOMPARE(scene->text(QStringLiteral("micPaused")), QStringLiteral("Paused"));
        QVERIFY(!shown("micPause"));
        QTRY_VERIFY(!fill->isVisible());
        QVERIFY(scene->click(QStringLiteral("micResume")));
        QTRY_COMPARE(status(), QStringLiteral("recording"));
        QTRY_COMPARE_WITH_TIMEOUT(scene->text(QStringLiteral("micElapsed")), QStringLiteral("00:02"), 3000);

        QVERIFY(scene->click(QStringLiteral("micStop")));
        QTRY_VERIFY(!opened());
        QCOMPARE(status(), QStringLiteral("idle"));
        QCOMPARE(queued.size(), 1);
        QVERIFY(queued.first().name.startsWith(u"Recording "));
        QVERIFY(queued.first().length > 10000);
        // The quality is kept for the next take.
        QCOMPARE(mic->qualityName(), QStringLiteral("music"));
    }

    // Idle, it closes as popups do: Escape, a click outside, its close button. During a take no stray
    // key or click closes it; only "Discard" and "Stop & save" do.
    void idleItClosesAsPopupsDoATakeOnlyByItsButtons()
    {
        scene->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene->window()));
        open();
        QTest::keyClick(&scene->window(), Qt::Key_Escape);
        QTRY_VERIFY(!opened());
        open();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, QPoint(240, 60));
        QTRY_VERIFY(!opened());
        open();
        startTake();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, QPoint(240, 60));
        QTest::keyClick(&scene->window(), Qt::Key_Escape);
        QTest::qWait(300);
        QVERIFY(opened());
        // Discard ends the take, deletes its file and closes the sheet.
        const QString path = QDir(dir().path()).entryList({QStringLiteral("mic-*.m4a")}).value(0);
        QVERIFY(!path.isEmpty());
        QVERIFY(scene->click(QStringLiteral("micDiscard")));
        QTRY_VERIFY(!opened());
        QVERIFY(!QFile::exists(dir().filePath(path)));
        QVERIFY(queued.isEmpty());
        open();
        QVERIFY(scene->click(QStringLiteral("micClose")));
        QTRY_VERIFY(!opened());
    }

    // The sheet from the keyboard alone: idle and during a take it goes once round with Tab, every
    // control marked, and back the same way with Shift+Tab. Space chooses the quality, Enter starts and
    // pauses (the focus moves on to the control that takes the pressed one's place), Space resumes,
    // Enter on "Stop & save" ends the take, and Escape closes the idle sheet.
    void theSheetByKeyboard()
    {
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        open();
        QVERIFY(showFocusMarks(window));
        const auto round = [&](const QStringList &wanted) {
            const KeyWalk walk = walkRound(window);
            QVERIFY2(walk.ok(), qPrintable(walk.text()));
            const QString missing = walk.missing(wanted);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
            const KeyWalk back = walkRound(window, true);
            QVERIFY2(back.ok(), qPrintable(back.text()));
            QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));
        };
        round({u"micClose"_qs, u"micQuality_voice"_qs, u"micQuality_music"_qs, u"micStart"_qs});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabUntil(window, u"micQuality_music"_qs));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(mic->qualityName(), QStringLiteral("music"));

        QVERIFY(tabUntil(window, u"micStart"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(status(), QStringLiteral("recording"));
        QTRY_COMPARE(focusedName(window), u"micPause"_qs);
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        round({u"micDiscard"_qs, u"micPause"_qs, u"micStop"_qs});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabUntil(window, u"micPause"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(status(), QStringLiteral("paused"));
        QTRY_COMPARE(focusedName(window), u"micResume"_qs);
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(status(), QStringLiteral("recording"));
        QTRY_COMPARE(focusedName(window), u"micPause"_qs);
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        QTRY_COMPARE_WITH_TIMEOUT(scene->text(QStringLiteral("micElapsed")), QStringLiteral("00:01"), 3000);
        QVERIFY(tabUntil(window, u"micStop"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!opened());
        QTRY_COMPARE(queued.size(), 1);

        open();
        QTRY_VERIFY(tabUntil(window, u"micStart"_qs));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!opened());
    }

    void aTakeShowsAgainWhenTheSheetReopens()
    {
        open();
        startTake();
        QVERIFY(QMetaObject::invokeMethod(sheet(), "close"));
        QTRY_VERIFY(!opened());
        open();
        QVERIFY(shown("micStop") && !shown("micStart"));
    }

    // The disk fills during a take: "Stop & save" keeps what was recorded, and the sheet stays open
    // saying so (on a real X server, also as screenshots at both widths and in both themes).
    void aFullDiskShowsOnTheSheet()
    {
        SmallDisk disk(64 * 1024); // about 4 s of the voice quality
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        build(disk.filePath(QStringLiteral("takes")));
        open();
        startTake();
        QTRY_COMPARE_WITH_TIMEOUT(scene->text(QStringLiteral("micElapsed")), QStringLiteral("00:06"), 10000);
        QVERIFY(scene->click(QStringLiteral("micStop")));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("idle"), 10000);
        QTRY_VERIFY(shown("micError"));
        QCOMPARE(scene->text(QStringLiteral("micError")),
                 QStringLiteral("The disk is full. What was recorded is kept."));
        QTest::qWait(200);
        QVERIFY(opened());
        QCOMPARE(queued.size(), 1);
        QVERIFY(queued.first().length > 16 * 1024);

        const QString shots = screenshotDir();
        if (shots.isEmpty())
            return;
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            scene->window().setColor(theme->theme().scaffoldBackground);
        };
        QVERIFY(saveAtWidthsAndThemes(&scene->window(), shots, u"mic-sheet-disk-full"_qs, themed,
                                      scene->root()));
    }

    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        open();
        startTake();
        QTRY_COMPARE_WITH_TIMEOUT(scene->text(QStringLiteral("micElapsed")), QStringLiteral("00:02"), 4000);
        for (const bool dark : {false, true}) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            scene->window().setColor(theme->theme().scaffoldBackground);
            QVERIFY(saveScreenshot(&scene->window(), shots,
                                   dark ? QStringLiteral("mic-sheet-recording-dark.png") : QStringLiteral("mic-sheet-recording-light.png"),
                                   800));
        }
        QVERIFY(scene->click(QStringLiteral("micPause")));
        QTRY_VERIFY(shown("micPaused"));
        QVERIFY(saveScreenshot(&scene->window(), shots, QStringLiteral("mic-sheet-paused-dark.png"), 600));
        theme->setThemeMode(AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme->isAnimating());
        scene->window().setColor(theme->theme().scaffoldBackground);
        await(mic->cancelTake());
        QTRY_VERIFY(shown("micStart"));
        QVERIFY(saveScreenshot(&scene->window(), shots, QStringLiteral("mic-sheet-idle-light.png"), 600));

        // With the keyboard's focus on a control, at the narrowest and the widest width.
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(showFocusMarks(window));
        QVERIFY(tabUntil(window, u"micQuality_music"_qs));
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            window->setColor(theme->theme().scaffoldBackground);
        };
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"mic-sheet-focus"_qs, themed, scene->root()));
    }
};

QTEST_MAIN(TestMicRecordSheet)
#include "tst_mic_record_sheet.moc"
