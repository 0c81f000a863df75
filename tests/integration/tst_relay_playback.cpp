// Signed-in live playback through the product's relays, played by the stand-in: the HLS relay (ffmpeg
// segments of a real Icecast stream) with its keepalive, now-playing poll and stall watch, the stream
// relay when the HLS relay fails, and the prefetch of neighbours. Long timers run on a manual clock.
#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "StandinRelay.h"
#include "StandinServer.h"
#include "TestAwait.h"
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "quillon/providers/Quillon.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

QJsonObject bodyOf(const RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

int countTo(const StandinServer &server, const QByteArray &method, const QByteArray &pathStart)
{
    int n = 0;
    for (const RecordedRequest &r : server.requests())
        n += r.method == method && r.path.startsWith(pathStart);
    return n;
}

} // namespace

class TestRelayPlayback : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    std::optional<StandinRelay> relay;

    QString live() const { return icecast.mountUrl(QStringLiteral("/live")).toString(); }

    // Advances the manual clock in steps, letting each tick's requests finish.
    static void advanceInSteps(Harness &h, qint64 total, qint64 step)
    {
        for (qint64 done = 0; done < total; done += step) {
            h.manual().advance(std::min(step, total - done));
            QTest::qWait(150);
        }
    }

    // Manual time may not outrun the relay's real segments by more than the stall limit: advance in
    // 15 s steps and give ffmpeg time for a new segment after each.
    static void advanceWhilePlaying(Harness &h, qint64 total)
    {
        for (qint64 done = 0; done < total; done += 15'000) {
            h.manual().advance(std::min<qint64>(15'000, total - done));
            QTest::qWait(2500);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("Relay Song - Loopback")));
        QVERIFY(server.start());
        relay = installRelayRoutes(server);
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    void playsThroughTheHlsRelay()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        h.audio->playStation(station(QStringLiteral("hls-1"), QStringLiteral("Relay FM"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, 30000);
        QVERIFY(h.state().liveSeekable);

        const auto starts = server.requestsTo("/api/radio/hls/start");
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].header("Authorization").value_or(QByteArray()), QByteArray("Bearer access-token-1"));
        QCOMPARE(bodyOf(starts[0]).value(u"url").toString(), live());
        const QString key = StandinRelay::keyFor(live());
        const QByteArray base = "/api/radio/hls/" + key.toUtf8();

        // The relay's now-playing document is polled at once, without a token and with "t" only.
        relay->setNowPlaying(key, "{\"source\":\"icy\",\"title\":\"From - The Relay\"}");
        QTRY_VERIFY(server.requestsTo(base + "/now-playing").size() >= 1);
        const RecordedRequest poll = server.requestsTo(base + "/now-playing").first();
        QVERIFY(!poll.header("Authorization"));
        QCOMPARE(poll.queryItems().size(), 1);
        QCOMPARE(poll.queryItems().first().first, QStringLiteral("t"));

        advanceWhilePlaying(h, 15'000);
        QTRY_COMPARE(h.state().streamTitle.value_or(QString()), QStringLiteral("From - The Relay"));
        QCOMPARE(server.requestsTo(base + "/now-playing").last().queryValue(QStringLiteral("t")).value_or(QString()),
                 QString::number(h.clock->now().toMSecsSinceEpoch()));

        // An empty title leaves the title alone; "source": "none" ends the poll.
        relay->setNowPlaying(key, "{\"source\":\"icy\",\"title\":\"\"}");
        advanceWhilePlaying(h, 15'000);
        QCOMPARE(h.state().streamTitle.value_or(QString()), QStringLiteral("From - The Relay"));
        relay->setNowPlaying(key, "{\"source\":\"none\"}");
        advanceWhilePlaying(h, 15'000);
        const auto polls = server.requestsTo(base + "/now-playing").size();
        advanceWhilePlaying(h, 45'000);
        QCOMPARE(server.requestsTo(base + "/now-playing").size(), polls);

        // A keepalive every 60 s while the session is open (90 s have passed).
        QTRY_COMPARE(server.requestsTo(base + "/keepalive").size(), 1);
        QCOMPARE(server.requestsTo(base + "/keepalive").first().header("Authorization").value_or(QByteArray()),
                 QByteArray("Bearer access-token-1"));
        QCOMPARE(h.state().status, PlayStatus::playing);

        await(h.audio->stop());
        const auto keepalives = server.requestsTo(base + "/keepalive").size();
        h.manual().advance(120'000);
        QTest::qWait(200);
        QCOMPARE(server.requestsTo(base + "/keepalive").size(), keepalives);
        // The stop wrote the record as not playing.
        const auto records = server.requestsTo("/api/podcasts/now-playing");
        QVERIFY(!records.isEmpty());
        QCOMPARE(records.last().method, QByteArray("PUT"));
        QCOMPARE(bodyOf(records.last()).value(u"is_playing"), QJsonValue(false));
    }

    // Answers of the now-playing poll are taken in the order they were asked: a slow first answer that
    // lands after the next one does not bring its older title back.
    void aSlowNowPlayingAnswerDoesNotWinOverANewerOne()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        const QString key = StandinRelay::keyFor(live());
        const QByteArray path = "/api/radio/hls/" + key.toUtf8() + "/now-playing";
        StandinResponse slow = StandinResponse::json("{\"source\":\"icy\",\"title\":\"Older - Title\"}");
        slow.delay = 3000ms;
        server.script("GET", path, slow);
        relay->setNowPlaying(key, "{\"source\":\"icy\",\"title\":\"Newer - Title\"}");
        h.audio->playStation(station(QStringLiteral("np-order"), QStringLiteral("Order FM"), live()));
        QTRY_VERIFY_WITH_TIMEOUT(server.requestsTo(path).size() >= 1, 30000);
        h.manual().advance(15'000);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("Newer - Title"), 10000);
        QTest::qWait(3500); // the first answer has come in by now
        QCOMPARE(h.state().streamTitle.value_or(QString()), QStringLiteral("Newer - Title"));
        await(h.audio->stop());
    }

    void aTokenAboutToExpireIsRefreshedFirst()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn(30);
        h.refreshedToken = QStringLiteral("access-token-2");
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("relay busy", 503));
        h.audio->playStation(station(QStringLiteral("tok"), QStringLiteral("Token FM"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        QCOMPARE(h.refreshes, 1);
        QCOMPARE(server.requestsTo("/api/radio/hls/start").first().header("Authorization").value_or(QByteArray()),
                 QByteArray("Bearer access-token-2"));
        await(h.audio->stop());
    }

    // The HLS relay fails and the station is plain http: the stream relay carries it, kept alive every
    // 60 s and reopened with a fresh URL (same sid) after 3000 s.
    void fallsBackToTheStreamRelay()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn(4 * 3600);
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("upstream refused", 503));
        h.audio->playStation(station(QStringLiteral("rel"), QStringLiteral("Relay Two"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        QVERIFY(!h.state().liveSeekable);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("Relay Song - Loopback"), 5000);

        const auto opened = server.requestsTo("/api/radio/relay");
        QCOMPARE(opened.size(), 1);
        const auto items = opened[0].queryItems();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0], std::make_pair(QStringLiteral("url"), live()));
        QCOMPARE(items[1], std::make_pair(QStringLiteral("session"), QStringLiteral("access-token-1")));
        QCOMPARE(items[2].first, QStringLiteral("sid"));
        const QString sid = items[2].second;
        QCOMPARE(QUuid::fromString(sid).version(), QUuid::Random);

        h.manual().advance(60'000);
        QTRY_COMPARE(server.requestsTo("/api/radio/relay/keepalive").size(), 1);
        QCOMPARE(bodyOf(server.requestsTo("/api/radio/relay/keepalive").first()).value(u"sid").toString(), sid);

        h.token = QStringLiteral("access-token-3"); // refreshed meanwhile
        h.manual().advance(3000'000 - 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("/api/radio/relay").size(), 2, PlayTimeoutMs);
        const RecordedRequest reopened = server.requestsTo("/api/radio/relay").last();
        QCOMPARE(reopened.queryValue(QStringLiteral("sid")).value_or(QString()), sid);
        QCOMPARE(reopened.queryValue(QStringLiteral("session")).value_or(QString()), QStringLiteral("access-token-3"));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        await(h.audio->stop());
    }

    // The relay's playlist stops moving (ffmpeg stalls) or disappears: the watch replays the station.
    void theStallWatchRecovers_data()
    {
        QTest::addColumn<bool>("gone");
        QTest::newRow("newest segment unchanged for more than 38 s") << false;
        QTest::newRow("playlist gone") << true;
    }
    void theStallWatchRecovers()
    {
        QFETCH(bool, gone);
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        h.audio->playStation(station(QStringLiteral("stall"), QStringLiteral("Stall FM"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, 30000);
        const QString key = StandinRelay::keyFor(live());
        QVERIFY(gone ? relay->dropSession(key) : relay->freezeSession(key));

        // Ticks every 8 s: two misses in a row for a gone playlist; a frozen one first records its
        // newest line, then waits out 38 s.
        advanceInSteps(h, gone ? 16'000 : 40'000, 8'000);
        if (!gone) {
            QCOMPARE(server.requestsTo("/api/radio/hls/start").size(), 1);
            advanceInSteps(h, 8'000, 8'000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::loading, 5000);
        // The first replay of the back-off comes 2 s after the watch gave up; a loaded machine may let the
        // watch see it one tick later, so time goes on in small steps until the replay asks the relay.
        for (int step = 0; step < 6 && server.requestsTo("/api/radio/hls/start").size() < 2; ++step) {
            h.manual().advance(2'000);
            QTest::qWait(300);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("/api/radio/hls/start").size(), 2, PlayTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, 30000);
        QVERIFY(!h.state().errorNotice);
        await(h.audio->stop());
    }

    // The app's own wiring: the account's token reaches the relay through the authenticated client.
    void theContainerPlaysWithTheAccountsToken()
    {
        QTemporaryDir dir;
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
        o.audioOutput = QStringLiteral("null");
        Container container(std::move(o));
        AudioNotifier &audio = container.audioPlayer();
        QVERIFY(!audio.wouldUseRelay());
        container.quillon().store().setOidcTokens(QStringLiteral("container-token"),
                                                  QDateTime::currentDateTimeUtc().addSecs(3600), std::nullopt);
        QVERIFY(audio.wouldUseRelay());
        audio.playStation(station(QStringLiteral("wired"), QStringLiteral("Wired FM"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(audio.state().status, PlayStatus::playing, 30000);
        QCOMPARE(server.requestsTo("/api/radio/hls/start").first().header("Authorization").value_or(QByteArray()),
                 QByteArray("Bearer container-token"));
        QTRY_COMPARE(server.requestsTo("/api/radio/station/wired/click").size(), 1);
        await(audio.stop());
    }

    void prefetchesTheNeighboursOfTheList_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one station") << 1 << 0 << QStringList();
        QTest::newRow("two stations") << 2 << 0 << QStringList{QStringLiteral("n1")};
        QTest::newRow("middle of three") << 3 << 1 << QStringList{QStringLiteral("n2"), QStringLiteral("n0")};
        QTest::newRow("first of three wraps") << 3 << 0 << QStringList{QStringLiteral("n1"), QStringLiteral("n2")};
    }
    void prefetchesTheNeighboursOfTheList()
    {
        QFETCH(int, size);
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        QList<RadioStation> list;
        for (int i = 0; i < size; ++i) {
            const QString id = QStringLiteral("n%1").arg(i);
            list << station(id, id, i == index ? live() : QStringLiteral("http://127.0.0.1:9/%1").arg(id));
        }
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no", 503));
        auto pending = h.audio->play(list[index], list);
        await(std::move(pending));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        if (expected.isEmpty())
            QTest::qWait(300);
        else
            QTRY_COMPARE(server.requestsTo("/api/radio/hls/prefetch").size(), 1);
        const auto prefetches = server.requestsTo("/api/radio/hls/prefetch");
        if (expected.isEmpty()) {
            QCOMPARE(prefetches.size(), 0);
        } else {
            QCOMPARE(prefetches.size(), 1);
            QStringList urls;
            for (const QJsonValue &u : bodyOf(prefetches[0]).value(u"urls").toArray())
                urls << u.toString().section(u'/', -1);
            QCOMPARE(urls, expected);
        }
        await(h.audio->stop());
    }
};

QTEST_GUILESS_MAIN(TestRelayPlayback)
#include "tst_relay_playback.moc"
