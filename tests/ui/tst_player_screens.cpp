// The player bar, the station player and its live window, the speaker picker and the volume row, loaded
// from the real QML offscreen over a real playback holder (libmpv, null output) and a real Icecast.
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "providers/AudioNotifier.h"
#include "providers/SonosNotifier.h"
#include "sonos/SonosSpeaker.h"

#include "IcecastFixture.h"
#include "QmlScene.h"
#include "SpeakerFake.h"
#include "StandinServer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

class TestPlayerScreens : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    SpeakerFake speakers;
    std::unique_ptr<QmlScene> scene;
    std::unique_ptr<AudioNotifier> audio;
    std::unique_ptr<SonosNotifier> sonos;

    QQuickItem *load(const QByteArray &qml, QVariantMap properties = {})
    {
        properties.insert(QStringLiteral("audio"), QVariant::fromValue(audio.get()));
        properties.insert(QStringLiteral("sonos"), QVariant::fromValue(sonos.get()));
        return scene->load(qml, properties);
    }
    QQuickItem *item(const QString &name) { return scene->item(name); }
    QQuickItem *rootItem() const { return scene->root(); }
    QString text(const QString &name) { return item(name)->property("text").toString(); }
    QString iconName(const QString &name) { return item(name)->property("iconName").toString(); }
    void click(const QString &name)
    {
        QQuickItem *found = item(name);
        QVERIFY2(found, qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(found, "clicked"));
    }
    RadioStation liveStation(const QString &url)
    {
        RadioStation s;
        s.stationUuid = QStringLiteral("loop-1");
        s.name = QStringLiteral("<i>Loop</i> FM");
        s.country = QStringLiteral("Austria");
        s.codec = QStringLiteral("MP3");
        s.bitrate = 128;
        s.url = url;
        return s;
    }
    void playLive(const QString &url)
    {
        audio->playStation(liveStation(url));
        QTRY_COMPARE_WITH_TIMEOUT(audio->state().status, PlayStatus::playing, 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        // A live playlist whose one segment is the Icecast mount: the player takes the station as
        // seekable behind live, with a window far shorter than 20 s.
        const QByteArray segment = icecast.mountUrl(QStringLiteral("/live")).toString().toUtf8();
        server.route("GET", "/live.m3u8", [segment](const RecordedRequest &) {
            return StandinResponse::text("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:1\n"
                                         "#EXTINF:4.0,\n" + segment + "\n",
                                         200, "application/vnd.apple.mpegurl");
        });
        QVERIFY(speakers.start(1));
    }
    void init()
    {
        scene = std::make_unique<QmlScene>(QSize(800, 720));
        AudioNotifierDependencies deps;
        deps.clock = std::make_shared<ManualClock>();
        deps.engine.audioOutput = QStringLiteral("null");
        audio = std::make_unique<AudioNotifier>(std::move(deps));
        const QString speakerIp = speakers.address(0);
        SonosSearch search;
        search.discover = [speakerIp]() -> QCoro::Task<std::optional<sonos::SpeakerSet>> {
            co_return sonos::SpeakerSet{&sonos::SonosSpeaker::forIp(speakerIp)};
        };
        search.scan = [](int, double) -> QCoro::Task<std::optional<sonos::SpeakerSet>> { co_return std::nullopt; };
        sonos = std::make_unique<SonosNotifier>(search);
    }
    void cleanup()
    {
        scene.reset();
        audio.reset();
        sonos.reset();
    }

    void playerBarFollowsThePlayer()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nPlayerBar { width: 800 }\n",
                     {{QStringLiteral("sonosCast"), true}}));
        // Nothing loaded: no space at all.
        QVERIFY(!rootItem()->isVisible());
        QCOMPARE(rootItem()->implicitHeight(), 0.0);

        audio->playStation(liveStation(icecast.mountUrl(QStringLiteral("/live")).toString()));
        QTRY_VERIFY(rootItem()->isVisible());
        QVERIFY(rootItem()->implicitHeight() > 0);
        QCOMPARE(text(QStringLiteral("playerBarTitle")), QStringLiteral("<i>Loop</i> FM"));
        QCOMPARE(item(QStringLiteral("playerBarTitle"))->property("textFormat").toInt(), int(Qt::PlainText));
        if (audio->state().status == PlayStatus::loading) {
            // While loading the spinner stands in for the button and cannot be pressed.
            QVERIFY(item(QStringLiteral("playPauseSpinner"))->isVisible());
            QVERIFY(!item(QStringLiteral("playPauseButton"))->property("pressable").toBool());
        }
        QTRY_COMPARE_WITH_TIMEOUT(audio->state().status, PlayStatus::playing, 15000);
        QTRY_COMPARE(text(QStringLiteral("playPausePlain")), QStringLiteral("\u23F8"));
        QVERIFY(!item(QStringLiteral("recBadge"))->isVisible());
        rootItem()->setProperty("captureRunning", true);
        QVERIFY(item(QStringLiteral("recBadge"))->isVisible());

        // Without a stream title the country shows; a title replaces it once it arrives.
        if (!audio->state().streamTitle)
            QCOMPARE(text(QStringLiteral("playerBarSubtitle")), QStringLiteral("Austria"));
        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("<b>Song</b> - Loop")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("playerBarSubtitle")), QStringLiteral("<b>Song</b> - Loop"), 10000);

        // The speaker button: outlined for this device, with its name as the tooltip.
        QCOMPARE(iconName(QStringLiteral("playerBarSpeaker")), QStringLiteral("speaker_outlined"));

        // Pause through the bar, then resume.
        QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("playPausePlain")), "clicked"));
        QTRY_COMPARE(audio->state().status, PlayStatus::paused);
        QTRY_COMPARE(text(QStringLiteral("playPausePlain")), QStringLiteral("\u25B6"));

        // Stop unloads the item and the bar goes away.
        click(QStringLiteral("playerBarStop"));
        QTRY_VERIFY(!rootItem()->isVisible());
        QCOMPARE(rootItem()->implicitHeight(), 0.0);
    }

    void playerBarWithoutCasting()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nPlayerBar { width: 800 }\n",
                     {{QStringLiteral("sonosCast"), false}}));
        audio->playStation(liveStation(icecast.mountUrl(QStringLiteral("/live")).toString()));
        QTRY_VERIFY(rootItem()->isVisible());
        QVERIFY(!item(QStringLiteral("playerBarSpeaker"))->isVisible());
    }

    void volumeAndMute()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nNowPlayingScreen { width: 800; height: 720 }\n",
                     {{QStringLiteral("sonosCast"), true}}));
        playLive(icecast.mountUrl(QStringLiteral("/live")).toString());
        QTRY_VERIFY(item(QStringLiteral("muteButton")));
        const QList<std::pair<double, QString>> levels{{0.3, QStringLiteral("volume_down")},
                                                       {0.5, QStringLiteral("volume_up")}};
        QQuickItem *slider = item(QStringLiteral("volumeSlider"));
        for (const auto &[level, icon] : levels) {
            audio->changeVolume(level);
            QTRY_COMPARE(slider->property("value").toDouble(), level);
            QCOMPARE(iconName(QStringLiteral("muteButton")), icon);
        }
        // Mute remembers the level it restores.
        click(QStringLiteral("muteButton"));
        QTRY_COMPARE(audio->state().volume, 0.0);
        QCOMPARE(iconName(QStringLiteral("muteButton")), QStringLiteral("volume_off"));
        click(QStringLiteral("muteButton"));
        QTRY_COMPARE(audio->state().volume, 0.5);
        // The slider's own moves reach the player.
        slider->setProperty("value", 0.8);
        QVERIFY(QMetaObject::invokeMethod(slider, "moved"));
        QTRY_COMPARE(audio->state().volume, 0.8);
    }

    void stationScreenWithoutLiveWindow()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nNowPlayingScreen { width: 800; height: 720 }\n"));
        playLive(icecast.mountUrl(QStringLiteral("/live")).toString());
        QCOMPARE(text(QStringLiteral("stationName")), QStringLiteral("<i>Loop</i> FM"));
        QCOMPARE(text(QStringLiteral("formatLine")), QStringLiteral("MP3 \u00B7 128 kbps"));
        // A stream that is no playlist cannot play behind live: no bar, no 30 s jumps.
        QVERIFY(!item(QStringLiteral("liveTimeline"))->isVisible());
        QVERIFY(!item(QStringLiteral("skipBack"))->isVisible());
        QVERIFY(!item(QStringLiteral("previousStation"))->isEnabled());
        // Stop from the app bar.
        click(QStringLiteral("nowPlayingStop"));
        QTRY_VERIFY(!audio->state().station);
    }

    void stationScreenLiveWindow()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nNowPlayingScreen { width: 800; height: 720 }\n"));
        const QString url = server.baseUrl() + QStringLiteral("/live.m3u8");
        audio->playStation(liveStation(url));
        QTRY_VERIFY_WITH_TIMEOUT(audio->state().liveSeekable, 15000);
        QQuickItem *timeline = item(QStringLiteral("liveTimeline"));
        QTRY_VERIFY(timeline->isVisible());
        QQuickItem *paint = item(QStringLiteral("timelinePaint"));
        QCOMPARE(paint->property("start").toDouble(), 0.0);
        QCOMPARE(paint->property("end").toDouble(), 600.0);
        // The window is far under 20 s: an inert bar over the whole axis, ±30 s shown but disabled.
        QVERIFY(!audio->state().liveDvrAvailable());
        const QVariantList regions = paint->property("regions").toList();
        QCOMPARE(regions.size(), 1);
        QCOMPARE(regions[0].toMap().value(QStringLiteral("from")).toDouble(), 0.0);
        QCOMPARE(regions[0].toMap().value(QStringLiteral("to")).toDouble(), 600.0);
        QVERIFY(paint->property("markers").toList().isEmpty());
        QVERIFY(!paint->property("seekable").toBool());
        QVERIFY(item(QStringLiteral("skipBack"))->isVisible());
        QVERIFY(!item(QStringLiteral("skipBack"))->isEnabled());
        // A press on the inert bar grabs nothing.
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, paint->mapToScene(QPointF(paint->width() / 2, 20)).toPoint());
        QCOMPARE(paint->property("grabbed").toString(), QStringLiteral("none"));
    }

    void speakerPickerListsTargets()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nimport Wavorly.Core\nItem { id: top; width: 800; height: 720\n"
                     "  required property AudioNotifier audio\n  required property SonosNotifier sonos\n"
                     "  NowPlayingModel { id: np; audio: top.audio; sonos: top.sonos }\n"
                     "  SpeakerPicker { objectName: \"picker\"; model: np }\n"
                     "  VolumeDeviceBar { y: 600; width: 800; model: np; audio: top.audio; sonosCast: true }\n}\n"));
        QObject *picker = rootItem()->findChild<QObject *>(QStringLiteral("picker"));
        QVERIFY(picker);
        QVERIFY(QMetaObject::invokeMethod(picker, "open"));
        // Opening rescans; the speaker joins "This device", which stays checked.
        QTRY_VERIFY(!sonos->state().isDiscovering);
        QTRY_VERIFY(item(QStringLiteral("speakerRow_1")));
        QQuickItem *local = item(QStringLiteral("speakerRow_0"));
        QCOMPARE(findItem(local, QStringLiteral("speakerName"))->property("text").toString(), QStringLiteral("This device"));
        QVERIFY(local->property("active").toBool());
        QVERIFY(!item(QStringLiteral("speakerRow_1"))->property("active").toBool());
        QCOMPARE(text(QStringLiteral("outputName")), QStringLiteral("This device"));
        QCOMPARE(iconName(QStringLiteral("outputIcon")), QStringLiteral("phone"));

        QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("speakerRow_1")), "clicked"));
        QTRY_VERIFY(!picker->property("opened").toBool() || !picker->property("visible").toBool());
        QVERIFY(!sonos->state().activeTarget.isLocal());
        QCOMPARE(iconName(QStringLiteral("outputIcon")), QStringLiteral("speaker"));
        QCOMPARE(text(QStringLiteral("outputName")), sonos->state().activeTarget.name);
        QVERIFY(QMetaObject::invokeMethod(picker, "open"));
        QTRY_VERIFY(item(QStringLiteral("speakerRow_1")));
        QTRY_VERIFY(item(QStringLiteral("speakerRow_1"))->property("active").toBool());
    }
};

QTEST_MAIN(TestPlayerScreens)
#include "tst_player_screens.moc"
