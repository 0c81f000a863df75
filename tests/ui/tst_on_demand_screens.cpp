// The episode and recording players opened from the player bar, and the trim bar, from the real QML
// offscreen over a real playback holder (libmpv, null output) playing local files made by ffmpeg. Under
// Xvfb the "screenshots" run saves the bar, an episode player and the trim bar for people to look at.
#include "app/QmlTypes.h"

#include "PlaybackHarness.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {

constexpr double kToneSeconds = 90;

// The bar at the bottom, the navigator the players are pushed onto above it.
const QByteArray kScene = R"(
import QtQuick
import Wavorly
import Wavorly.Core
Item {
    id: top
    width: 800; height: 720
    required property AudioNotifier audio
    ScreenStack {
        id: nav
        objectName: "navigator"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bar.top }
    }
    PlayerBar {
        id: bar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        audio: top.audio
        navigator: nav
    }
    // The page the players open over, as the home screen is in the app.
    Component { id: home; Item { objectName: "home" } }
    Component.onCompleted: nav.stackView.push(home)
}
)";

PodcastEpisode episode(const QString &id, const QString &title)
{
    PodcastEpisode e;
    e.episodeId = id;
    e.showId = QStringLiteral("show-1");
    e.title = title;
    e.audioUrl = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".mp3"); // never fetched: the file plays
    return e;
}

Podcast show()
{
    Podcast p;
    p.showId = QStringLiteral("show-1");
    p.title = QStringLiteral("<b>The</b> Show");
    return p;
}

Recording recording(const QString &id)
{
    Recording r;
    r.id = id;
    r.stationName = QStringLiteral("Loopback FM");
    r.trackTitle = QStringLiteral("Take ") + id;
    r.artist = QStringLiteral("Artist");
    r.album = QStringLiteral("Album");
    r.codec = QStringLiteral("MP3");
    r.bitrate = 128;
    r.startedAt = QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC);
    return r;
}

} // namespace

class TestOnDemandScreens : public QObject
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    QString toneFile;
    std::unique_ptr<Harness> harness;
    std::unique_ptr<QmlScene> scene;

    QQuickItem *item(const QString &name) { return scene->item(name); }
    QString text(const QString &name) { return scene->text(name); }
    QObject *navigator() { return scene->root()->findChild<QObject *>(QStringLiteral("navigator")); }
    QQuickItem *topScreen() { return navigator()->property("currentItem").value<QQuickItem *>(); }
    QString topName()
    {
        QQuickItem *top = topScreen();
        return top ? top->objectName() : QString();
    }
    void tap(QQuickItem *target, QPointF at = {-1, -1})
    {
        QVERIFY(target);
        if (at.x() < 0)
            at = QPointF(target->width() / 2, target->height() / 2);
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, target->mapToScene(at).toPoint());
    }
    void click(const QString &name) { QVERIFY2(scene->click(name), qPrintable(name)); }
    double position() { return harness->state().positionSeconds(); }
    // The on-screen player's timeline, not some other one.
    QQuickItem *scrubPaint() { return findItem(item(QStringLiteral("scrubTimeline")), QStringLiteral("timelinePaint")); }

    static bool makeTone(const QString &path, int seconds)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=220:duration=%1").arg(seconds),
                      QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), path});
        return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0;
    }

    void loadScene()
    {
        scene = std::make_unique<QmlScene>(QSize(800, 720));
        QVERIFY(scene->load(kScene, {{QStringLiteral("audio"), QVariant::fromValue(harness->audio.get())}}));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
    }
    // Starts the item through `start` and opens its player by tapping the bar beside its title.
    void openFromTheBar(const std::function<void()> &start, const QString &screen)
    {
        start();
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QQuickItem *bar = item(QStringLiteral("playerBar"));
        QTRY_VERIFY(bar->isVisible() && bar->height() > 0);
        QQuickItem *title = item(QStringLiteral("playerBarTitle"));
        tap(title, QPointF(4, title->height() / 2));
        QTRY_COMPARE(topName(), screen);
        QCOMPARE(navigator()->property("depth").toInt(), 2);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        toneFile = dir.filePath(QStringLiteral("tone.mp3"));
        QVERIFY(makeTone(toneFile, int(kToneSeconds)));
    }
    void init()
    {
        harness = std::make_unique<Harness>(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        harness->episodeFiles[QStringLiteral("ep-1")] = toneFile;
        harness->episodeFiles[QStringLiteral("ep-2")] = toneFile;
        harness->recordingFiles[QStringLiteral("rec-1")] = toneFile;
        harness->recordingFiles[QStringLiteral("rec-2")] = toneFile;
    }
    void cleanup()
    {
        if (harness)
            harness->audio->stopPlayback();
        scene.reset();
        harness.reset();
    }

    // What each player shows of its item, then the controls every on-demand player shares.
    void playerFromTheBar_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("info");
        QTest::newRow("episode") << u"episode"_qs << u"episodeNowPlaying"_qs << u"<i>First</i> episode"_qs
                                 << u"<b>The</b> Show"_qs << QString();
        // The station shows in the info line because there is an artist; the date is the time stamp's own.
        QTest::newRow("recording") << u"recording"_qs << u"recordingNowPlaying"_qs << u"Take rec-1"_qs
                                   << u"Artist \u00B7 Album"_qs << u"Loopback FM \u00B7 MP3 \u00B7 128 kbps \u00B7 2024-03-05"_qs;
    }
    void playerFromTheBar()
    {
        QFETCH(QString, kind);
        QFETCH(QString, screen);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, info);
        loadScene();
        AudioNotifier &audio = *harness->audio;
        const auto start = [&] {
            if (kind == u"episode") {
                const QList<PodcastEpisode> list{episode(u"ep-1"_qs, u"<i>First</i> episode"_qs),
                                                 episode(u"ep-2"_qs, u"Second episode"_qs)};
                audio.playEpisode(list[0], show(), list);
            } else {
                const QList<Recording> list{recording(u"rec-1"_qs), recording(u"rec-2"_qs)};
                audio.playRecording(list[0], *audio.recordingAudioUrl(list[0]), list);
            }
        };
        openFromTheBar(start, screen);

        QCOMPARE(text(u"onDemandTitle"_qs), title);
        QCOMPARE(item(u"onDemandTitle"_qs)->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(text(u"onDemandSubtitle"_qs), subtitle);
        QCOMPARE(item(u"onDemandInfo"_qs)->isVisible(), !info.isEmpty());
        QCOMPARE(text(u"onDemandInfo"_qs), info);
        // Neither item has an image: the episode shows the podcast placeholder.
        if (kind == u"episode")
            QVERIFY(findItem(item(u"episodeArt"_qs), u"podcastArtPlaceholder"_qs)->isVisible());
        QVERIFY(!item(u"transcriptButton"_qs));
        QTRY_COMPARE(text(u"scrubDuration"_qs), u"1:30"_qs);

        // A press on the bar seeks to the time under it.
        QQuickItem *paint = scrubPaint();
        QVERIFY(paint);
        QTRY_VERIFY(paint->property("seekable").toBool());
        tap(paint, QPointF(paint->width() / 2, paint->height() / 2));
        QTRY_VERIFY2(position() >= 44 && position() < 48, qPrintable(QString::number(position())));
        QTRY_VERIFY(text(u"scrubPosition"_qs).startsWith(u"0:4"_qs));

        // Thirty seconds back and forward, from where the player is.
        click(u"skipBack"_qs);
        QTRY_VERIFY2(position() >= 14 && position() < 20, qPrintable(QString::number(position())));
        click(u"skipForward"_qs);
        QTRY_VERIFY2(position() >= 44 && position() < 51, qPrintable(QString::number(position())));

        // The speed menu sets the holder's speed, and the engine plays at it.
        click(u"speedButton"_qs);
        QObject *menu = topScreen()->findChild<QObject *>(u"speedMenu"_qs);
        QVERIFY(menu);
        QQuickItem *entry = nullptr;
        for (int i = 0; i < menu->property("count").toInt() && !entry; ++i) {
            QQuickItem *candidate = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, candidate), Q_ARG(int, i));
            if (candidate && candidate->objectName() == u"speed_1.5")
                entry = candidate;
        }
        QVERIFY(entry);
        QVERIFY(QMetaObject::invokeMethod(entry, "triggered"));
        QTRY_COMPARE(harness->state().speed, 1.5);
        QCOMPARE(audio.player().speed(), 1.5);
        QTRY_COMPARE(text(u"speedButton"_qs), u"1.5\u00D7"_qs);
        // Menus are modal until their close has run: a press before then only closes them.
        QTRY_VERIFY(!menu->property("visible").toBool());

        // The prominent button pauses and resumes (it is a spinner while the player buffers).
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_VERIFY(item(u"playPauseProminent"_qs)->isVisible());
        tap(item(u"playPauseProminent"_qs));
        QTRY_COMPARE(harness->state().status, PlayStatus::paused);
        tap(item(u"playPauseProminent"_qs));
        QTRY_COMPARE(harness->state().status, PlayStatus::playing);

        // The skip list moves on; the player stays and shows the next item.
        QVERIFY(item(u"skipNext"_qs)->isEnabled());
        click(u"skipNext"_qs);
        QTRY_VERIFY(text(u"onDemandTitle"_qs) != title);
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QCOMPARE(topName(), screen);

        // Stop unloads the item: the player closes itself and the bar goes away.
        click(u"nowPlayingStop"_qs);
        QTRY_COMPARE(topName(), u"home"_qs);
        QTRY_VERIFY(!item(u"playerBar"_qs)->isVisible());
    }

    // The bar without any seek action: a press away from the markers does nothing; the handles keep
    // inside each other and the playhead inside the recording.
    void trimBar()
    {
        scene = std::make_unique<QmlScene>(QSize(700, 200));
        // The caller owns the times and redraws the bar with them.
        QVERIFY(scene->load(R"(
import QtQuick
import Wavorly
Item {
    width: 700; height: 200
    property var scrubs: []
    property var scrubEnds: []
    property int changes: 0
    TrimRangeBar {
        id: bar
        objectName: "bar"
        x: 50; y: 40; width: 600; height: 60
        trimStart: 10; trimEnd: 50; totalDuration: 60; playheadTime: 30
        onTrimChanged: (s, e) => { parent.changes++; trimStart = s; trimEnd = e }
        onScrub: t => { parent.scrubs = parent.scrubs.concat([t]); playheadTime = t }
        onScrubEnd: t => parent.scrubEnds = parent.scrubEnds.concat([t])
    }
}
)"));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
        QQuickItem *root = scene->root();
        QQuickItem *bar = item(u"bar"_qs);
        QQuickItem *paint = findItem(bar, u"timelinePaint"_qs);
        QVERIFY(paint->property("showRuler").toBool());
        QCOMPARE(paint->property("markers").toList().size(), 3);
        QVERIFY(!paint->property("seekable").toBool());
        // 10 px a second: the start handle at 100, the playhead at 300, the end handle at 500.
        const auto scenePoint = [&](double x) { return paint->mapToScene(QPointF(x, 20)).toPoint(); };
        QWindow *window = &scene->window();
        // In small steps, as a hand moves: the drag grabs where it starts, just past the drag threshold.
        const auto drag = [&](double from, double to) {
            QTest::mousePress(window, Qt::LeftButton, {}, scenePoint(from));
            const double step = to > from ? 4 : -4;
            for (double x = from + step; (to - x) * step > 0; x += step)
                QTest::mouseMove(window, scenePoint(x));
            QTest::mouseMove(window, scenePoint(to));
            QTest::mouseRelease(window, Qt::LeftButton, {}, scenePoint(to));
        };

        // A press between markers grabs nothing and reports nothing.
        QTest::mouseClick(window, Qt::LeftButton, {}, scenePoint(200));
        QCOMPARE(root->property("changes").toInt(), 0);
        QVERIFY(root->property("scrubs").toList().isEmpty());

        drag(100, 590); // the start handle, far past the end handle
        QCOMPARE(bar->property("trimStart").toDouble(), 50.0);
        QCOMPARE(bar->property("trimEnd").toDouble(), 50.0);
        QVERIFY(root->property("changes").toInt() > 1); // every movement reports, not just the release
        QVERIFY(root->property("scrubEnds").toList().isEmpty()); // handles have no end report

        drag(500, 640); // the end handle (grabbed over the start handle it covers), past the total
        QCOMPARE(bar->property("trimEnd").toDouble(), 60.0);
        QCOMPARE(bar->property("trimStart").toDouble(), 50.0);

        drag(300, -45); // the playhead, out past the left edge
        const QVariantList scrubs = root->property("scrubs").toList();
        QVERIFY(!scrubs.isEmpty());
        for (const QVariant &t : scrubs)
            QVERIFY(t.toDouble() >= 0 && t.toDouble() <= 60);
        QCOMPARE(scrubs.last().toDouble(), 0.0);
        QCOMPARE(root->property("scrubEnds").toList(), QVariantList{0.0});

        // No playhead: the first marker is the start handle.
        bar->setProperty("playheadTime", QVariant());
        bar->setProperty("trimStart", 20.0);
        bar->setProperty("trimEnd", 40.0);
        QCOMPARE(paint->property("markers").toList().size(), 2);
        drag(200, 100);
        QCOMPARE(bar->property("trimStart").toDouble(), 10.0);
        QCOMPARE(bar->property("trimEnd").toDouble(), 40.0);

        // An unknown total: the axis runs to 1 and the handles stay within it.
        bar->setProperty("totalDuration", 0.0);
        QCOMPARE(paint->property("end").toDouble(), 1.0);
    }

    void screenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        const auto save = [&](const QString &name) { QVERIFY(saveScreenshot(&scene->window(), out, name)); };
        loadScene();
        AudioNotifier &audio = *harness->audio;
        openFromTheBar([&] { audio.playEpisode(episode(u"ep-1"_qs, u"A long walk through the night"_qs), show()); },
                       u"episodeNowPlaying"_qs);
        QTRY_COMPARE(text(u"scrubDuration"_qs), u"1:30"_qs);
        harness->audio->seekTo(30);
        QTRY_VERIFY(position() >= 30);
        save(u"playback-episode.png"_qs);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(topName(), u"home"_qs);
        save(u"playback-player-bar-episode.png"_qs);
        harness->audio->stopPlayback();

        scene = std::make_unique<QmlScene>(QSize(700, 160));
        QVERIFY(scene->load(R"(
import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core
Pane {
    width: 700; height: 160
    background: Rectangle { color: Neu.theme.scaffoldBackground }
    TrimRangeBar {
        x: 30; y: 30; width: 640; height: 80
        trimStart: 95; trimEnd: 420; totalDuration: 600; playheadTime: 250
        rangeStart: 300; rangeEnd: 360
        peaks: { const p = []; for (let i = 0; i < 400; ++i) p.push(0.5 + 0.45 * Math.sin(i / 7) * Math.cos(i / 31)); return p }
    }
}
)"));
        save(u"playback-trim-bar.png"_qs);
    }
};

QTEST_MAIN(TestOnDemandScreens)
#include "tst_on_demand_screens.moc"
