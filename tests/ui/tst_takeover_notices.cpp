// Two of the user's devices take playback from each other again and again: the desk in the real window
// from Main.qml over a real container, the laptop a second playback holder. Every takeover that stops
// the desk puts "Playback moved to …" on the window's snack bar, for people to read, also when it is
// the text it showed the time before, and above whatever is open on the desk. Real
// libmpv (null output), a real Icecast, the stand-in's now-playing record; both devices' time on one
// manual clock, which the stand-in's stamps follow.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/playback/NowPlayingReporter.h"
#include "providers/shell/AppMessenger.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinRelay.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAccounts.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6;
}

} // namespace

class TestTakeoverNotices : public QObject, AppWindowItems
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    std::optional<StandinRelay> relay;
    RadioStation live;

    // The desk's window and the laptop, made afresh by openDesk() for each test function.
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<Container> desk;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<Harness> laptop;
    QString deskId;
    QStringList snackBars; // every snack bar the desk's window was given

    int recordsBy(const QString &deviceId) const
    {
        int n = 0;
        for (const auto &r : server.requestsTo("/api/podcasts/now-playing"))
            n += r.method == "PUT" &&
                 QJsonDocument::fromJson(r.body).object().value(u"device_id").toString() == deviceId;
        return n;
    }

    AudioNotifier &deskPlayer() { return desk->audioPlayer(); }

    void openDesk()
    {
        dir = std::make_unique<QTemporaryDir>();
        clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir->filePath(u"desk.ini"_s));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.audioOutput = u"null"_s;
        o.clock = clock;
        desk = std::make_unique<Container>(std::move(o));
        startBootstrapWork(*desk);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_s);
        engine->rootContext()->setContextProperty(u"appContainer"_s, desk.get());
        engine->load(QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_s));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        window->resize(900, 700);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(item(u"homeScreen"_s));
        desk->quillon().store().setOidcTokens(testToken(u"walker"_s), clock->now().addSecs(3600),
                                              std::nullopt);
        QTRY_VERIFY(desk->deviceIdentity().current());
        deskId = desk->deviceIdentity().current()->deviceId;

        laptop = std::make_unique<Harness>(server, clock);
        laptop->deviceId = u"laptop-0000-4000-8000-000000000002"_s;
        laptop->token = testToken(u"walker"_s);
        laptop->expiry = clock->now().addSecs(3600);

        snackBars.clear();
        connect(&desk->messenger(), &AppMessenger::snackBarShown, this,
                [this](int, const QString &text) { snackBars.append(text); });
    }

    // `taker` starts the station; the heartbeats that follow stop the other device.
    void takeOver(bool deskTakenOver)
    {
        AudioNotifier &taker = deskTakenOver ? *laptop->audio : deskPlayer();
        AudioNotifier &taken = deskTakenOver ? deskPlayer() : *laptop->audio;
        // The server stamps its record by the devices' clock, which runs ahead of the real one.
        relay->setClockOffset(std::chrono::milliseconds(QDateTime::currentDateTimeUtc().msecsTo(clock->now())));
        const QString takerId = deskTakenOver ? laptop->deviceId : deskId;
        const int records = recordsBy(takerId);
        taker.playStation(live);
        QTRY_COMPARE_WITH_TIMEOUT(taker.state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_VERIFY(recordsBy(takerId) > records);
        const int started = recordsBy(takerId);
        clock->advance(NowPlayingReporter::kHeartbeat); // the heartbeats: the one taken over reads the record
        QTRY_COMPARE_WITH_TIMEOUT(taken.state().status, PlayStatus::stopped, PlayTimeoutMs);
        // The taker's heartbeat rewrote the record: on a loaded machine a rewrite still on its way when
        // the other device starts again would land after that start and win the record back.
        QTRY_VERIFY_WITH_TIMEOUT(recordsBy(takerId) > started, PlayTimeoutMs);
    }

    // The snack bar as a person sees it: its own colour where nothing of its text is drawn, so nothing
    // open in the window lies over it or veils it.
    bool snackBarOnTop() const
    {
        QQuickItem *bar = shown(u"appSnackBar"_s);
        if (!bar)
            return false;
        const QImage image = window->grabWindow();
        const qreal ratio = image.devicePixelRatio();
        const QColor own = bar->property("color").value<QColor>();
        const QRectF at = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        // The margins beside the text and the strip above it.
        for (const QPointF p : {QPointF(at.left() + 6, at.center().y()), QPointF(at.right() - 4, at.center().y()),
                                QPointF(at.center().x(), at.top() + 4)}) {
            if (!near(image.pixelColor((p * ratio).toPoint()), own))
                return false;
        }
        return true;
    }

    bool showingNotice() const
    {
        return shown(u"appSnackBar"_s) && text(u"appSnackText"_s) == u"Playback moved to Linux"_s;
    }

    // The popup (drawer, dialog, sheet) that holds the item of that name; none while it has not been made.
    QObject *popupHolding(const QString &name) const
    {
        for (QQuickItem *at = item(name); at; at = at->parentItem())
            if (at->inherits("QQuickPopupItem"))
                return at->parent();
        return nullptr;
    }
    bool opened(const QString &name) const
    {
        QObject *popup = popupHolding(name);
        return popup && popup->property("opened").toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_s), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installConfigRoutes(server,
                            R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})");
        installAccountRoutes(server);
        relay = installRelayRoutes(server);
        // Straight from Icecast: the relay is not what this is about.
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503), -1);
        live = station(u"live"_s, u"Live FM"_s, icecast.mountUrl(u"/live"_s).toString());
    }

    void cleanup()
    {
        if (laptop)
            await(laptop->audio->stop());
        if (desk)
            await(deskPlayer().stop());
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        laptop.reset();
        desk.reset();
    }

    void everyTakeoverShowsItsNotice()
    {
        openDesk();
        if (QTest::currentTestFailed())
            return;
        const QString notice = u"Playback moved to Linux"_s;

        QStringList missed;
        deskPlayer().playStation(live);
        QTRY_COMPARE_WITH_TIMEOUT(deskPlayer().state().status, PlayStatus::playing, PlayTimeoutMs);
        for (int round = 1; round <= 20; ++round) {
            const bool deskTakenOver = round % 2;
            const qsizetype before = snackBars.size();
            takeOver(deskTakenOver);
            if (QTest::currentTestFailed())
                return;
            if (!deskTakenOver)
                continue;
            // As a person sees it: the text on the window's snack bar, and still there a moment later.
            QTRY_VERIFY_WITH_TIMEOUT(snackBars.size() > before && shown(u"appSnackBar"_s), 2000);
            QTest::qWait(600);
            const QStringList given = snackBars.mid(before);
            if (given != QStringList{notice} || !shown(u"appSnackBar"_s) || text(u"appSnackText"_s) != notice)
                missed.append(u"round %1: given [%2], showing \"%3\""_s.arg(round)
                                  .arg(given.join(u" | "_s))
                                  .arg(shown(u"appSnackBar"_s) ? text(u"appSnackText"_s) : u"nothing"_s));
            QVERIFY(!deskPlayer().state().takeoverNotice); // cleared at its source
        }
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u"; "_s)));
    }

    // Whatever the user has open on the desk when playback moves, the notice is read above it, and
    // what was open stays open.
    void theNoticeShowsAboveWhatIsOpen_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("the drawer") << u"drawer"_s;
        QTest::newRow("a question over the drawer") << u"question"_s;
        QTest::newRow("a sheet from the bottom edge") << u"sheet"_s;
    }

    void theNoticeShowsAboveWhatIsOpen()
    {
        QFETCH(QString, open);
        openDesk();
        if (QTest::currentTestFailed())
            return;
        deskPlayer().playStation(live);
        QTRY_COMPARE_WITH_TIMEOUT(deskPlayer().state().status, PlayStatus::playing, PlayTimeoutMs);

        QString inside; // an item of what is open
        if (open == u"drawer" || open == u"question") {
            QVERIFY(click(u"drawerButton"_s));
            inside = u"drawerHeader"_s;
            QTRY_VERIFY(opened(inside));
            if (open == u"question") {
                QTRY_VERIFY(click(u"drawerEntry_logout"_s));
                inside = u"logoutConfirm"_s;
            }
        } else {
            QVariant pushed;
            QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, pushed),
                                              Q_ARG(QString, u"AlarmEditScreen"_s), Q_ARG(QVariant, QVariantMap())));
            QTRY_COMPARE(top()->objectName(), u"alarmEditScreen"_s);
            QTRY_VERIFY(settled());
            QVERIFY(click(u"alarmStationRow"_s));
            inside = u"stationPickerList"_s;
        }
        QTRY_VERIFY(opened(inside));

        takeOver(true);
        QTRY_VERIFY(showingNotice());
        QTRY_VERIFY2(snackBarOnTop(), qPrintable(u"the notice is covered by the open "_s + open));
        QVERIFY(opened(inside));

        if (const QString out = screenshotDir(); !out.isEmpty()) {
            // The shots take longer than a notice shows: each one gets the notice anew.
            const auto theme = [this](bool dark) {
                desk->quillon().store().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
                QTRY_VERIFY(!desk->appTheme().isAnimating());
                desk->messenger().showText(u"Playback moved to Linux"_s);
            };
            QVERIFY(saveAtWidthsAndThemes(window, out, u"takeover-notice-over-%1"_s.arg(open), theme));
        }
    }
};

QTEST_MAIN(TestTakeoverNotices)
#include "tst_takeover_notices.moc"
