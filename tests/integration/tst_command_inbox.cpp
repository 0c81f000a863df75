// Remote control end to end: another of the user's devices queues commands through the stand-in's
// inbox, and this device's service long-polls them and carries them out on the real playback holder
// (libmpv, null output) playing a real Icecast station; then the app's own wiring in the container.
#include "app/Container.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/inbox/CommandInboxService.h"
#include "providers/inbox/InboxCommandRunner.h"
#include "providers/shell/RemoteConfigNotifier.h"

#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "StandinInbox.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

// The account this device is signed in to (its made-up token is an account of its own name).
const QString kAccount = QStringLiteral("device-token");

QJsonObject parse(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

QJsonObject stationItem(const QString &id, const QString &name, const QString &url)
{
    return QJsonObject{{QStringLiteral("item"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("radio")},
                                    {QStringLiteral("station"), QJsonObject{{QStringLiteral("stationuuid"), id},
                                                                            {QStringLiteral("name"), name},
                                                                            {QStringLiteral("url"), url}}}}}};
}

// This device: the real player under the harness, and its inbox service wired as the container does.
struct Device
{
    Harness h;
    std::unique_ptr<CommandInboxService> inbox;

    Device(StandinServer &server, std::shared_ptr<Clock> clock, std::optional<QString> storedConsent = {})
        : h(server, std::move(clock), [storedConsent](Preferences &prefs) {
              if (storedConsent)
                  prefs.setText(PrefsConsentStore::key,
                                u"{\""_qs + kAccount + u"\":\""_qs + *storedConsent + u"\"}"_qs);
          })
    {
        await(h.identity.get());
        const QString base = server.baseUrl();
        auto plain = std::make_shared<PlatformHttpClient>();
        AudioNotifier *audio = h.audio.get();
        CommandInboxService::Dependencies deps;
        deps.api = [base, plain] {
            auto api = std::make_shared<CommandInboxApi>(base, plain);
            api->setBearerToken(kAccount);
            return api;
        };
        deps.runner = [audio](InboxCommand command) { return runInboxCommand(std::move(command), InboxPlayback::of(audio)); };
        deps.deviceReport = [this, audio] {
            return makeDeviceReport(h.identity.current(), QStringLiteral("3.1.0"), audio->state());
        };
        deps.consentStore =
            std::make_shared<PrefsConsentStore>(h.preferences, [] { return std::optional<QString>(kAccount); });
        deps.clock = h.clock;
        inbox = std::make_unique<CommandInboxService>(std::move(deps));
        QObject::connect(audio, &AudioNotifier::stateChanged, inbox.get(),
                         [this, audio] { inbox->setPlaying(audio->state().status == PlayStatus::playing); });
        inbox->setLoggedIn(true);
    }
    ~Device()
    {
        inbox.reset();
        QTest::qWait(50);
    }
    QString id() const { return h.deviceId; }
};

} // namespace

class TestCommandInbox : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    std::unique_ptr<StandinServer> server;
    std::optional<StandinInbox> inbox;

    QString live() const { return icecast.mountUrl(QStringLiteral("/live")).toString(); }
    QJsonObject ack(const QString &id) const
    {
        const auto a = inbox->ackFor(id);
        return a ? a->body : QJsonObject();
    }
    // Another of the user's devices, sending through the server as any remote caller does.
    QString sendFromAnotherDevice(const QString &deviceId, const QString &kind, const QJsonObject &payload,
                                  const QString &source)
    {
        PlatformHttpClient phone;
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(server->baseUrl() + QStringLiteral("/api/inbox/send"));
        request.headers = {{"Authorization", "Bearer phone-token"}, {"Content-Type", "application/json"}};
        request.body = QJsonDocument(QJsonObject{{QStringLiteral("device_id"), deviceId},
                                                 {QStringLiteral("kind"), kind},
                                                 {QStringLiteral("payload"), payload},
                                                 {QStringLiteral("source"), source}})
                           .toJson(QJsonDocument::Compact);
        const HttpResponse response = await(phone.send(request));
        if (response.status != 201)
            return {};
        return QJsonDocument::fromJson(response.body).object().value(u"id").toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
    }
    void init()
    {
        server = std::make_unique<StandinServer>();
        QVERIFY(server->start());
        // Clicks and now-playing reports of the player: accepted and not looked at here.
        server->route("*", "/api/*", [](const RecordedRequest &) { return StandinResponse::empty(204); });
        inbox = installInboxRoutes(*server);
    }
    void cleanup()
    {
        server.reset();
        QTest::qWait(50);
    }

    void aCommandFromAnotherDeviceIsCarriedOutAfterConsent()
    {
        Device here(*server, Clock::system());
        const QString play = sendFromAnotherDevice(here.id(), QStringLiteral("play"),
                                                   stationItem(QStringLiteral("loop-1"), QStringLiteral("Loopback FM"), live()),
                                                   QStringLiteral("mcp"));
        QVERIFY(!play.isEmpty());
        QTRY_VERIFY(here.inbox->state().pendingPrompt);
        QCOMPARE(here.inbox->state().pendingPrompt->stationName(), std::optional<QString>(QStringLiteral("Loopback FM")));
        QCOMPARE(here.h.state().status, PlayStatus::stopped);

        here.inbox->decide(true);
        QTRY_COMPARE_WITH_TIMEOUT(here.h.state().status, PlayStatus::playing, PlayTimeoutMs);
        QCOMPARE(here.h.state().station->stationUuid, QStringLiteral("loop-1"));
        QTRY_VERIFY(inbox->ackFor(play));
        QCOMPARE(ack(play).value(u"ok"), QJsonValue(true));
        QTRY_COMPARE(here.inbox->state().notice,
                     std::optional<QString>(QStringLiteral("Playing Loopback FM \u2014 via your AI assistant")));
        QCOMPARE(here.h.preferences->text(PrefsConsentStore::key),
                 std::optional<QString>(uR"({"device-token":"allowed"})"_qs));
        QCOMPARE(inbox->device(here.id(), kAccount)->value(u"remoteControl").toString(),
                 QStringLiteral("allowed"));

        // The next poll reports what now plays.
        QTRY_COMPARE(inbox->device(here.id(), kAccount)->value(u"state").toObject().value(u"playing"),
                     QJsonValue(true));
        const QJsonObject reported = inbox->device(here.id(), kAccount)->value(u"state").toObject();
        QCOMPARE(reported.value(u"kind").toString(), QStringLiteral("radio"));
        QCOMPARE(reported.value(u"stationName").toString(), QStringLiteral("Loopback FM"));
        QCOMPARE(inbox->device(here.id(), kAccount)->value(u"app_version").toString(),
                 QStringLiteral("3.1.0"));

        // Allowed now: the next commands run without asking.
        const QString volume = sendFromAnotherDevice(here.id(), QStringLiteral("set_volume"), parse(R"({"level":0.3})"),
                                                     QStringLiteral("assistant"));
        QTRY_VERIFY(inbox->ackFor(volume));
        QCOMPARE(here.h.state().volume, 0.3);
        QTRY_COMPARE(here.inbox->state().notice,
                     std::optional<QString>(QStringLiteral("Volume set \u2014 via the assistant")));
        QVERIFY(!here.inbox->state().pendingPrompt);

        const QString stop = sendFromAnotherDevice(here.id(), QStringLiteral("stop"), {}, QStringLiteral("phone"));
        QTRY_VERIFY(inbox->ackFor(stop));
        QCOMPARE(ack(stop).value(u"ok"), QJsonValue(true));
        QTRY_COMPARE(here.h.state().status, PlayStatus::stopped);
        QVERIFY(!here.h.state().station);
    }

    void withoutConsentNothingPlays()
    {
        Device here(*server, Clock::system(), QStringLiteral("denied"));
        const QString play = inbox->queue(here.id(), QStringLiteral("play"),
                                          stationItem(QStringLiteral("loop-2"), QStringLiteral("Loopback FM"), live()));
        QTRY_VERIFY(inbox->ackFor(play));
        QCOMPARE(ack(play).value(u"ok"), QJsonValue(false));
        QCOMPARE(ack(play).value(u"error").toString(), QStringLiteral("remote control is turned off on this device"));
        QVERIFY(!here.inbox->state().pendingPrompt);
        QTest::qWait(300);
        QVERIFY(here.h.states.isEmpty());
    }

    void anAllowOlderThan120SecondsIsNotActedOn()
    {
        Device here(*server, std::make_shared<ManualClock>());
        const QString play = inbox->queue(here.id(), QStringLiteral("play"),
                                          stationItem(QStringLiteral("loop-3"), QStringLiteral("Loopback FM"), live()),
                                          QStringLiteral("mcp"));
        QTRY_VERIFY(here.inbox->state().pendingPrompt);
        here.h.manual().advance(121s);
        here.inbox->decide(true);
        QTRY_VERIFY(inbox->ackFor(play));
        QCOMPARE(ack(play).value(u"error").toString(), QStringLiteral("allowed, but the request was too old to act on"));
        QCOMPARE(here.inbox->state().consent, RemoteControlConsent::allowed);
        QTest::qWait(300);
        QVERIFY(here.h.states.isEmpty());
    }

    // The station record comes from the server: only an http or https stream may reach libmpv.
    void aStationThatIsNoWebStreamIsRefused()
    {
        Device here(*server, Clock::system(), QStringLiteral("allowed"));
        const QString play = inbox->queue(here.id(), QStringLiteral("play"),
                                          stationItem(QStringLiteral("x"), QStringLiteral("Local"),
                                                      QStringLiteral("file:///etc/hostname")));
        QTRY_VERIFY(inbox->ackFor(play));
        QCOMPARE(ack(play).value(u"ok"), QJsonValue(false));
        QCOMPARE(ack(play).value(u"error").toString(),
                 QStringLiteral("Exception: play command's station has no http or https stream"));
        QVERIFY(here.h.states.isEmpty());
        QVERIFY(!here.inbox->state().notice);
    }

    // A start the player cannot make is no success: the command is refused with the player's notice.
    void aStationThatCannotStartIsAcknowledgedAsFailed()
    {
        Device here(*server, Clock::system(), QStringLiteral("allowed"));
        const QString play = inbox->queue(here.id(), QStringLiteral("play"),
                                          stationItem(QStringLiteral("gone"), QStringLiteral("Gone FM"),
                                                      server->baseUrl() + QStringLiteral("/no-such-stream")));
        QTRY_VERIFY_WITH_TIMEOUT(inbox->ackFor(play), PlayTimeoutMs);
        QCOMPARE(ack(play).value(u"ok"), QJsonValue(false));
        QVERIFY2(ack(play).value(u"error").toString().startsWith(QStringLiteral("Exception: ")),
                 qPrintable(ack(play).value(u"error").toString()));
        QCOMPARE(ack(play).value(u"error").toString().mid(11), here.h.state().errorNotice.value_or(QString()));
        QCOMPARE(here.h.state().status, PlayStatus::stopped);
        QVERIFY(!here.inbox->state().notice);
    }

    // In the background the loop lasts as long as playback: a remote stop ends it.
    void inTheBackgroundTheLoopLastsAsLongAsPlayback()
    {
        Device here(*server, Clock::system(), QStringLiteral("allowed"));
        const QString play = inbox->queue(here.id(), QStringLiteral("play"),
                                          stationItem(QStringLiteral("loop-4"), QStringLiteral("Loopback FM"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(here.h.state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_VERIFY(inbox->ackFor(play));
        here.inbox->setForeground(false);
        QTRY_COMPARE(inbox->openPolls(), 1);
        QVERIFY(here.inbox->state().polling);

        const QString stop = inbox->queue(here.id(), QStringLiteral("stop"));
        QTRY_VERIFY(inbox->ackFor(stop));
        QTRY_COMPARE(here.h.state().status, PlayStatus::stopped);
        QTRY_VERIFY(!here.inbox->state().polling);
        const qsizetype polls = server->requestsTo("/api/inbox/poll").size();
        QTest::qWait(500);
        QCOMPARE(server->requestsTo("/api/inbox/poll").size(), polls);

        here.inbox->setForeground(true);
        QTRY_COMPARE(server->requestsTo("/api/inbox/poll").size(), polls + 1);
    }

    void withTheFlagOffNotOnePollGoesOut()
    {
        QTemporaryDir dir;
        ContainerOverrides o;
        o.apiBaseUrl = server->baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
        o.audioOutput = QStringLiteral("null");
        installConfigRoutes(*server, R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})");
        Container container(std::move(o));
        await(container.remoteConfig().refresh());
        container.quillon().store().setOidcTokens(QStringLiteral("account-token"),
                                                  QDateTime::currentDateTimeUtc().addSecs(3600), std::nullopt);
        CommandInboxService &service = container.commandInbox();
        QTest::qWait(300);
        QVERIFY(server->requestsTo("/api/inbox/poll").isEmpty());
        QVERIFY(!service.state().polling);
    }

    // The app's wiring: the account's token and sign-in, the flag, the device report and the alarm
    // revision that reaches the alarms holder.
    void theContainerRunsTheInboxForTheSignedInUser()
    {
        QTemporaryDir dir;
        ContainerOverrides o;
        o.apiBaseUrl = server->baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
        o.audioOutput = QStringLiteral("null");
        o.appVersionLoader = []() -> QCoro::Task<QString> { co_return QStringLiteral("9.9.9"); };
        installConfigRoutes(*server, R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})");
        inbox->setAlarmsRevision(Q_INT64_C(1765000000000));
        Container container(std::move(o));
        CommandInboxService &service = container.commandInbox();
        QSignalSpy syncs(&container.alarms(), &AlarmsNotifier::syncStarted);
        QTest::qWait(200);
        QVERIFY(server->requestsTo("/api/inbox/poll").isEmpty()); // signed out
        QVERIFY(!service.state().polling);

        container.quillon().store().setOidcTokens(QStringLiteral("account-token"),
                                                  QDateTime::currentDateTimeUtc().addSecs(3600), std::nullopt);
        QTRY_COMPARE(inbox->openPolls(), 1);
        const RecordedRequest first = server->requestsTo("/api/inbox/poll").first();
        QCOMPARE(first.header("Authorization").value_or(QByteArray()), QByteArray("Bearer account-token"));
        const QJsonObject body = parse(first.body);
        QVERIFY(DeviceIdentityService::isUuidText(body.value(u"device_id").toString()));
        QCOMPARE(body.value(u"platform").toString(), DeviceIdentity::platformTag());
        QCOMPARE(body.value(u"app_version").toString(), QStringLiteral("9.9.9"));
        QCOMPARE(body.value(u"state").toObject(), parse(R"({"playing":false})"));

        // The revision of the poll's answer starts a synchronisation of the alarms.
        const QString id = body.value(u"device_id").toString();
        const QString stop = inbox->queue(id, QStringLiteral("stop"));
        QTRY_COMPARE(syncs.size(), 1);
        QTRY_VERIFY(service.state().pendingPrompt);
        service.decide(true);
        QTRY_VERIFY(inbox->ackFor(stop));
        // The settings screen reads the same consent, name and loop.
        RemoteControlSettings &settings = container.remoteControlSettings();
        QVERIFY(settings.polling());
        QCOMPARE(settings.deviceName(), std::optional<QString>(DeviceIdentity::platformName()));
        QCOMPARE(settings.consent(), RemoteControlSettings::Consent::Allowed);

        // The flag switched off by the configuration ends the loop.
        await(container.remoteConfig().refresh());
        QVERIFY(!container.flag(QStringLiteral("remoteControl"))->variant().toBool());
        const QString late = inbox->queue(id, QStringLiteral("stop"));
        QTRY_VERIFY(!service.state().polling);
        QVERIFY(!inbox->ackFor(late));
        QTest::qWait(100);
    }
};

QTEST_GUILESS_MAIN(TestCommandInbox)
#include "tst_command_inbox.moc"
