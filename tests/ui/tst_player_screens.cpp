// The player bar, the station player with its favourite star, links and live window, the speaker picker
// and the volume row, loaded from the real QML offscreen over a real playback holder (libmpv, null
// output) and a real Icecast. Under Xvfb the "screenshots" run saves the bar, the station player and the
// speaker picker for people to look at.
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/playback/SonosNotifier.h"
#include "providers/recordings/RecordingNotifier.h"
#include "providers/recordings/StreamCaptureSession.h"
#include "providers/shell/AppMessenger.h"
#include "services/MyStationsApi.h"
#include "services/RadioApi.h"
#include "sonos/SonosSpeaker.h"
#include "theme/AppTheme.h"

#include "GoingBack.h"
#include "IcecastFixture.h"
#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "SpeakerFake.h"
#include "StandinCatalogue.h"
#include "StandinServer.h"
#include "StationStores.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlPropertyMap>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    std::optional<QString> token;
    std::unique_ptr<MyStationsNotifier> myStations;
    std::unique_ptr<CatalogueProviders> catalogue;
    std::unique_ptr<QQmlPropertyMap> container;
    QString userToken;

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
    void playLive(const RadioStation &station)
    {
        audio->playStation(station);
        QTRY_COMPARE_WITH_TIMEOUT(audio->state().status, PlayStatus::playing, 15000);
    }
    // A station with everything the player shows about it.
    RadioStation placedStation()
    {
        RadioStation s = liveStation(icecast.mountUrl(QStringLiteral("/live")).toString());
        s.city = QString::fromUtf8("München");
        s.region = QStringLiteral("Bayern");
        s.country = QStringLiteral("Germany");
        s.countryCode = QStringLiteral("DE");
        s.isoCode = QStringLiteral("DE-BY");
        s.homepage = QStringLiteral("www.loop.example.test/live");
        s.tags = QStringLiteral("jazz,news,a,b,c,d,e,f,g,h");
        return s;
    }
    // A navigator over the container, with a page under the players as the home screen is in the app.
    QQuickItem *loadNavigator()
    {
        return load("import QtQuick\nimport Wavorly\nScreenStack { width: 800; height: 720\n"
                    "  Component { id: home; Item { objectName: \"home\" } }\n"
                    "  KeyboardFocusMark { window: Window.window }\n"
                    "  Component.onCompleted: stackView.push(home)\n}\n",
                    {{QStringLiteral("container"), QVariant::fromValue<QObject *>(container.get())}});
    }
    QQuickItem *topScreen() { return rootItem()->property("currentItem").value<QQuickItem *>(); }
    QString topName()
    {
        QQuickItem *top = topScreen();
        return top ? top->objectName() : QString();
    }
    void pushPlayer(const QString &screen)
    {
        QVariantMap properties;
        properties.insert(QStringLiteral("audio"), QVariant::fromValue(audio.get()));
        properties.insert(QStringLiteral("sonos"), QVariant::fromValue(sonos.get()));
        QVERIFY(QMetaObject::invokeMethod(rootItem(), "push", Q_ARG(QString, screen), Q_ARG(QVariant, QVariant(properties))));
    }
    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    QList<QByteArray> myStationWrites()
    {
        QList<QByteArray> out;
        for (const RecordedRequest &r : server.requests())
            if (r.path.startsWith("/api/my-stations/"))
                out << r.method + ' ' + r.path;
        return out;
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
        installCatalogueRoutes(server, {icecast.mountUrl(QStringLiteral("/live")).toString(), 60});
    }
    void init()
    {
        server.clearScripts();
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

        static int user = 0;
        token.reset();
        const QString id = QStringLiteral("player-user-%1").arg(++user);
        const QString base = server.baseUrl();
        auto plain = std::make_shared<PlatformHttpClient>();
        const TokenSource tokenNow = [this] { return token; };
        myStations = std::make_unique<MyStationsNotifier>(myStationsOn(base, plain, tokenNow));
        userToken = id;
        catalogue = std::make_unique<CatalogueProviders>(catalogueOn(base, plain, tokenNow));
        container = std::make_unique<QQmlPropertyMap>();
        container->insert(QStringLiteral("catalogue"), QVariant::fromValue(catalogue.get()));
        container->insert(QStringLiteral("myStations"), QVariant::fromValue(myStations.get()));
        container->insert(QStringLiteral("audioPlayer"), QVariant::fromValue(audio.get()));
        container->insert(QStringLiteral("sonos"), QVariant::fromValue(sonos.get()));
        server.clearRequests();
    }
    void cleanup()
    {
        if (audio)
            audio->stopPlayback();
        scene.reset();
        container.reset();
        catalogue.reset();
        myStations.reset();
        audio.reset();
        sonos.reset();
        QTest::qWait(50); // starts woken by the player's release end now, not after the test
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
        QTRY_COMPARE(iconName(QStringLiteral("playPausePlain")), QStringLiteral("pause"));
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
        QTRY_COMPARE(iconName(QStringLiteral("playPausePlain")), QStringLiteral("play_arrow"));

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

    // Shown to a signed-in user only; filled once the reloaded list holds the station. Saving sends the
    // catalogue station as it is, without a version.
    void favouriteStar()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nNowPlayingScreen { width: 800; height: 720 }\n",
                     {{QStringLiteral("myStations"), QVariant::fromValue(myStations.get())},
                      {QStringLiteral("signedIn"), false}}));
        playLive(icecast.mountUrl(QStringLiteral("/live")).toString());
        QQuickItem *star = item(QStringLiteral("favouriteStar"));
        QVERIFY(star);
        QVERIFY(!star->isVisible());

        token = userToken;
        rootItem()->setProperty("signedIn", true);
        QVERIFY(star->isVisible());
        // The list was never loaded: outlined, whatever the server holds.
        QVERIFY(!star->property("filled").toBool());
        QCOMPARE(star->property("iconName").toString(), QStringLiteral("favorite_border"));

        click(QStringLiteral("favouriteStar"));
        QTRY_VERIFY(star->property("filled").toBool());
        QCOMPARE(star->property("iconName").toString(), QStringLiteral("favorite"));
        QCOMPARE(myStationWrites(), QList<QByteArray>{"PUT /api/my-stations/loop-1"});
        const QJsonObject sent = QJsonDocument::fromJson(server.requestsTo("/api/my-stations/loop-1").first().body).object();
        QVERIFY(!sent.contains(QStringLiteral("version")));
        QCOMPARE(sent.value(QStringLiteral("name")).toString(), QStringLiteral("<i>Loop</i> FM"));
        QVERIFY(myStations->find(QStringLiteral("loop-1"))->version.has_value());

        click(QStringLiteral("favouriteStar"));
        QTRY_VERIFY(!star->property("filled").toBool());
        QTRY_VERIFY(!myStations->isLoading()); // the reload after the removal has answered
        QCOMPARE(myStationWrites().last(), QByteArray("DELETE /api/my-stations/loop-1"));
        QVERIFY(!myStations->contains(QStringLiteral("loop-1")));

        // A failed load empties the list: the star goes back to outlined.
        click(QStringLiteral("favouriteStar"));
        QTRY_VERIFY(star->property("filled").toBool());
        server.script("GET", "/api/my-stations", StandinResponse::json("{\"error\":\"down\"}", 503));
        myStations->refresh();
        QTRY_VERIFY(myStations->hasError());
        QVERIFY(!star->property("filled").toBool());
    }

    // The record button captures the playing station through the real stream recorder; signed out it
    // only says why not.
    void recordButtonCapturesTheStation()
    {
        QTemporaryDir folder;
        QList<Recording> saved;
        RecordingDependencies deps;
        deps.accessToken = [this] { return token; };
        deps.folder = [&folder] { return folder.path(); };
        deps.makeSession = streamCaptureSessions(Clock::system());
        deps.upload = [&saved](const Recording &r, const std::optional<QString> &) { saved << r; };
        deps.notify = [](const QString &) {};
        deps.clock = Clock::system();
        RecordingNotifier recorder(std::move(deps));
        AppMessenger messenger;
        messenger.attachView();
        container->insert(QStringLiteral("messenger"), QVariant::fromValue(&messenger));
        container->insert(QStringLiteral("recorder"), QVariant::fromValue(&recorder));
        QVERIFY(load("import QtQuick\nimport Wavorly\nNowPlayingScreen { width: 800; height: 720 }\n",
                     {{QStringLiteral("container"), QVariant::fromValue<QObject *>(container.get())},
                      {QStringLiteral("liveRecording"), true},
                      {QStringLiteral("signedIn"), false}}));
        playLive(icecast.mountUrl(QStringLiteral("/live")).toString());
        QQuickItem *button = item(QStringLiteral("recordButton"));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->height(), 38.0);

        QSignalSpy snacks(&messenger, &AppMessenger::snackBarShown);
        tap(button);
        QTRY_COMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().at(1).toString(), QStringLiteral("Please log in to record"));
        QVERIFY(!recorder.recording());

        token = userToken;
        rootItem()->setProperty("signedIn", true);
        tap(button);
        QTRY_VERIFY(recorder.recording());
        QVERIFY(button->property("active").toBool());
        QTRY_COMPARE(button->height(), 54.0); // the running time shows under the dot
        QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("recordElapsed"))->property("text").toString(),
                                  QStringLiteral("00:02"), 5000);
        // The running time sits inside the box with room on both sides, not pressed to its edges.
        const qreal timeWidth = item(QStringLiteral("recordElapsed"))->width();
        QVERIFY2(button->width() - timeWidth >= 12,
                 qPrintable(QStringLiteral("%1 in %2").arg(timeWidth).arg(button->width())));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.bytesWritten() > 0, 10000);
        QTest::qWait(3000); // whichever file is open now outlasts the 2 s sliver rule
        tap(button);
        QTRY_VERIFY(!recorder.recording());
        QVERIFY(!button->property("active").toBool());
        QTRY_COMPARE(button->height(), 38.0); // at the layout's next pass
        QVERIFY(!saved.isEmpty()); // the capture's files that outlast slivers go up
        QCOMPARE(saved.last().stationUuid, QStringLiteral("loop-1"));
        scene.reset();
    }

    // "REC" leads to the capture whatever plays now, by the mouse and by the keys: the capture names the
    // station being recorded, runs its time, and stops it without touching what plays.
    void recLeadsToTheCaptureWhateverPlays_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::addColumn<bool>("dark");
        QTest::newRow("mouse, light") << false << false;
        QTest::newRow("keys, dark") << true << true;
    }
    void recLeadsToTheCaptureWhateverPlays()
    {
        QFETCH(bool, keys);
        QFETCH(bool, dark);
        QTemporaryDir folder;
        RecordingDependencies deps;
        deps.accessToken = [this] { return token; };
        deps.folder = [&folder] { return folder.path(); };
        deps.makeSession = streamCaptureSessions(Clock::system());
        deps.upload = [](const Recording &, const std::optional<QString> &) {};
        deps.notify = [](const QString &) {};
        deps.clock = Clock::system();
        RecordingNotifier recorder(std::move(deps));
        container->insert(QStringLiteral("recorder"), QVariant::fromValue(&recorder));
        token = userToken;
        QVERIFY(load("import QtQuick\nimport QtQuick.Controls.Material\nimport Wavorly\nimport Wavorly.Core\n"
                     "Rectangle { width: 800; height: 720; color: Neu.theme.scaffoldBackground\n"
                     "  property alias container: bar.container\n"
                     "  Material.theme: Neu.dark ? Material.Dark : Material.Light\n"
                     "  Material.accent: Neu.colors.tokens.accent\n  Material.primary: Neu.colors.tokens.accent\n"
                     "  Material.background: Neu.colors.paper\n  Material.foreground: Neu.colors.ink\n"
                     "  PlayerBar { id: bar; anchors.bottom: parent.bottom; width: parent.width }\n}\n",
                     {{QStringLiteral("container"), QVariant::fromValue<QObject *>(container.get())}}));
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        const QString url = icecast.mountUrl(QStringLiteral("/live")).toString();
        RadioStation captured = liveStation(url);
        captured.stationUuid = QStringLiteral("captured-1");
        captured.name = QStringLiteral("Captured FM");
        recorder.start(QVariant::fromValue(captured));
        QTRY_VERIFY(recorder.recording());
        // Playback has moved on to another station.
        RadioStation other = liveStation(url);
        other.stationUuid = QStringLiteral("other-2");
        other.name = QStringLiteral("Other FM");
        playLive(other);
        QQuickItem *rec = item(QStringLiteral("recBadge"));
        QTRY_VERIFY(rec && rec->isVisible());

        if (keys) {
            scene->window().requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&scene->window()));
            rec->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(rec->property("visualFocus").toBool());
            QTest::keyClick(&scene->window(), Qt::Key_Space);
        } else {
            tap(rec);
        }
        QObject *sheet = nullptr;
        QTRY_VERIFY((sheet = rootItem()->findChild<QObject *>(QStringLiteral("captureSheet"))) && sheet->property("opened").toBool());
        QCOMPARE(text(QStringLiteral("captureTitle")), QStringLiteral("Recording Captured FM"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("captureElapsed")), QStringLiteral("00:01"), 5000);
        if (const QString out = screenshotDir(); !out.isEmpty()) {
            QTRY_VERIFY(!theme->isAnimating());
            QTest::qWait(400);
            QVERIFY(saveScreenshot(&scene->window(), out,
                                   QStringLiteral("playback-capture-sheet-%1.png").arg(dark ? u"dark" : u"light")));
        }

        QQuickItem *stop = item(QStringLiteral("captureStop"));
        if (keys) {
            QTRY_VERIFY(stop->hasActiveFocus());
            QVERIFY(stop->property("visualFocus").toBool()); // the keys opened it: the mark shows
            QTest::keyClick(&scene->window(), Qt::Key_Space);
        } else {
            tap(stop);
        }
        QTRY_VERIFY(!recorder.recording());
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(!rec->isVisible());
        QCOMPARE(audio->state().station->stationUuid, QStringLiteral("other-2"));
        QCOMPARE(audio->state().status, PlayStatus::playing);
        theme->setThemeMode(AppTheme::ThemeMode::Light);
        scene.reset();
    }

    // The station, its place and its tags open their screens over the player; stop closes the player.
    void stationScreenLinks()
    {
        token = userToken;
        QVERIFY(loadNavigator());
        playLive(placedStation());
        pushPlayer(QStringLiteral("NowPlayingScreen"));
        QTRY_COMPARE(topName(), QStringLiteral("nowPlayingScreen"));
        QTRY_VERIFY(item(QStringLiteral("homepageLink"))->isVisible());
        QCOMPARE(findItem(item(QStringLiteral("homepageLink")), QStringLiteral("homepageLabel"))->property("text").toString(),
                 QStringLiteral("loop.example.test"));
        QQuickItem *chips = item(QStringLiteral("tagChips"));
        QCOMPARE(findItems(chips, QStringLiteral("tagChip")).size(), 8);
        // Centred under the station: as much room to their left as to their right.
        QTRY_VERIFY(chips->width() > 0);
        const auto chipRow = findItems(chips, QStringLiteral("tagChip"));
        const qreal left = chipRow.first()->mapToScene(QPointF()).x();
        const qreal right = rootItem()->width() - chipRow.last()->mapToScene(QPointF(chipRow.last()->width(), 0)).x();
        QVERIFY2(qAbs(left - right) <= 2, qPrintable(QStringLiteral("%1 left, %2 right").arg(left).arg(right)));
        // Each chip's label keeps clear of its outline.
        for (QQuickItem *chip : chipRow) {
            const auto *label = chip->property("contentItem").value<QQuickItem *>();
            QVERIFY2(label->x() >= 8 && chip->width() - label->x() - label->width() >= 8,
                     qPrintable(QStringLiteral("label at %1 of %2").arg(label->x()).arg(chip->width())));
        }
        QCOMPARE(text(QStringLiteral("placeLink")), QString::fromUtf8("München, Bayern, Germany"));
        // No image: the favicon's radio icon.
        QVERIFY(findItem(item(QStringLiteral("nowPlayingFavicon")), QStringLiteral("faviconFallback"))->isVisible());

        tap(item(QStringLiteral("stationName")));
        QTRY_COMPARE(topName(), QStringLiteral("stationDetailScreen"));
        QCOMPARE(findItem(topScreen(), QStringLiteral("detailName"))->property("text").toString(), QStringLiteral("<i>Loop</i> FM"));
        QVERIFY(QMetaObject::invokeMethod(rootItem(), "pop"));
        QTRY_COMPARE(topName(), QStringLiteral("nowPlayingScreen"));

        tap(item(QStringLiteral("placeLink")));
        QTRY_COMPARE(topName(), QStringLiteral("placeScreen"));
        QCOMPARE(findItem(topScreen(), QStringLiteral("placeTitle"))->property("text").toString(), QString::fromUtf8("München"));
        QVERIFY(QMetaObject::invokeMethod(rootItem(), "pop"));
        QTRY_COMPARE(topName(), QStringLiteral("nowPlayingScreen"));

        click(QStringLiteral("nowPlayingStop"));
        QTRY_COMPARE(topName(), QStringLiteral("home"));
        QVERIFY(!audio->state().station);
    }

    // The station player goes back without stopping: by the arrow that leads its bar (before the star
    // and the stop button, which stays), by Escape, Alt+Left and the mouse's back button; the same from
    // the station's screen opened over it.
    void playerGoesBackAndKeepsPlaying_data() { addWaysBack(); }
    void playerGoesBackAndKeepsPlaying()
    {
        QFETCH(QString, how);
        QVERIFY(loadNavigator());
        QWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto goBack = [&] {
            wavorly::test::goBack(window, how, findItem(topScreen(), QStringLiteral("backButton")), QPoint(400, 300));
        };
        playLive(placedStation());
        pushPlayer(QStringLiteral("NowPlayingScreen"));
        QTRY_COMPARE(topName(), QStringLiteral("nowPlayingScreen"));
        QQuickItem *back = findItem(topScreen(), QStringLiteral("backButton"));
        QQuickItem *stop = findItem(topScreen(), QStringLiteral("nowPlayingStop"));
        QVERIFY(back && back->isVisible());
        QVERIFY(stop && stop->isVisible());
        QVERIFY(back->mapToScene(QPointF()).x() < stop->mapToScene(QPointF()).x());

        tap(item(QStringLiteral("stationName")));
        QTRY_COMPARE(topName(), QStringLiteral("stationDetailScreen"));
        goBack();
        QTRY_COMPARE(topName(), QStringLiteral("nowPlayingScreen"));
        goBack();
        QTRY_COMPARE(topName(), QStringLiteral("home"));
        QCOMPARE(audio->state().status, PlayStatus::playing);

        // Nothing to go back to: the first screen stays.
        if (how != u"arrow")
            goBack();
        QTest::qWait(100);
        QCOMPARE(topName(), QStringLiteral("home"));
        QCOMPARE(rootItem()->property("depth").toInt(), 1);
        QCOMPARE(audio->state().status, PlayStatus::playing);
    }

    // The station player from the keyboard alone: Space pauses and resumes, Tab and Shift+Tab reach
    // every control with a visible mark, and Enter presses the focused one.
    void stationScreenByKeyboard()
    {
        QVERIFY(loadNavigator());
        QQuickWindow *window = &scene->window();
        // The app's window hands itself to the mark; here the scene's window does.
        QVERIFY(findItem(rootItem(), QStringLiteral("keyboardFocusMark"))->setProperty("window", QVariant::fromValue(window)));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        playLive(placedStation());
        pushPlayer(QStringLiteral("NowPlayingScreen"));
        QTRY_COMPARE(topName(), QStringLiteral("nowPlayingScreen"));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(audio->state().status, PlayStatus::paused);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(audio->state().status, PlayStatus::playing, 15000);

        // Once round, until the walk is back at its first stop (the tag chips share one name).
        QStringList reached;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QTest::qWait(10);
            const QString name = focusedName(window);
            QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
            if (!reached.isEmpty() && name == reached.first())
                break;
            reached << name;
        }
        for (const QString &name : {u"backButton"_qs, u"nowPlayingStop"_qs, u"tagChip"_qs, u"playPausePlain"_qs})
            QVERIFY2(reached.contains(name), qPrintable(reached.join(u", "_qs)));
        // Shift+Tab walks the same stops backwards.
        QVERIFY(tabUntil(window, u"playPausePlain"_qs, true));
        QVERIFY(focusMarkProblem(window).isEmpty());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(audio->state().status, PlayStatus::paused);
        // Space on the focused button presses it once, not the screen's shortcut besides.
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(audio->state().status, PlayStatus::playing, 15000);
        QTest::qWait(200);
        QCOMPARE(audio->state().status, PlayStatus::playing);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(topName(), QStringLiteral("home"));
    }

    // The player bar is the accent in both themes: a station without an image shows its icon in the
    // on-accent ink there, not the theme's (cream in the dark theme).
    void playerBarIconReadsInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void playerBarIconReadsInBothThemes()
    {
        QFETCH(bool, dark);
        QVERIFY(load("import QtQuick\nimport Wavorly\nPlayerBar { width: 800 }\n"));
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme->isAnimating());
        playLive(placedStation());
        QQuickItem *icon = item(QStringLiteral("faviconFallback"));
        QTRY_VERIFY(icon && icon->isVisible());
        const QColor ink = icon->property("color").value<QColor>();
        const QColor bar = theme->theme().extension.tokens.playerBarBackground;
        QVERIFY2(qAbs(ink.lightnessF() - bar.lightnessF()) > 0.4, qPrintable(ink.name() + QStringLiteral(" on ") + bar.name()));
        theme->setThemeMode(AppTheme::ThemeMode::Light);
    }

    // The station player's bar is the accent in both themes, so its title and buttons keep the
    // on-accent ink there instead of the theme's, which is light in the dark theme.
    void playerBarReadsInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void playerBarReadsInBothThemes()
    {
        QFETCH(bool, dark);
        // The window's Material settings, as the app root makes them.
        QVERIFY(load("import QtQuick\nimport QtQuick.Controls.Material\nimport Wavorly\nimport Wavorly.Core\n"
                     "NowPlayingScreen { width: 800; height: 720\n"
                     "  Material.theme: Neu.dark ? Material.Dark : Material.Light\n"
                     "  Material.accent: Neu.colors.tokens.accent\n  Material.primary: Neu.colors.tokens.accent\n"
                     "  Material.background: Neu.colors.paper\n  Material.foreground: Neu.colors.ink\n}\n"));
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme->isAnimating());
        playLive(placedStation());
        QQuickItem *header = rootItem()->property("header").value<QQuickItem *>();
        const QColor bar = header->property("background").value<QQuickItem *>()->property("color").value<QColor>();
        QCOMPARE(bar, theme->theme().appBar.background);
        const QColor title = item(QStringLiteral("nowPlayingTitle"))->property("color").value<QColor>();
        const QColor stop = item(QStringLiteral("nowPlayingStop"))->property("contentItem").value<QQuickItem *>()
                                ->property("color").value<QColor>();
        for (const QColor &ink : {title, stop})
            QVERIFY2(qAbs(ink.lightnessF() - bar.lightnessF()) > 0.4,
                     qPrintable(ink.name() + QStringLiteral(" on ") + bar.name()));
        theme->setThemeMode(AppTheme::ThemeMode::Light);
    }

    // The station's detail screen, opened from the player, plays on with the list the station was
    // started from.
    void theStationsDetailKeepsTheSkipList()
    {
        QVERIFY(loadNavigator());
        RadioStation first = placedStation();
        RadioStation second = liveStation(icecast.mountUrl(QStringLiteral("/live")).toString());
        second.stationUuid = QStringLiteral("loop-2");
        const QVariantList context{QVariant::fromValue(first), QVariant::fromValue(second)};
        audio->playStation(first, context);
        QTRY_COMPARE_WITH_TIMEOUT(audio->state().status, PlayStatus::playing, 15000);
        pushPlayer(QStringLiteral("NowPlayingScreen"));
        QTRY_COMPARE(topName(), QStringLiteral("nowPlayingScreen"));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
        tap(item(QStringLiteral("stationName")));
        QTRY_COMPARE(topName(), QStringLiteral("stationDetailScreen"));
        QCOMPARE(topScreen()->property("context").toList().size(), 2);

        // Stop and play again from the detail screen: the player can still skip to the other station.
        QQuickItem *play = findItem(topScreen(), QStringLiteral("detailPlay"));
        QTRY_COMPARE(play->property("text").toString(), QStringLiteral("Stop"));
        QVERIFY(QMetaObject::invokeMethod(play, "clicked"));
        QTRY_COMPARE(audio->state().status, PlayStatus::stopped);
        QVERIFY(QMetaObject::invokeMethod(play, "clicked"));
        QTRY_VERIFY(audio->state().station);
        QVERIFY(audio->canSkip());
        QCOMPARE(audio->stationContext().size(), 2);
    }

    // The sheets of the volume row open from their buttons only: a drag up from the window's bottom edge
    // (where the player bar and its slider sit) neither opens them nor starts a speaker scan.
    void sheetsOpenOnlyFromTheirButtons()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nimport Wavorly.Core\nItem { id: top; width: 800; height: 720\n"
                     "  required property AudioNotifier audio\n  required property SonosNotifier sonos\n"
                     "  NowPlayingModel { id: np; audio: top.audio; sonos: top.sonos }\n"
                     "  VolumeDeviceBar { y: 300; width: 800; model: np; audio: top.audio; sonosCast: true }\n}\n"));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
        QWindow *window = &scene->window();
        for (const int x : {200, 400, 600}) {
            QTest::mousePress(window, Qt::LeftButton, {}, QPoint(x, 719));
            for (int y = 712; y >= 200; y -= 40)
                QTest::mouseMove(window, QPoint(x, y));
            QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(x, 200));
        }
        QTest::qWait(300);
        // Each sheet is made when its button first opens it, so none may exist yet.
        for (const QString &name : {QStringLiteral("speakerPicker"), QStringLiteral("sleepTimerSheet")}) {
            QObject *sheet = rootItem()->findChild<QObject *>(name);
            QVERIFY2(!sheet || !sheet->property("visible").toBool(), qPrintable(name));
        }
        QCOMPARE(sonos->state().speakers.size(), 1);
        QVERIFY(!sonos->state().isDiscovering);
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
        QCOMPARE(iconName(QStringLiteral("outputIcon")), QStringLiteral("smartphone"));

        // The row's own handler must run to its end although the choice rebuilds the rows.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("ReferenceError|TypeError")));
        QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("speakerRow_1")), "clicked"));
        QTRY_VERIFY(!picker->property("visible").toBool());
        QVERIFY(!sonos->state().activeTarget.isLocal());
        QCOMPARE(iconName(QStringLiteral("outputIcon")), QStringLiteral("speaker"));
        QCOMPARE(text(QStringLiteral("outputName")), sonos->state().activeTarget.name);
        QVERIFY(QMetaObject::invokeMethod(picker, "open"));
        QTRY_VERIFY(item(QStringLiteral("speakerRow_1")));
        QTRY_VERIFY(item(QStringLiteral("speakerRow_1"))->property("active").toBool());
    }

    // By keys alone: the output button opens "Play on", Tab reaches its rows, which are one stop, the
    // arrows each row with its mark, and Enter chooses it, "This device" included.
    void playOnIsChosenByKeys()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nimport Wavorly.Core\nItem { id: top; width: 800; height: 720\n"
                     "  required property AudioNotifier audio\n  required property SonosNotifier sonos\n"
                     "  NowPlayingModel { id: np; audio: top.audio; sonos: top.sonos }\n"
                     "  VolumeDeviceBar { y: 600; width: 800; model: np; audio: top.audio; sonosCast: true }\n}\n"));
        QWindow *window = &scene->window();
        const auto focusIn = [&](const QString &name) -> QQuickItem * {
            for (QQuickItem *at = scene->window().activeFocusItem(); at; at = at->parentItem())
                if (at->objectName() == name)
                    return at;
            return nullptr;
        };
        const auto keyTo = [&](const QString &name) {
            for (int i = 0; i < 30 && !focusIn(name); ++i)
                QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *at = focusIn(name);
            return at && at->property("visualFocus").toBool();
        };
        const auto choose = [&](const QString &row) {
            QVERIFY2(keyTo(QStringLiteral("outputButton")), "the output button");
            QTest::keyClick(window, Qt::Key_Space);
            QObject *picker = nullptr;
            QTRY_VERIFY((picker = rootItem()->findChild<QObject *>(QStringLiteral("speakerPicker")))
                        && picker->property("opened").toBool());
            QTRY_VERIFY(!sonos->state().isDiscovering);
            QTRY_VERIFY(item(QStringLiteral("speakerRow_1")));
            const auto rowAt = [&]() -> int {
                for (QQuickItem *at = scene->window().activeFocusItem(); at; at = at->parentItem())
                    if (at->objectName().startsWith(QStringLiteral("speakerRow_")))
                        return at->objectName().mid(11).toInt();
                return -1;
            };
            for (int i = 0; i < 30 && rowAt() < 0; ++i)
                QTest::keyClick(window, Qt::Key_Tab);
            const int wanted = row.mid(11).toInt();
            for (int i = 0; i < 5 && rowAt() >= 0 && rowAt() != wanted; ++i)
                QTest::keyClick(window, rowAt() < wanted ? Qt::Key_Down : Qt::Key_Up);
            QVERIFY2(focusIn(row) && focusIn(row)->property("visualFocus").toBool(), qPrintable(row));
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_VERIFY(!picker->property("visible").toBool());
        };
        choose(QStringLiteral("speakerRow_1"));
        QVERIFY(!sonos->state().activeTarget.isLocal());
        choose(QStringLiteral("speakerRow_0"));
        QVERIFY(sonos->state().activeTarget.isLocal());
        QCOMPARE(text(QStringLiteral("outputName")), QStringLiteral("This device"));
    }

    void screenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        const auto save = [&](const QString &name) { QVERIFY(saveScreenshot(&scene->window(), out, name)); };
        token = userToken;
        QVERIFY(load("import QtQuick\nimport Wavorly\nimport Wavorly.Core\nItem { id: top; width: 800; height: 720\n"
                     "  required property AudioNotifier audio\n  required property SonosNotifier sonos\n"
                     "  ScreenStack { id: nav; objectName: \"navigator\"; anchors.fill: parent; anchors.bottomMargin: bar.height }\n"
                     "  PlayerBar { id: bar; objectName: \"bar\"; anchors.bottom: parent.bottom; width: parent.width\n"
                     "    audio: top.audio; sonos: top.sonos; sonosCast: true; signedIn: true; navigator: nav }\n}\n"));
        rootItem()->findChild<QQuickItem *>(QStringLiteral("bar"))->setProperty(
            "myStations", QVariant::fromValue(myStations.get()));
        playLive(placedStation());
        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("Loop Artist - A Song About Loops")));
        QTRY_VERIFY_WITH_TIMEOUT(audio->state().streamTitle.has_value(), 10000);
        save(QStringLiteral("playback-player-bar-station.png"));

        QQuickItem *title = item(QStringLiteral("playerBarTitle"));
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, title->mapToScene(QPointF(4, title->height() / 2)).toPoint());
        QTRY_VERIFY(item(QStringLiteral("nowPlayingScreen")));
        save(QStringLiteral("playback-station.png"));

        QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("outputButton")), "clicked"));
        QTRY_VERIFY(item(QStringLiteral("speakerRow_1")));
        save(QStringLiteral("playback-speaker-picker.png"));
    }
};

QTEST_MAIN(TestPlayerScreens)
#include "tst_player_screens.moc"
