// The command inbox service against the stand-in's real long poll, with its waits on a manual clock:
// the run rule and the generation, the back-off, the replay of unsent acknowledgements, consent and the
// prompt, the runner's rules and the texts the user reads.
#include "core/Clock.h"
#include "core/Preferences.h"
#include "providers/inbox/CommandInboxService.h"
#include "providers/inbox/InboxCommandRunner.h"

#include "LogCapture.h"
#include "StandinInbox.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

const QString kDevice = QStringLiteral("5f0c2a8e-51f4-4d6b-8a6e-2b0b7e7f9a10");

QJsonObject parse(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

QCoro::Task<void> recordCall(QStringList *calls, QString call)
{
    calls->append(call);
    co_return;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One service on its own stand-in, with the playback it drives recorded as text.
struct Fixture
{
    StandinServer server;
    StandinInbox inbox;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QTemporaryDir dir;
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
    std::optional<DeviceIdentity> identity = DeviceIdentity{kDevice, QStringLiteral("Linux")};
    QStringList calls; // "play <record>", "stop", "volume <level>"
    QList<qint64> revisions;
    std::unique_ptr<CommandInboxService> service;

    // Whose consent the store keeps: the account signed in.
    std::optional<QString> account = QStringLiteral("tok");

    explicit Fixture(std::optional<QString> storedConsent = {}, InboxOptions options = {})
        : inbox((void(server.start()), installInboxRoutes(server, options)))
    {
        if (storedConsent)
            prefs->setText(PrefsConsentStore::key, u"{\"tok\":\""_qs + *storedConsent + u"\"}"_qs);
        const QString base = server.baseUrl();
        auto plain = std::make_shared<PlatformHttpClient>();
        CommandInboxService::Dependencies deps;
        deps.api = [base, plain] {
            auto api = std::make_shared<CommandInboxApi>(base, plain);
            api->setBearerToken(QStringLiteral("tok"));
            return api;
        };
        InboxPlayback playback;
        playback.playFromNowPlaying = [this](QJsonObject record) {
            return recordCall(&calls, QStringLiteral("play ") +
                                          QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        };
        playback.stop = [this] { return recordCall(&calls, QStringLiteral("stop")); };
        playback.setVolume = [this](double level) { return recordCall(&calls, QStringLiteral("volume %1").arg(level)); };
        deps.runner = [playback](InboxCommand command) { return runInboxCommand(std::move(command), playback); };
        deps.alarmRevisionSink = [this](qint64 revision) { revisions.append(revision); };
        deps.deviceReport = [this] { return makeDeviceReport(identity, QStringLiteral("1.0"), PlayerState{}); };
        deps.consentStore = std::make_shared<PrefsConsentStore>(prefs, [this] { return account; });
        deps.clock = clock;
        service = std::make_unique<CommandInboxService>(std::move(deps));
    }
    ~Fixture()
    {
        service.reset();
        server.stop(); // ends the poll still held open, so its frame can finish
        spin(100);
    }

    int polls() const { return int(server.requestsTo("/api/inbox/poll").size()); }
    QList<RecordedRequest> patches() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (r.method == "PATCH")
                out << r;
        return out;
    }
    QJsonObject ackBody(const QString &id) const
    {
        const auto ack = inbox.ackFor(id);
        return ack ? ack->body : QJsonObject();
    }
    const CommandInboxState &state() const { return service->state(); }
    // The consent stored for the fixture's account, by name.
    std::optional<QString> storedConsent() const
    {
        const QJsonValue v = QJsonDocument::fromJson(prefs->text(PrefsConsentStore::key).value_or(QString()).toUtf8())
                                 .object()
                                 .value(*account);
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    void start() { service->setLoggedIn(true); }
    // The loop's one wait is armed: advancing the clock now reaches it.
    void waitArmed() { QTRY_COMPARE(clock->activeTimers(), 1); }
};

} // namespace

class TestCommandInboxService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("prompt"); // the first sentence
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("assistant plays a station")
            << "mcp" << "play" << QByteArray(R"({"item":{"type":"radio","station":{"name":"<b>Jazz</b>"}}})")
            << "A request from your AI assistant wants to play <b>Jazz</b> on this device."
            << "Playing <b>Jazz</b> \u2014 via your AI assistant";
        QTest::newRow("an episode has no station name")
            << "api" << "play" << QByteArray(R"({"item":{"type":"podcast","episode":{"title":"E"}}})")
            << "A request from a remote request wants to play a station on this device."
            << "Playing station \u2014 via a remote request";
        QTest::newRow("stop") << "assistant" << "stop" << QByteArray("{}")
                              << "A request from the assistant wants to stop playback on this device."
                              << "Stopped \u2014 via the assistant";
        QTest::newRow("volume") << "phone" << "set_volume" << QByteArray(R"({"level":0.2})")
                                << "A request from a remote request wants to change the volume on this device."
                                << "Volume set \u2014 via a remote request";
        QTest::newRow("unknown kind") << "mcp" << "reboot" << QByteArray("{}")
                                      << "A request from your AI assistant wants to control playback on this device."
                                      << "";
    }
    void texts()
    {
        QFETCH(QString, source);
        QFETCH(QString, kind);
        QFETCH(QByteArray, payload);
        QFETCH(QString, prompt);
        QFETCH(QString, notice);
        InboxCommand c;
        c.id = QStringLiteral("c");
        c.kind = kind;
        c.source = source;
        c.payload = parse(payload);
        QCOMPARE(CommandInboxService::promptText(c),
                 prompt + QStringLiteral("\n\nAllow lets your assistant play, stop and set the volume here. You can "
                                         "change this any time in Settings."));
        QCOMPARE(CommandInboxService::noticeFor(c).value_or(QString()), notice);
    }

    void backoffWaits_data()
    {
        QTest::addColumn<int>("failuresBefore");
        QTest::addColumn<int>("seconds");
        const QList<std::pair<int, int>> rows{{0, 5}, {1, 10}, {2, 20}, {3, 30}, {4, 30}, {31, 30}, {200, 30}};
        for (const auto &[n, s] : rows)
            QTest::addRow("%d before", n) << n << s;
    }
    void backoffWaits()
    {
        QFETCH(int, failuresBefore);
        QFETCH(int, seconds);
        QCOMPARE(CommandInboxService::backoffFor(failuresBefore), std::chrono::milliseconds(seconds * 1000));
    }

    void runnerRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("call");  // what playback was asked, empty: nothing
        QTest::addColumn<QString>("error"); // the failure's text, empty: none
        // Keys in name order: that is how the recorded record is printed.
        const QByteArray station = "{\"station\":{\"name\":\"S\",\"url\":\"https://radio.example/s\"},\"type\":\"radio\"}";
        QTest::newRow("play a station") << "play" << QByteArray(R"({"item":)" + station + "}")
                                        << QStringLiteral(R"(play {"item":)") + QString::fromUtf8(station) + QStringLiteral("}")
                                        << "";
        QTest::newRow("play an episode")
            << "play" << QByteArray("{\"item\":{\"type\":\"podcast\",\"episode\":{\"audio_url\":\"http://a/e.mp3\"},\"show\":{}}}")
            << "play {\"item\":{\"episode\":{\"audio_url\":\"http://a/e.mp3\"},\"show\":{},\"type\":\"podcast\"}}" << "";
        QTest::newRow("another item type plays nothing, still done")
            << "play" << QByteArray(R"({"item":{"type":"recording"}})") << R"(play {"item":{"type":"recording"}})" << "";
        QTest::newRow("play without item") << "play" << QByteArray("{}") << "" << "Exception: play command has no item";
        QTest::newRow("item not an object") << "play" << QByteArray(R"({"item":"Jazz"})") << ""
                                            << "Exception: play command has no item";
        // The station record is the server's: a scheme of mpv's own or a local file never reaches playback.
        QTest::newRow("station on a local file")
            << "play" << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{\"url\":\"file:///etc/passwd\"}}}") << ""
            << "Exception: play command's station has no http or https stream";
        QTest::newRow("station on an mpv scheme")
            << "play"
            << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{\"url\":\"http://ok/\",\"url_resolved\":\"lavfi://sine\"}}}")
            << "" << "Exception: play command's station has no http or https stream";
        QTest::newRow("station without a stream")
            << "play" << QByteArray(R"({"item":{"type":"radio"}})") << ""
            << "Exception: play command's station has no http or https stream";
        QTest::newRow("episode on a local file")
            << "play" << QByteArray(R"({"item":{"type":"podcast","episode":{"audio_url":"/home/u/x.mp3"}}})") << ""
            << "Exception: play command's episode has no http or https audio";
        QTest::newRow("station field of the wrong type")
            << "play" << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{\"name\":7,\"url\":\"http://a/\"}}}") << ""
            << "FormatException";
        QTest::newRow("stop") << "stop" << QByteArray(R"({"ignored":1})") << "stop" << "";
        QTest::newRow("volume") << "set_volume" << QByteArray(R"({"level":0.25})") << "volume 0.25" << "";
        QTest::newRow("volume as a whole number") << "set_volume" << QByteArray(R"({"level":1})") << "volume 1" << "";
        QTest::newRow("volume as text") << "set_volume" << QByteArray(R"({"level":"0.5"})") << ""
                                        << "Exception: set_volume has no level";
        QTest::newRow("volume without level") << "set_volume" << QByteArray("{}") << ""
                                              << "Exception: set_volume has no level";
        QTest::newRow("unknown kind") << "reboot" << QByteArray("{}") << "" << "Exception: unsupported command \"reboot\"";
    }
    void runnerRules()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, payload);
        QFETCH(QString, call);
        QFETCH(QString, error);
        QStringList calls;
        InboxPlayback playback;
        playback.playFromNowPlaying = [&calls](QJsonObject record) {
            return recordCall(&calls, QStringLiteral("play ") +
                                          QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        };
        playback.stop = [&calls] { return recordCall(&calls, QStringLiteral("stop")); };
        playback.setVolume = [&calls](double level) { return recordCall(&calls, QStringLiteral("volume %1").arg(level)); };
        InboxCommand c;
        c.kind = kind;
        // Through the app's strict reader, as the poll's answer arrives.
        c.payload = json::parseObject(payload);
        const QString failure = failureOf(runInboxCommand(c, playback));
        QVERIFY2(error.isEmpty() ? failure.isEmpty() : failure.startsWith(error), qPrintable(failure));
        QCOMPARE(calls, call.isEmpty() ? QStringList() : QStringList{call});
    }

    // Kept per account: what one account decided is nobody else's, and a plain name an older version
    // stored for the device alone is nobody's decision.
    void consentStoreReadsByAccount_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("consent");
        QTest::newRow("nothing") << std::optional<QString>() << "unset";
        QTest::newRow("allowed") << std::optional<QString>(uR"({"tok":"allowed"})"_qs) << "allowed";
        QTest::newRow("denied") << std::optional<QString>(uR"({"tok":"denied"})"_qs) << "denied";
        QTest::newRow("other text") << std::optional<QString>(uR"({"tok":"Allowed"})"_qs) << "unset";
        QTest::newRow("another account's") << std::optional<QString>(uR"({"other":"allowed"})"_qs) << "unset";
        QTest::newRow("an older version's allowed") << std::optional<QString>(u"allowed"_qs) << "unset";
        QTest::newRow("an older version's denied") << std::optional<QString>(u"denied"_qs) << "unset";
    }
    void consentStoreReadsByAccount()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, consent);
        QTemporaryDir dir;
        auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("p.ini")));
        if (stored)
            prefs->setText(PrefsConsentStore::key, *stored);
        std::optional<QString> account = u"tok"_qs;
        PrefsConsentStore store(prefs, [&account] { return account; });
        QCOMPARE(consentName(await(store.load())), consent);
        await(store.save(RemoteControlConsent::denied));
        const QJsonObject all =
            QJsonDocument::fromJson(prefs->text(PrefsConsentStore::key)->toUtf8()).object();
        QCOMPARE(all.value(u"tok").toString(), QStringLiteral("denied"));
        if (stored && stored->contains(u"other"))
            QCOMPARE(all.value(u"other").toString(), QStringLiteral("allowed"));
        // Nobody signed in: nothing is read or stored for nobody.
        account.reset();
        QCOMPARE(await(store.load()), RemoteControlConsent::unset);
        await(store.save(RemoteControlConsent::allowed));
        QCOMPARE(QJsonDocument::fromJson(prefs->text(PrefsConsentStore::key)->toUtf8()).object(), all);
    }

    void aClearFlagWinsOverAValue()
    {
        CommandInboxState s;
        s.notice = QStringLiteral("old");
        const CommandInboxState next = s.copyWith({.notice = QStringLiteral("new"), .clearNotice = true});
        QVERIFY(!next.notice);
        InboxCommand c;
        c.id = QStringLiteral("x");
        QVERIFY(!s.copyWith({.pendingPrompt = c, .clearPendingPrompt = true}).pendingPrompt);
        QCOMPARE(s.copyWith({.pendingPrompt = c}).pendingPrompt, std::optional<InboxCommand>(c));
    }

    // Consent is the right of the account that gave it: after a change of account the next one is asked
    // before any command runs, and the first finds its own answer again when it comes back.
    void consentStaysWithTheAccountThatGaveIt()
    {
        Fixture f(QStringLiteral("allowed"));
        QTRY_COMPARE(f.state().consent, RemoteControlConsent::allowed);
        f.account = u"bob"_qs;
        f.service->onAccountChanged();
        QCOMPARE(f.state().consent, RemoteControlConsent::unset); // the settings switch shows it off at once
        const QString id = f.inbox.queue(kDevice, QStringLiteral("stop"));
        f.start();
        QTRY_VERIFY(f.state().pendingPrompt);
        QVERIFY(f.calls.isEmpty());
        f.service->decide(false);
        QTRY_VERIFY(f.inbox.ackFor(id));
        QCOMPARE(f.ackBody(id).value(u"error").toString(), CommandInboxService::kDeclined);
        QCOMPARE(f.storedConsent(), std::optional<QString>(u"denied"_qs));

        f.account = u"tok"_qs;
        f.service->onAccountChanged();
        QCOMPARE(f.state().consent, RemoteControlConsent::allowed);
        f.account.reset(); // signed out: nobody's consent
        f.service->onAccountChanged();
        QCOMPARE(f.state().consent, RemoteControlConsent::unset);
    }

    void theStoredConsentIsInForceFromTheStart()
    {
        Fixture f(QStringLiteral("denied"));
        QCOMPARE(f.state().consent, RemoteControlConsent::denied);
        QVERIFY(!f.state().polling);
    }

    // Leaving the foreground while idle ends the loop within the open poll: its answer is dropped unread,
    // and no further poll goes out until the app returns.
    void leavingTheForegroundDropsTheOpenPollsAnswer()
    {
        Fixture f(QStringLiteral("allowed"));
        QTest::qWait(100);
        QCOMPARE(f.polls(), 0); // signed out
        f.start();
        QVERIFY(f.state().polling);
        QTRY_COMPARE(f.inbox.openPolls(), 1);

        f.service->setForeground(false);
        const QString id = f.inbox.queue(kDevice, QStringLiteral("stop"));
        QTRY_VERIFY(!f.state().polling);
        QTest::qWait(200);
        QCOMPARE(f.polls(), 1);
        QVERIFY(f.calls.isEmpty());
        QVERIFY(f.inbox.acks().isEmpty());
        QCOMPARE(f.inbox.pending(kDevice), QStringList{id});

        f.service->setForeground(true);
        QTRY_VERIFY(f.inbox.ackFor(id));
        QTRY_COMPARE(f.inbox.openPolls(), 1);
        QCOMPARE(f.polls(), 3);
        QCOMPARE(f.calls, QStringList{QStringLiteral("stop")});
        QCOMPARE(f.ackBody(id).value(u"ok"), QJsonValue(true));
        QVERIFY(f.state().polling);
    }

    void inTheBackgroundOnlyPlaybackKeepsTheLoop()
    {
        Fixture f(QStringLiteral("allowed"));
        f.service->setForeground(false);
        f.start();
        QTest::qWait(100);
        QCOMPARE(f.polls(), 0);
        QVERIFY(!f.state().polling);

        f.service->setPlaying(true);
        QTRY_COMPARE(f.inbox.openPolls(), 1);
        const QString first = f.inbox.queue(kDevice, QStringLiteral("set_volume"), parse(R"({"level":0.5})"));
        QTRY_VERIFY(f.inbox.ackFor(first));
        QCOMPARE(f.calls, QStringList{QStringLiteral("volume 0.5")});
        QTRY_COMPARE(f.inbox.openPolls(), 1);

        // Paused or stopped during the open poll: that poll's answer is dropped and none follows.
        f.service->setPlaying(false);
        const QString second = f.inbox.queue(kDevice, QStringLiteral("stop"));
        QTRY_VERIFY(!f.state().polling);
        QTest::qWait(200);
        QCOMPARE(f.polls(), 2);
        QVERIFY(!f.inbox.ackFor(second));
        QCOMPARE(f.calls.size(), 1);
    }

    void withoutTheDeviceIdentityNothingIsSent()
    {
        Fixture f(QStringLiteral("allowed"));
        f.identity.reset();
        f.start();
        for (int i = 0; i < 3; ++i) {
            f.waitArmed();
            f.clock->advance(5s);
            QTest::qWait(50);
        }
        QCOMPARE(f.server.requests().size(), 0);
        QVERIFY(f.state().polling);

        f.identity = DeviceIdentity{kDevice, QStringLiteral("Linux")};
        f.waitArmed();
        f.clock->advance(4999ms);
        QTest::qWait(50);
        QCOMPARE(f.polls(), 0);
        f.clock->advance(1ms);
        QTRY_COMPARE(f.polls(), 1);
    }

    // 5, 10, 20, 30, 30 s; one success resets the count. The answer that succeeds comes at once and
    // empty, so the short pause after it shows too.
    void failedPollsBackOff()
    {
        LogCapture log;
        Fixture f(QStringLiteral("allowed"));
        f.server.script("POST", "/api/inbox/poll", StandinResponse::json("{}", 500), 5);
        f.server.script("POST", "/api/inbox/poll", StandinResponse::json("{}"), 1);
        f.server.script("POST", "/api/inbox/poll", StandinResponse::json("{}", 503), 1);
        f.start();
        QTRY_COMPARE(f.polls(), 1);
        const QList<int> waits{5000, 10000, 20000, 30000, 30000, 2000, 5000};
        for (int i = 0; i < waits.size(); ++i) {
            f.waitArmed();
            f.clock->advance(waits[i] - 1);
            QTest::qWait(50);
            QCOMPARE(f.polls(), i + 1);
            f.clock->advance(1);
            QTRY_COMPARE(f.polls(), i + 2);
        }
        QTRY_COMPARE(f.inbox.openPolls(), 1); // the stand-in's own long poll
        QCOMPARE(log.linesStartingWith(QStringLiteral("[inbox] poll failed: Exception: HTTP 500")).size(), 5);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[inbox] poll failed: Exception: HTTP 503")).size(), 1);
        QVERIFY(f.state().polling);
    }

    // A failed acknowledgement waits in the queue and goes out again before the next poll; while it
    // keeps failing no poll is sent and the waits grow.
    void unsentAcknowledgementsGoFirst()
    {
        LogCapture log;
        Fixture f(QStringLiteral("allowed"));
        const QString id = f.inbox.queue(kDevice, QStringLiteral("stop"));
        const QByteArray ackPath = "/api/inbox/" + id.toUtf8() + "/ack";
        f.server.script("POST", ackPath, StandinResponse::json("{}", 503), 3);
        f.start();
        QTRY_COMPARE(f.server.requestsTo(ackPath).size(), 2); // the first try, then the replay
        QCOMPARE(f.calls, QStringList{QStringLiteral("stop")});
        QCOMPARE(log.linesStartingWith(QStringLiteral("[inbox] ack failed, will retry on reconnect: Exception: HTTP 503")).size(), 1);
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("[inbox] poll failed: Exception: HTTP 503")).size(), 1);
        QCOMPARE(f.service->unsentAckCount(), 1);
        QCOMPARE(f.polls(), 1);

        f.waitArmed();
        f.clock->advance(5s);
        QTRY_COMPARE(f.server.requestsTo(ackPath).size(), 3);
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("[inbox] poll failed: ")).size(), 2);
        QCOMPARE(f.polls(), 1);
        f.waitArmed();
        f.clock->advance(9999ms);
        QTest::qWait(50);
        QCOMPARE(f.server.requestsTo(ackPath).size(), 3);
        f.clock->advance(1ms);
        QTRY_VERIFY(f.inbox.ackFor(id));
        QTRY_COMPARE(f.polls(), 2);
        QCOMPARE(f.service->unsentAckCount(), 0);
        QStringList order;
        for (const RecordedRequest &r : f.server.requests())
            order << QString::fromUtf8(r.path == ackPath ? "ack" : "poll");
        QCOMPARE(order, (QStringList{u"poll"_qs, u"ack"_qs, u"ack"_qs, u"ack"_qs, u"ack"_qs, u"poll"_qs}));
        QCOMPARE(f.ackBody(id), parse(R"({"device_id":")" + kDevice.toUtf8() + R"(","ok":true})"));
        QCOMPARE(f.calls.size(), 1);
    }

    // An acknowledgement the server refuses for good is dropped: kept, it would block every later poll.
    void anAcknowledgementRefusedForGoodIsDropped()
    {
        LogCapture log;
        Fixture f(QStringLiteral("allowed"));
        f.server.script("POST", "/api/inbox/poll",
                        StandinResponse::json(R"({"commands":[{"id":"gone","kind":"stop"}]})"), 1);
        f.start();
        QTRY_COMPARE(f.polls(), 2);
        QTRY_COMPARE(f.inbox.openPolls(), 1);
        QCOMPARE(f.server.requestsTo("/api/inbox/gone/ack").size(), 1);
        QCOMPARE(f.service->unsentAckCount(), 0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[inbox] ack rejected, dropped: Exception: HTTP 404")).size(), 1);
        QVERIFY(log.linesStartingWith(QStringLiteral("[inbox] poll failed")).isEmpty());
    }

    void aLateAllowIsTooOld_data()
    {
        QTest::addColumn<int>("waitedMs");
        QTest::addColumn<bool>("runs");
        QTest::newRow("120 s exactly") << 120000 << true;
        QTest::newRow("121 s") << 121000 << false;
    }
    // Two commands with nobody having decided: the first raises the prompt and holds the loop; "Allow"
    // stores the consent, and the second runs without asking.
    void aLateAllowIsTooOld()
    {
        QFETCH(int, waitedMs);
        QFETCH(bool, runs);
        Fixture f;
        const QString first = f.inbox.queue(kDevice, QStringLiteral("set_volume"), parse(R"({"level":0.3})"), u"mcp"_qs);
        const QString second = f.inbox.queue(kDevice, QStringLiteral("stop"), {}, u"mcp"_qs);
        f.start();
        QTRY_VERIFY(f.state().pendingPrompt);
        QCOMPARE(f.state().pendingPrompt->id, first);
        QVERIFY(f.service->pendingPromptText().startsWith(
            QStringLiteral("A request from your AI assistant wants to change the volume on this device.")));
        f.clock->advance(waitedMs);
        QTest::qWait(100);
        QCOMPARE(f.polls(), 1); // polling pauses while the user decides
        QVERIFY(f.inbox.acks().isEmpty());

        f.service->decide(true);
        QTRY_VERIFY(f.inbox.ackFor(second));
        QVERIFY(!f.state().pendingPrompt);
        QCOMPARE(f.state().consent, RemoteControlConsent::allowed);
        QCOMPARE(f.storedConsent(), std::optional<QString>(u"allowed"_qs));
        QCOMPARE(f.patches().size(), 1);
        QCOMPARE(f.patches()[0].body, QByteArray(R"({"remote_control":"allowed"})"));
        QCOMPARE(f.inbox.device(kDevice, u"tok"_qs)->value(u"remoteControl").toString(), u"allowed"_qs);
        if (runs) {
            QCOMPARE(f.ackBody(first).value(u"ok"), QJsonValue(true));
            QCOMPARE(f.calls, (QStringList{u"volume 0.3"_qs, u"stop"_qs}));
        } else {
            QCOMPARE(f.ackBody(first), parse(R"({"device_id":")" + kDevice.toUtf8() +
                                             R"(","ok":false,"error":"allowed, but the request was too old to act on"})"));
            QCOMPARE(f.calls, QStringList{u"stop"_qs});
        }
        QCOMPARE(f.ackBody(second).value(u"ok"), QJsonValue(true));
        QTRY_COMPARE(f.state().notice, std::optional<QString>(u"Stopped \u2014 via your AI assistant"_qs));
        f.service->clearNotice();
        QVERIFY(!f.state().notice);
    }

    void dontAllowRefusesThisAndEveryLaterCommand()
    {
        Fixture f;
        const QString first = f.inbox.queue(kDevice, QStringLiteral("stop"));
        const QString second = f.inbox.queue(kDevice, QStringLiteral("stop"));
        f.start();
        QTRY_VERIFY(f.state().pendingPrompt);
        f.service->decide(false);
        QTRY_VERIFY(f.inbox.ackFor(second));
        QCOMPARE(f.state().consent, RemoteControlConsent::denied);
        QCOMPARE(f.storedConsent(), std::optional<QString>(u"denied"_qs));
        QCOMPARE(f.ackBody(first).value(u"error").toString(), CommandInboxService::kDeclined);
        QCOMPARE(f.ackBody(second).value(u"error").toString(), CommandInboxService::kTurnedOff);
        QCOMPARE(f.ackBody(second).value(u"ok"), QJsonValue(false));
        QVERIFY(f.calls.isEmpty());
        QVERIFY(!f.state().notice);
    }

    void aDismissedPromptAsksAgainNextTime()
    {
        Fixture f;
        const QString first = f.inbox.queue(kDevice, QStringLiteral("stop"));
        const QString second = f.inbox.queue(kDevice, QStringLiteral("stop"));
        f.start();
        QTRY_VERIFY(f.state().pendingPrompt);
        f.service->answerPrompt(QVariant()); // as the dialog does when closed without a button
        QTRY_VERIFY(f.inbox.ackFor(first));
        QCOMPARE(f.ackBody(first).value(u"error").toString(), CommandInboxService::kNotThisTime);
        QTRY_VERIFY(f.state().pendingPrompt);
        QCOMPARE(f.state().pendingPrompt->id, second);
        QCOMPARE(f.state().consent, RemoteControlConsent::unset);
        QVERIFY(f.patches().isEmpty());
        QVERIFY(!f.prefs->contains(PrefsConsentStore::key));
        // A second answer to the same prompt changes nothing.
        f.service->answerPrompt(true);
        f.service->answerPrompt(false);
        QTRY_VERIFY(f.inbox.ackFor(second));
        QCOMPARE(f.ackBody(second).value(u"ok"), QJsonValue(true));
        QCOMPARE(f.state().consent, RemoteControlConsent::allowed);
    }

    void theServersConsentIsTakenButNeverUnset()
    {
        Fixture f(QStringLiteral("denied"));
        f.inbox.setRemoteControl(kDevice, QStringLiteral("allowed"), u"tok"_qs);
        const QString first = f.inbox.queue(kDevice, QStringLiteral("stop"));
        f.start();
        QTRY_VERIFY(f.inbox.ackFor(first));
        QCOMPARE(f.ackBody(first).value(u"ok"), QJsonValue(true));
        QCOMPARE(f.state().consent, RemoteControlConsent::allowed);
        QCOMPARE(f.storedConsent(), std::optional<QString>(u"allowed"_qs));
        QVERIFY(f.patches().isEmpty()); // the value came from the server

        f.inbox.setRemoteControl(kDevice, QStringLiteral("unset"), u"tok"_qs);
        const QString id = f.inbox.queue(kDevice, QStringLiteral("stop"));
        QTRY_VERIFY(f.inbox.ackFor(id));
        QCOMPARE(f.state().consent, RemoteControlConsent::allowed);
        QCOMPARE(f.ackBody(id).value(u"ok"), QJsonValue(true));
        QCOMPARE(f.state().deviceName, std::optional<QString>(u"Linux"_qs));
    }

    void aFailedCommandIsAcknowledgedWithItsError()
    {
        LogCapture log;
        Fixture f(QStringLiteral("allowed"));
        const QString id = f.inbox.queue(kDevice, QStringLiteral("set_volume"));
        f.start();
        QTRY_VERIFY(f.inbox.ackFor(id));
        QCOMPARE(f.ackBody(id), parse(R"({"device_id":")" + kDevice.toUtf8() +
                                      R"(","ok":false,"error":"Exception: set_volume has no level"})"));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[inbox] set_volume failed: Exception: set_volume has no level")).size(), 1);
        QVERIFY(!f.state().notice);
    }

    void everyAnswerHandsOnTheAlarmRevision()
    {
        Fixture f(QStringLiteral("allowed"), InboxOptions{std::chrono::milliseconds(0)});
        f.start();
        QTRY_COMPARE(f.revisions, QList<qint64>{0});
        f.inbox.setAlarmsRevision(Q_INT64_C(1765000000123));
        f.waitArmed();
        f.clock->advance(CommandInboxService::kQuickAnswerPause);
        QTRY_COMPARE(f.revisions, (QList<qint64>{0, Q_INT64_C(1765000000123)}));
    }

    // A server that ignores "wait" answers at once: the next poll waits a moment instead of following
    // straight away.
    void anEmptyAnswerAtOnceIsFollowedByAPause()
    {
        Fixture f(QStringLiteral("allowed"), InboxOptions{std::chrono::milliseconds(0)});
        f.start();
        QTRY_COMPARE(f.polls(), 1);
        f.waitArmed();
        QTest::qWait(200);
        QCOMPARE(f.polls(), 1);
        f.clock->advance(CommandInboxService::kQuickAnswerPause - 1ms);
        QTest::qWait(50);
        QCOMPARE(f.polls(), 1);
        f.clock->advance(1ms);
        QTRY_COMPARE(f.polls(), 2);
        // Commands are no reason to wait: the next poll follows at once.
        const QString id = f.inbox.queue(kDevice, QStringLiteral("stop"));
        f.waitArmed();
        f.clock->advance(CommandInboxService::kQuickAnswerPause);
        QTRY_VERIFY(f.inbox.ackFor(id));
        QTRY_COMPARE(f.polls(), 4);
    }

    void renamingTrimsAndNeedsTheIdentity()
    {
        Fixture f;
        await(f.service->renameDevice(QStringLiteral("  Study  ")));
        QCOMPARE(f.state().deviceName, std::optional<QString>(u"Study"_qs));
        QCOMPARE(f.patches().size(), 1);
        QCOMPARE(f.patches()[0].body, QByteArray(R"({"name":"Study"})"));
        await(f.service->renameDevice(QStringLiteral("   ")));
        QCOMPARE(f.patches().size(), 1);

        f.server.script("PATCH", "/api/devices/*", StandinResponse::json("{}", 500));
        QCOMPARE(failureOf(f.service->renameDevice(QStringLiteral("Den"))), QStringLiteral("Exception: HTTP 500"));
        QCOMPARE(f.state().deviceName, std::optional<QString>(u"Study"_qs));

        f.identity.reset();
        await(f.service->renameDevice(QStringLiteral("Kitchen")));
        QCOMPARE(f.patches().size(), 2);
        QCOMPARE(f.state().deviceName, std::optional<QString>(u"Study"_qs));
    }

    void consentWithoutTheIdentityStaysLocal()
    {
        LogCapture log;
        Fixture f;
        f.identity.reset();
        await(f.service->setConsent(RemoteControlConsent::allowed));
        QCOMPARE(f.state().consent, RemoteControlConsent::allowed);
        QCOMPARE(f.storedConsent(), std::optional<QString>(u"allowed"_qs));
        QVERIFY(f.server.requests().isEmpty());

        // With it, a failed update is printed and the local consent stays.
        f.identity = DeviceIdentity{kDevice, QStringLiteral("Linux")};
        f.server.script("PATCH", "/api/devices/*", StandinResponse::json("{}", 502));
        await(f.service->setConsent(RemoteControlConsent::denied));
        QCOMPARE(f.state().consent, RemoteControlConsent::denied);
        QCOMPARE(f.storedConsent(), std::optional<QString>(u"denied"_qs));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[inbox] consent sync failed: Exception: HTTP 502")).size(), 1);
    }

    // Every wait of the loop ends with the service: none of its frames is left behind.
    void releasingTheServiceWhileItWaitsEndsEveryWait()
    {
        Fixture f;
        f.inbox.queue(kDevice, QStringLiteral("stop"));
        f.start();
        QTRY_VERIFY(f.state().pendingPrompt);
        QPointer<CommandInboxService> gone(f.service.get());
        f.service.reset();
        QVERIFY(!gone);
        spin(100);
        QVERIFY(f.inbox.acks().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandInboxService)
#include "tst_command_inbox_service.moc"
