// The command inbox on the wire: the poll's body and the snapshot it carries, the strict reading of its
// answer, the acknowledgement (with the command id kept inside its path segment) and the device update.
#include "providers/inbox/InboxCommandRunner.h"
#include "services/CommandInboxApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

DeviceReport report(std::optional<QString> appVersion)
{
    DeviceReport r;
    r.deviceId = QStringLiteral("0e3c53b4-7a3b-4c1e-9a51-1f1f0c0d0e0f");
    r.name = QStringLiteral("Linux");
    r.platform = QStringLiteral("linux");
    r.appVersion = std::move(appVersion);
    r.state = playbackSnapshot(PlayerState{});
    return r;
}

RadioStation station(const QString &id, const QString &name)
{
    RadioStation s;
    s.stationUuid = id;
    s.name = name;
    return s;
}

} // namespace

class TestCommandInboxApi : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::shared_ptr<CommandInboxApi> api;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.route("*", "/api/*", [](const RecordedRequest &) { return StandinResponse::json("{}"); });
        api = std::make_shared<CommandInboxApi>(server.baseUrl(), std::make_shared<PlatformHttpClient>());
        api->setBearerToken(QStringLiteral("tok"));
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    void snapshots_data()
    {
        QTest::addColumn<PlayerState>("state");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("nothing loaded") << PlayerState{} << QByteArray(R"({"playing":false})");

        PlayerState paused;
        paused.status = PlayStatus::paused;
        paused.episode = PodcastEpisode{};
        paused.episode->title = QStringLiteral("Episode 7");
        paused.streamTitle = QString();
        QTest::newRow("paused episode, empty title")
            << paused << QByteArray(R"({"playing":false,"kind":"podcast","stationName":"Episode 7"})");

        PlayerState live;
        live.status = PlayStatus::playing;
        live.station = station(QStringLiteral("st-1"), QStringLiteral("Loop FM"));
        live.streamTitle = QStringLiteral("Song - Artist");
        QTest::newRow("playing station")
            << live
            << QByteArray(R"({"playing":true,"kind":"radio","stationuuid":"st-1","stationName":"Loop FM","title":"Song - Artist"})");

        PlayerState recording;
        recording.status = PlayStatus::loading;
        recording.recording = Recording{};
        recording.recording->stationName = QStringLiteral("Recorded FM");
        QTest::newRow("recording by its display title")
            << recording << QByteArray(R"({"playing":false,"kind":"recording","stationName":"Recorded FM"})");
    }
    void snapshots()
    {
        QFETCH(PlayerState, state);
        QFETCH(QByteArray, json);
        QCOMPARE(playbackSnapshot(state).toJson(), json);
    }

    void pollBodyNamesTheAppVersionOnlyOnceKnown_data()
    {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<QByteArray>("body");
        const QByteArray head = R"({"device_id":"0e3c53b4-7a3b-4c1e-9a51-1f1f0c0d0e0f","name":"Linux","platform":"linux",)";
        QTest::newRow("unknown") << std::optional<QString>() << head + R"("state":{"playing":false},"wait":25})";
        QTest::newRow("known") << std::optional<QString>(QStringLiteral("2.4.0"))
                               << head + R"("app_version":"2.4.0","state":{"playing":false},"wait":25})";
    }
    void pollBodyNamesTheAppVersionOnlyOnceKnown()
    {
        QFETCH(std::optional<QString>, version);
        QFETCH(QByteArray, body);
        await(api->poll(report(version)));
        const auto sent = server.requestsTo("/api/inbox/poll");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].body, body);
        QCOMPARE(sent[0].header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
        QCOMPARE(sent[0].header("Content-Type").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(sent[0].header("Accept").value_or(QByteArray()), QByteArray("application/json"));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("consent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("revision");
        QTest::addColumn<QStringList>("commands"); // "id kind source payload"
        QTest::newRow("empty object") << QByteArray("{}") << "unset" << "Linux" << qint64(0) << QStringList();
        QTest::newRow("nulls count as missing")
            << QByteArray(R"({"device":null,"commands":null,"alarmsRevision":null})") << "unset" << "Linux" << qint64(0)
            << QStringList();
        QTest::newRow("device and a real revision")
            << QByteArray(R"({"device":{"remoteControl":"allowed","name":"Study"},"alarmsRevision":1700000000123.9})")
            << "allowed" << "Study" << qint64(1700000000123) << QStringList();
        QTest::newRow("undecided text kept as sent")
            << QByteArray(R"({"device":{"remoteControl":"maybe"}})") << "maybe" << "Linux" << qint64(0) << QStringList();
        QTest::newRow("command defaults")
            << QByteArray(R"({"commands":[{"id":"c1","kind":"stop"},{"id":"c2","kind":"set_volume","payload":{"level":0.5},"source":"mcp"}]})")
            << "unset" << "Linux" << qint64(0)
            << QStringList{QStringLiteral("c1 stop api {}"), QStringLiteral(R"(c2 set_volume mcp {"level":0.5})")};
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, consent);
        QFETCH(QString, name);
        QFETCH(qint64, revision);
        QFETCH(QStringList, commands);
        server.script("POST", "/api/inbox/poll", StandinResponse::json(answer));
        const PollResult result = await(api->poll(report(std::nullopt)));
        QCOMPARE(result.remoteControl, consent);
        QCOMPARE(result.name, name);
        QCOMPARE(result.alarmsRevision, revision);
        QStringList got;
        for (const InboxCommand &c : result.commands)
            got << c.id + u' ' + c.kind + u' ' + c.source + u' ' +
                       QString::fromUtf8(QJsonDocument(c.payload).toJson(QJsonDocument::Compact));
        QCOMPARE(got, commands);
    }

    void malformedAnswersFailTheWholePoll_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // a prefix of the error's text
        QTest::newRow("server error") << QByteArray("{}") << 500 << "Exception: HTTP 500";
        QTest::newRow("not JSON") << QByteArray("{\"commands\":[") << 200 << "FormatException";
        QTest::newRow("an array") << QByteArray("[]") << 200 << "FormatException";
        QTest::newRow("device not an object") << QByteArray(R"({"device":"me"})") << 200 << "FormatException";
        QTest::newRow("consent not text") << QByteArray(R"({"device":{"remoteControl":true}})") << 200 << "FormatException";
        QTest::newRow("commands not an array") << QByteArray(R"({"commands":{}})") << 200 << "FormatException";
        QTest::newRow("command not an object") << QByteArray(R"({"commands":["stop"]})") << 200 << "FormatException";
        QTest::newRow("command without id") << QByteArray(R"({"commands":[{"kind":"stop"},{"id":"ok","kind":"stop"}]})") << 200
                                            << "FormatException";
        QTest::newRow("payload not an object")
            << QByteArray(R"({"commands":[{"id":"c","kind":"play","payload":[]}]})") << 200 << "FormatException";
        QTest::newRow("revision as text") << QByteArray(R"({"alarmsRevision":"17"})") << 200 << "FormatException";
    }
    void malformedAnswersFailTheWholePoll()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, error);
        server.script("POST", "/api/inbox/poll", StandinResponse::json(answer, status));
        const QString failure = failureOf(api->poll(report(std::nullopt)));
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
    }

    void stationNameComesFromAStationItemOnly_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("name"); // empty: none
        QTest::newRow("station") << QByteArray(R"({"item":{"type":"radio","station":{"name":"Jazz"}}})") << "Jazz";
        QTest::newRow("episode") << QByteArray(R"({"item":{"type":"podcast","episode":{"title":"E"}}})") << "";
        QTest::newRow("station without name") << QByteArray(R"({"item":{"station":{}}})") << "";
        QTest::newRow("station not an object") << QByteArray(R"({"item":{"station":"Jazz"}})") << "";
        QTest::newRow("no item") << QByteArray("{}") << "";
    }
    void stationNameComesFromAStationItemOnly()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, name);
        InboxCommand c;
        c.kind = QStringLiteral("play");
        c.payload = QJsonDocument::fromJson(payload).object();
        QCOMPARE(c.stationName().value_or(QString()), name);
    }

    void ackBodiesAndPaths_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ok without error") << "cmd-1" << std::optional<QString>() << QByteArray("/api/inbox/cmd-1/ack")
                                          << QByteArray(R"({"device_id":"dev","ok":true})");
        QTest::newRow("refused with error")
            << "cmd-2" << std::optional<QString>(QStringLiteral("no")) << QByteArray("/api/inbox/cmd-2/ack")
            << QByteArray(R"({"device_id":"dev","ok":false,"error":"no"})");
        QTest::newRow("an id that would leave its segment")
            << "../devices/x?y" << std::optional<QString>() << QByteArray("/api/inbox/..%2Fdevices%2Fx%3Fy/ack")
            << QByteArray(R"({"device_id":"dev","ok":true})");
    }
    void ackBodiesAndPaths()
    {
        QFETCH(QString, id);
        QFETCH(std::optional<QString>, error);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        await(api->ack(id, QStringLiteral("dev"), !error, error));
        const auto sent = server.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].path, path);
        QVERIFY(!sent[0].hasQuery);
        QCOMPARE(sent[0].body, body);
    }

    // Only a refusal that retrying cannot change is final; the service drops those instead of replaying.
    void ackFailuresSayWhetherToRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("final");
        QTest::newRow("404") << 404 << true;
        QTest::newRow("409") << 409 << true;
        QTest::newRow("400") << 400 << true;
        QTest::newRow("401: the token may come back") << 401 << false;
        QTest::newRow("429") << 429 << false;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("503") << 503 << false;
    }
    void ackFailuresSayWhetherToRetry()
    {
        QFETCH(int, status);
        QFETCH(bool, final);
        server.script("POST", "/api/inbox/c/ack", StandinResponse::json("{}", status));
        bool rejected = false;
        QString text;
        try {
            await(api->ack(QStringLiteral("c"), QStringLiteral("dev"), true, std::nullopt));
        } catch (const InboxAckRejected &e) {
            rejected = true;
            text = e.text();
        } catch (const ApiException &e) {
            text = e.text();
        }
        QCOMPARE(rejected, final);
        QCOMPARE(text, QStringLiteral("Exception: HTTP %1").arg(status));
    }

    void anIdNoPathCanCarryIsRejectedWithoutARequest()
    {
        for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            bool rejected = false;
            try {
                await(api->ack(id, QStringLiteral("dev"), true, std::nullopt));
            } catch (const InboxAckRejected &) {
                rejected = true;
            }
            QVERIFY2(rejected, qPrintable(id));
        }
        QVERIFY(server.requests().isEmpty());
    }

    void deviceUpdatesSendOnlyWhatIsGiven_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("consent");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("consent only") << std::optional<QString>() << std::optional<QString>(QStringLiteral("allowed"))
                                      << QByteArray(R"({"remote_control":"allowed"})");
        QTest::newRow("name only") << std::optional<QString>(QStringLiteral("Study")) << std::optional<QString>()
                                   << QByteArray(R"({"name":"Study"})");
    }
    void deviceUpdatesSendOnlyWhatIsGiven()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, consent);
        QFETCH(QByteArray, body);
        await(api->updateDevice(QStringLiteral("0e3c53b4-7a3b-4c1e-9a51-1f1f0c0d0e0f"), name, consent));
        const auto sent = server.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("PATCH"));
        QCOMPARE(sent[0].path, QByteArray("/api/devices/0e3c53b4-7a3b-4c1e-9a51-1f1f0c0d0e0f"));
        QCOMPARE(sent[0].body, body);
        server.script("PATCH", "/api/devices/*", StandinResponse::json("{}", 409));
        QCOMPARE(failureOf(api->updateDevice(QStringLiteral("d"), name, consent)), QStringLiteral("Exception: HTTP 409"));
    }
};

QTEST_GUILESS_MAIN(TestCommandInboxApi)
#include "tst_command_inbox_api.moc"
