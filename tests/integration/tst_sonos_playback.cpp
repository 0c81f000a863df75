// Playback on a speaker: the playback holder casting a real Icecast station through the stand-in's HLS
// relay to the speaker fake, which fetches what it is handed. The cushion, the live window, pause and
// resume, adoption of an earlier cast, the position poll of on-demand items, the fallback to this device
// and moves between outputs. Timers run on a manual clock; the relay's segments come in real time.
#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "SpeakerFake.h"
#include "StandinMedia.h"
#include "StandinRelay.h"
#include "StandinServer.h"
#include "TestAwait.h"
#include "providers/playback/SonosNotifier.h"
#include "sonos/SonosSpeaker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

QJsonObject bodyOf(const RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

// A relay playlist; `first` is the sequence number of its oldest segment, so a sliding window of the
// same length still reads as a relay that moves on.
QByteArray playlistOf(int segments, double seconds, int first = 0)
{
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:" +
                     QByteArray::number(first) + "\n";
    for (int i = first; i < first + segments; ++i)
        out += "#EXTINF:" + QByteArray::number(seconds, 'f', 1) + ",\nseg" + QByteArray::number(i) + ".ts\n";
    return out;
}

PodcastEpisode episode(const QString &id)
{
    PodcastEpisode e;
    e.episodeId = id;
    e.title = QStringLiteral("Episode ") + id;
    e.audioUrl = QStringLiteral("http://127.0.0.1:9/episodes/") + id + QStringLiteral(".mp3");
    return e;
}

Podcast show()
{
    Podcast p;
    p.showId = QStringLiteral("show-1");
    p.title = QStringLiteral("The Show");
    return p;
}

} // namespace

class TestSonosPlayback : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    std::optional<StandinRelay> relay;
    SpeakerFake speakers;
    std::unique_ptr<SonosNotifier> sonos;

    QString live() const { return icecast.mountUrl(QStringLiteral("/live")).toString(); }
    QString key() const { return StandinRelay::keyFor(live()); }
    // A second station: another stream, so another relay key.
    QString other() const { return icecast.mountUrl(QStringLiteral("/other")).toString(); }
    QString otherKey() const { return StandinRelay::keyFor(other()); }

    // Kitchen (0) and Lounge (1) each stand alone; Patio (2) plays in Kitchen's group.
    OutputTarget target(int index) const
    {
        for (const OutputTarget &t : sonos->state().speakers)
            if (t.id == speakers.address(index))
                return t;
        return OutputTarget::local();
    }
    void select(int index) { sonos->selectTarget(target(index)); }

    // Manual time in small steps, each followed by a real pause for the requests it set off.
    static void advance(Harness &h, qint64 total, qint64 step = 1000, int realMs = 60)
    {
        for (qint64 done = 0; done < total; done += step) {
            h.manual().advance(std::min(step, total - done));
            QTest::qWait(realMs);
        }
    }

    // Manual time in small steps until `done` holds: a wait armed after a reply that is still on its way
    // is not skipped by a step that came too early.
    static bool advanceUntil(Harness &h, const std::function<bool()> &done, qint64 step = 100, int limitMs = 8000)
    {
        QElapsedTimer real;
        real.start();
        while (!done()) {
            if (real.elapsed() > limitMs)
                return false;
            h.manual().advance(step);
            QTest::qWait(20);
        }
        return true;
    }

    // Until the holder casts: 2 s cushion polls on the manual clock while ffmpeg cuts real segments.
    static bool advanceUntilPlaying(Harness &h, qint64 limitMs)
    {
        for (qint64 done = 0; done <= limitMs; done += 2000) {
            if (h.state().status == PlayStatus::playing)
                return true;
            h.manual().advance(2000);
            QTest::qWait(1000);
        }
        return h.state().status == PlayStatus::playing;
    }

    QList<SpeakerRequest> to(int index, const QString &action) const
    {
        QList<SpeakerRequest> out;
        for (const SpeakerRequest &r : speakers.requests(action))
            if (r.speaker == index)
                out << r;
        return out;
    }

    QList<RecordedRequest> castRecords() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requestsTo("/api/radio/hls/casts"))
            if (r.method == "PUT")
                out << r;
        return out;
    }

    static QString castUri(const SpeakerRequest &r) { return r.argument(QStringLiteral("CurrentURI")).value_or(QString()); }

    std::unique_ptr<Harness> harness(bool signedIn = true)
    {
        auto h = std::make_unique<Harness>(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()),
                                           std::function<void(Preferences &)>{}, sonos.get());
        if (signedIn)
            h->signIn(24 * 3600);
        return h;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/other")), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        relay = installRelayRoutes(server);
        installMediaRoutes(server);
        QVERIFY(speakers.start(3));
        speakers.setZoneGroupState(speakers.household({{{0, QStringLiteral("Kitchen")}, {2, QStringLiteral("Patio")}},
                                                        {{1, QStringLiteral("Lounge")}}}));
    }

    void init()
    {
        server.clearRequests();
        server.clearScripts();
        speakers.clearRequests();
        speakers.clearScripts();
        for (int i = 0; i < 3; ++i) {
            FakeSpeakerState s;
            s.volume = 30 + i;
            speakers.setState(i, s);
        }
        for (const QString &k : {key(), otherKey()}) {
            relay->setPlaylist(k, {});
            relay->setNowPlaying(k, {});
        }
        const QList<QString> ips{speakers.address(0), speakers.address(1), speakers.address(2)};
        SonosSearch search;
        search.discover = [ips]() -> QCoro::Task<std::optional<sonos::SpeakerSet>> {
            sonos::SpeakerSet set;
            for (const QString &ip : ips)
                set.append(&sonos::SonosSpeaker::forIp(ip));
            co_return set;
        };
        search.scan = [](int, double) -> QCoro::Task<std::optional<sonos::SpeakerSet>> { co_return std::nullopt; };
        sonos = std::make_unique<SonosNotifier>(search);
    }

    void cleanup() { sonos.reset(); }

    // Four segments in the relay's playlist, then the cast: to the group's coordinator, at the live point,
    // with the speaker's own volume, a record under its uid, and the window polled every 8 s.
    void castsAfterFourSegmentsToTheCoordinator()
    {
        relay->dropSession(key()); // a fresh relay, whose playlist grows from its first segment
        await(sonos->discoverSpeakers());
        select(2); // Patio: its group's coordinator is Kitchen
        auto h = harness();
        h->audio->playStation(station(QStringLiteral("st-1"), QStringLiteral("Relay FM"), live()));
        QVERIFY(advanceUntilPlaying(*h, 30'000));

        const auto casts = to(0, QStringLiteral("SetAVTransportURI"));
        QCOMPARE(casts.size(), 1);
        QCOMPARE(castUri(casts[0]), QStringLiteral("hls-radio://") + server.baseUrl() + QStringLiteral("/api/radio/hls/") +
                                        key() + QStringLiteral("/at?back=0"));
        QVERIFY(to(2, QStringLiteral("SetAVTransportURI")).isEmpty());
        QCOMPARE(to(2, QStringLiteral("GetVolume")).size(), 1); // the volume is the chosen speaker's own
        QCOMPARE(h->state().volume, 0.32);
        QCOMPARE(h->state().sonosDvrActive, true);
        QCOMPARE(h->state().sonosDvrBackSec, 18);
        QCOMPARE(h->state().sonosDvrWindowSec, 18);
        QVERIFY(!h->state().liveSeekable);

        // The speaker fetched its cast from the relay, and the holder had waited for four segments.
        QTRY_VERIFY(!speakers.fetches().isEmpty());
        const SpeakerFetch fetch = speakers.fetches().last();
        QCOMPARE(fetch.speaker, 0);
        QCOMPARE(fetch.status, 200);
        QVERIFY2(fetch.body.count("#EXTINF:") >= 4, fetch.body.constData());

        QTRY_COMPARE(castRecords().size(), 1);
        const QJsonObject record = bodyOf(castRecords().first());
        QCOMPARE(record.value(u"sink_id").toString(), SpeakerFake::uuid(2));
        QCOMPARE(record.value(u"sink_name").toString(), QStringLiteral("Patio"));
        QCOMPARE(record.value(u"station_key").toString(), key());

        // The window follows the relay's playlist length.
        relay->setPlaylist(key(), playlistOf(100, 6.0));
        advance(*h, 8000, 4000, 300);
        QTRY_COMPARE(h->state().sonosDvrWindowSec, 600);

        await(h->audio->stop());
        QCOMPARE(h->state().status, PlayStatus::stopped);
        QVERIFY(!to(0, QStringLiteral("Stop")).isEmpty());
        QTRY_COMPARE(server.requestsTo("/api/radio/hls/casts/" + SpeakerFake::uuid(2).toUtf8()).size(), 1);
    }

    // A playlist that never reaches four segments holds the start for 45 s, then the cast goes out anyway.
    void castsAnywayAfterFortyFiveSeconds()
    {
        await(sonos->discoverSpeakers());
        select(1);
        relay->setPlaylist(key(), playlistOf(2, 2.0));
        auto h = harness();
        h->audio->playStation(station(QStringLiteral("st-2"), QStringLiteral("Thin FM"), live()));
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsTo("/api/radio/hls/" + key().toUtf8() + "/index.m3u8").isEmpty(), 30000);
        // The window slides on (the stall watch sees a live relay) but never holds four segments. Each
        // step waits for the poll it set off, so a slow run does not skip one.
        const QByteArray playlist = "/api/radio/hls/" + key().toUtf8() + "/index.m3u8";
        const QDateTime started = h->clock->now();
        for (int step = 1; h->clock->now() < started.addSecs(42); ++step) {
            relay->setPlaylist(key(), playlistOf(2, 2.0, step));
            const auto asked = server.requestsTo(playlist).size();
            QVERIFY(advanceUntil(*h, [&] { return server.requestsTo(playlist).size() > asked; }, 200));
        }
        QCOMPARE(h->state().status, PlayStatus::loading);
        QVERIFY(to(1, QStringLiteral("SetAVTransportURI")).isEmpty());
        // Past the deadline the cast goes out; the clock then stands still so that its own time limit
        // is not spent by the test.
        QVERIFY(advanceUntil(*h, [&] { return !to(1, QStringLiteral("SetAVTransportURI")).isEmpty(); }, 500));
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QCOMPARE(to(1, QStringLiteral("SetAVTransportURI")).size(), 1);
        await(h->audio->stop());
    }

    // A live pause stops the speaker and lets the delay grow; the resume casts at the grown delay.
    void pauseThenResumeCastsBehindLive()
    {
        await(sonos->discoverSpeakers());
        select(1);
        relay->setPlaylist(key(), playlistOf(100, 6.0));
        auto h = harness();
        h->audio->playStation(station(QStringLiteral("st-3"), QStringLiteral("Pause FM"), live()));
        QVERIFY(advanceUntilPlaying(*h, 20'000));
        advance(*h, 8000, 4000, 300);
        QTRY_COMPARE(h->state().sonosDvrWindowSec, 600);

        await(h->audio->pause());
        QCOMPARE(h->state().status, PlayStatus::paused);
        QCOMPARE(to(1, QStringLiteral("Stop")).size(), 1);
        QVERIFY(to(1, QStringLiteral("Pause")).isEmpty());
        advance(*h, 45'000, 1000, 5);
        QCOMPARE(h->state().sonosDvrBackSec, 63);

        await(h->audio->resume());
        QCOMPARE(h->state().status, PlayStatus::playing);
        QCOMPARE(h->state().sonosDvrBackSec, 63);
        const auto casts = to(1, QStringLiteral("SetAVTransportURI"));
        QCOMPARE(casts.size(), 2);
        QVERIFY2(castUri(casts.last()).endsWith(QStringLiteral("/at?back=45")), qPrintable(castUri(casts.last())));
        // Re-casting the same station on the same speaker writes no second record.
        QTest::qWait(200);
        QCOMPARE(castRecords().size(), 1);

        // A seek inside the window casts at the chosen delay, clamped to 18..window.
        await(h->audio->sonosDvrSeek(10));
        QVERIFY(castUri(to(1, QStringLiteral("SetAVTransportURI")).last()).endsWith(QStringLiteral("back=18")));
        await(h->audio->sonosDvrSeek(10'000));
        QVERIFY(castUri(to(1, QStringLiteral("SetAVTransportURI")).last()).endsWith(QStringLiteral("back=600")));
        QCOMPARE(h->state().sonosDvrBackSec, 600);

        // Paused longer than the window allows: the resume starts again at live.
        await(h->audio->pause());
        advance(*h, 30'000, 5000, 5);
        const auto startsBefore = server.requestsTo("/api/radio/hls/start").size();
        await(h->audio->resume());
        QCOMPARE(server.requestsTo("/api/radio/hls/start").size(), startsBefore + 1);
        await(h->audio->stop());
    }

    // Moving a station to another speaker moves its record on the server too; a failed record write is
    // tried again on the next start instead of being taken as written.
    void castRecordsFollowTheSpeaker()
    {
        await(sonos->discoverSpeakers());
        select(1);
        relay->setPlaylist(key(), playlistOf(10, 2.0));
        server.script("PUT", "/api/radio/hls/casts", StandinResponse::text("busy", 503));
        auto h = harness();
        const RadioStation s = station(QStringLiteral("st-4"), QStringLiteral("Move FM"), live());
        h->audio->playStation(s);
        QVERIFY(advanceUntilPlaying(*h, 20'000));
        QTRY_COMPARE(castRecords().size(), 1);

        await(h->audio->sonosDvrSeek(30)); // a re-cast: the failed record is written now
        QTRY_COMPARE(castRecords().size(), 2);
        QCOMPARE(bodyOf(castRecords().last()).value(u"sink_id").toString(), SpeakerFake::uuid(1));

        select(0); // the change of output replays the station on Kitchen
        QVERIFY(advanceUntilPlaying(*h, 20'000));
        QTRY_COMPARE(castRecords().size(), 3);
        QCOMPARE(bodyOf(castRecords().last()).value(u"sink_id").toString(), SpeakerFake::uuid(0));
        QTRY_COMPARE(server.requestsTo("/api/radio/hls/casts/" + SpeakerFake::uuid(1).toUtf8()).size(), 1);
        QVERIFY(!to(1, QStringLiteral("Stop")).isEmpty());
        await(h->audio->stop());
    }

    // A cast overtaken while the speaker is slow to take it records nothing: neither its key with the
    // newer station nor the newer key with its station. Only the newer cast is played and recorded.
    void anOvertakenCastRecordsNothing()
    {
        await(sonos->discoverSpeakers());
        select(1);
        relay->setPlaylist(key(), playlistOf(10, 2.0));
        relay->setPlaylist(otherKey(), playlistOf(10, 2.0));
        auto h = harness();
        constexpr std::chrono::milliseconds slow{2500};
        speakers.script(QStringLiteral("SetAVTransportURI"), SpeakerReply::late(slow), 1, 1);
        h->audio->playStation(station(QStringLiteral("st-11"), QStringLiteral("First FM"), live()));
        QTRY_VERIFY_WITH_TIMEOUT(!to(1, QStringLiteral("SetAVTransportURI")).isEmpty(), 30000);
        QElapsedTimer sent;
        sent.start();
        h->audio->playStation(station(QStringLiteral("st-12"), QStringLiteral("Second FM"), other()));
        QTRY_VERIFY_WITH_TIMEOUT(castUri(to(1, QStringLiteral("SetAVTransportURI")).last()).contains(otherKey()), 30000);
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QTRY_VERIFY(!castRecords().isEmpty());
        // The first cast's answer comes back, and whatever it would write with it.
        QTest::qWait(int(std::max<qint64>(0, slow.count() - sent.elapsed())) + 800);

        for (const RecordedRequest &r : castRecords()) {
            const QJsonObject record = bodyOf(r);
            const QString uuid = record.value(u"station").toObject().value(u"stationuuid").toString();
            QVERIFY2(record.value(u"station_key").toString() == otherKey() && uuid == QStringLiteral("st-12"),
                     r.body.constData());
        }
        QCOMPARE(to(1, QStringLiteral("Play")).size(), 1);
        QVERIFY(speakers.state(1).uri.contains(otherKey()));
        QCOMPARE(h->state().station->stationUuid, QStringLiteral("st-12"));
        await(h->audio->stop());
        QTRY_VERIFY(!server.requestsTo("/api/radio/hls/casts/" + SpeakerFake::uuid(1).toUtf8()).isEmpty());
    }

    void adoptsACastLeftOnASpeaker_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("adopted");
        QTest::addColumn<int>("back");
        QTest::newRow("playing, back=45") << "PLAYING" << "/at?back=45" << true << true << 45;
        QTest::newRow("playing, live") << "PLAYING" << "/at?back=0" << true << true << 18;
        QTest::newRow("paused") << "PAUSED_PLAYBACK" << "/at?back=0" << true << false << 0;
        QTest::newRow("stopped") << "STOPPED" << "/at?back=0" << true << false << 0;
        QTest::newRow("upper-case key") << "PLAYING" << "UPPER" << true << false << 0;
        QTest::newRow("key not recorded") << "PLAYING" << "/at?back=0" << false << false << 0;
    }

    void adoptsACastLeftOnASpeaker()
    {
        QFETCH(QString, transport);
        QFETCH(QString, path);
        QFETCH(bool, recorded);
        QFETCH(bool, adopted);
        QFETCH(int, back);
        auto h = harness();
        // What an earlier run left: a record on the server, and Lounge still on the relay.
        ProxyApi api(server.baseUrl(), std::make_shared<PlatformHttpClient>());
        const QString recordedKey = recorded ? key() : QStringLiteral("0123456789abcdef");
        await(api.putCast(h->token, SpeakerFake::uuid(1), QStringLiteral("Lounge"),
                          station(QStringLiteral("st-5"), QStringLiteral("Left FM"), live()).toJson().toQJsonObject(),
                          recordedKey));
        FakeSpeakerState left;
        left.transportState = transport;
        left.uri = path == u"UPPER" ? QStringLiteral("hls-radio://x/api/radio/hls/") + key().toUpper() + QStringLiteral("/at?back=0")
                                    : QStringLiteral("hls-radio://") + server.baseUrl() + QStringLiteral("/api/radio/hls/") + key() + path;
        left.volume = 44;
        speakers.setState(1, left);
        speakers.clearRequests();

        QCOMPARE(await(h->audio->adoptOrphanedCast()), adopted);
        QCOMPARE(sonos->state().speakers.size(), 4); // discovery ran: only this device was listed
        if (!adopted) {
            QCOMPARE(h->state().isActive(), false);
            QCOMPARE(sonos->state().activeTarget.id, QStringLiteral("local"));
            await(api.deleteCast(h->token, SpeakerFake::uuid(1)));
            return;
        }
        QCOMPARE(sonos->state().activeTarget.id, speakers.address(1));
        QCOMPARE(h->state().status, PlayStatus::playing);
        QCOMPARE(h->state().station->stationUuid, QStringLiteral("st-5"));
        QCOMPARE(h->state().takeoverNotice.value_or(QString()), QStringLiteral("Resumed control of Lounge"));
        QCOMPARE(h->state().sonosDvrBackSec, back);
        QCOMPARE(h->state().volume, 0.44);
        // Nothing was sent that would interrupt the speaker.
        QVERIFY(to(1, QStringLiteral("SetAVTransportURI")).isEmpty());
        QVERIFY(to(1, QStringLiteral("Play")).isEmpty());
        QVERIFY(to(1, QStringLiteral("Stop")).isEmpty());
        // The record is the current one; stopping removes it.
        await(h->audio->stop());
        QTRY_COMPARE(server.requestsTo("/api/radio/hls/casts/" + SpeakerFake::uuid(1).toUtf8()).size(), 1);
        QCOMPARE(castRecords().size(), 1); // only the test's own PUT
    }

    // A station tapped while the adoption reads the speaker's level wins: the adoption takes nothing
    // over, and the left cast's relay never lends its titles to the tapped station.
    void aStationTappedDuringAnAdoptionWins()
    {
        auto h = harness();
        ProxyApi api(server.baseUrl(), std::make_shared<PlatformHttpClient>());
        await(api.putCast(h->token, SpeakerFake::uuid(1), QStringLiteral("Lounge"),
                          station(QStringLiteral("st-13"), QStringLiteral("Left FM"), live()).toJson().toQJsonObject(),
                          key()));
        FakeSpeakerState left;
        left.transportState = QStringLiteral("PLAYING");
        left.uri = QStringLiteral("hls-radio://") + server.baseUrl() + QStringLiteral("/api/radio/hls/") + key() +
                   QStringLiteral("/at?back=0");
        left.volume = 44;
        speakers.setState(1, left);
        speakers.clearRequests();
        relay->setNowPlaying(key(), "{\"source\":\"icy\",\"title\":\"Left - Adopted\"}");
        relay->setNowPlaying(otherKey(), "{\"source\":\"icy\",\"title\":\"Tapped - Title\"}");
        speakers.script(QStringLiteral("GetVolume"), SpeakerReply::late(std::chrono::milliseconds(1500)), 1, 1);

        std::optional<bool> adopted;
        detach([](AudioNotifier *audio, std::optional<bool> *adopted) -> QCoro::Task<void> {
            auto pending = audio->adoptOrphanedCast();
            *adopted = co_await std::move(pending);
        }(h->audio.get(), &adopted), QStringLiteral("adoption"));
        QTRY_VERIFY_WITH_TIMEOUT(!to(1, QStringLiteral("GetVolume")).isEmpty(), 30000);
        QVERIFY2(!adopted, "the adoption ended before it read the speaker's level");
        h->audio->playStation(station(QStringLiteral("st-14"), QStringLiteral("Tapped FM"), other()));

        QTRY_VERIFY(adopted.has_value());
        QCOMPARE(*adopted, false);
        QTRY_COMPARE_WITH_TIMEOUT(h->state().status, PlayStatus::playing, PlayTimeoutMs);
        QCOMPARE(h->state().station->stationUuid, QStringLiteral("st-14"));
        QCOMPARE(sonos->state().activeTarget.id, QStringLiteral("local"));
        QTRY_COMPARE(h->state().streamTitle.value_or(QString()), QStringLiteral("Tapped - Title"));
        advance(*h, 16'000, 1000, 100); // past a now-playing poll of each relay session
        QCOMPARE(h->state().streamTitle.value_or(QString()), QStringLiteral("Tapped - Title"));
        for (const PlayerState &s : std::as_const(h->states)) {
            QVERIFY2(!s.takeoverNotice, qPrintable(s.takeoverNotice.value_or(QString())));
            QVERIFY(s.streamTitle != QStringLiteral("Left - Adopted"));
            QVERIFY(!s.station || s.station->stationUuid != QStringLiteral("st-13"));
        }
        QVERIFY(to(1, QStringLiteral("SetAVTransportURI")).isEmpty());
        QVERIFY(to(1, QStringLiteral("Stop")).isEmpty());
        await(h->audio->stop());
        await(api.deleteCast(h->token, SpeakerFake::uuid(1)));
    }

    void adoptionLooksAtNoSpeakerWithoutRecords()
    {
        auto h = harness();
        QCOMPARE(await(h->audio->adoptOrphanedCast()), false);
        QVERIFY(speakers.requests().isEmpty());
        QCOMPARE(sonos->state().speakers.size(), 1);
    }

    // A speaker that does not answer: playback moves to this device, with the notice.
    void anUnreachableSpeakerFallsBackToThisDevice()
    {
        await(sonos->discoverSpeakers());
        select(0);
        SpeakerReply gone;
        gone.drop = true;
        speakers.script(QStringLiteral("*"), gone, -1, 0);
        auto h = harness(false); // signed out: the station's own stream goes to the speaker
        h->audio->playStation(station(QStringLiteral("st-6"), QStringLiteral("Far FM"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(h->state().status, PlayStatus::playing, PlayTimeoutMs);
        QCOMPARE(sonos->state().activeTarget.id, QStringLiteral("local"));
        // The player may say it plays before the start that falls back has ended and set its notice.
        QTRY_COMPARE(h->state().errorNotice.value_or(QString()),
                     QStringLiteral("Couldn't reach Kitchen from this network — playing on this device instead."));
        QTRY_COMPARE(h->audio->player().state(), AudioEngine::State::Playing);
        await(h->audio->stop());
    }

    // A speaker slow to take a new item is waited for up to its own request limit: past 4 s on the
    // holder's clock the item still plays there, with no move to this device.
    void aSpeakerSlowToTakeTheItemStillPlaysIt_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("episode") << "episode";
        QTest::newRow("station stream") << "stream";
        QTest::newRow("relay cast") << "relay";
    }
    void aSpeakerSlowToTakeTheItemStillPlaysIt()
    {
        QFETCH(QString, item);
        await(sonos->discoverSpeakers());
        select(1);
        relay->setPlaylist(key(), playlistOf(10, 2.0));
        auto h = harness(item != u"stream"); // signed out: the station's own stream goes to the speaker
        speakers.script(QStringLiteral("SetAVTransportURI"), SpeakerReply::late(std::chrono::milliseconds(2500)), 1, 1);
        if (item == u"episode")
            h->audio->playEpisode(episode(QStringLiteral("ep-5")), show());
        else
            h->audio->playStation(station(QStringLiteral("st-9"), QStringLiteral("Slow FM"), live()));
        QTRY_VERIFY_WITH_TIMEOUT(!to(1, QStringLiteral("SetAVTransportURI")).isEmpty(), 30000);
        advance(*h, 6000, 500, 20);
        QVERIFY(to(1, QStringLiteral("Play")).isEmpty()); // the clock ran on while the answer was out

        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QCOMPARE(to(1, QStringLiteral("Play")).size(), 1);
        QCOMPARE(speakers.state(1).transportState, QStringLiteral("PLAYING"));
        QCOMPARE(sonos->state().activeTarget.id, speakers.address(1));
        QVERIFY2(!h->state().errorNotice, qPrintable(h->state().errorNotice.value_or(QString())));
        QVERIFY(h->audio->player().state() != AudioEngine::State::Playing);
        await(h->audio->stop());
    }

    // A start overtaken while the speaker is slow to take its item sends no Play for it: the speaker
    // would start the old item again after a stop, or over the newer item.
    void aStartOvertakenOnASlowSpeakerSendsNoPlay_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("stop") << "stop";
        QTest::newRow("another episode") << "episode";
        QTest::newRow("a station") << "station";
    }
    void aStartOvertakenOnASlowSpeakerSendsNoPlay()
    {
        QFETCH(QString, then);
        await(sonos->discoverSpeakers());
        select(1);
        auto h = harness(false);
        constexpr std::chrono::milliseconds slow{1500};
        speakers.script(QStringLiteral("SetAVTransportURI"), SpeakerReply::late(slow), 1, 1);
        h->audio->playEpisode(episode(QStringLiteral("ep-6")), show());
        QTRY_COMPARE(to(1, QStringLiteral("SetAVTransportURI")).size(), 1);
        QElapsedTimer sent;
        sent.start();
        QString uri; // what the speaker holds in the end
        if (then == u"stop") {
            await(h->audio->stop());
        } else if (then == u"episode") {
            h->audio->playEpisode(episode(QStringLiteral("ep-7")), show());
            uri = episode(QStringLiteral("ep-7")).audioUrl;
        } else {
            h->audio->playStation(station(QStringLiteral("st-10"), QStringLiteral("Next FM"), live()));
            uri = QStringLiteral("x-rincon-mp3radio") + live().mid(4);
        }
        // The overtaken start's answer comes back.
        QTest::qWait(int(std::max<qint64>(0, slow.count() - sent.elapsed())) + 500);

        if (then == u"stop") {
            QCOMPARE(h->state().status, PlayStatus::stopped);
            QVERIFY(to(1, QStringLiteral("Play")).isEmpty());
            QVERIFY(speakers.state(1).transportState != u"PLAYING");
            return;
        }
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QCOMPARE(to(1, QStringLiteral("Play")).size(), 1);
        QCOMPARE(speakers.state(1).uri, uri);
        QCOMPARE(speakers.state(1).transportState, QStringLiteral("PLAYING"));
        QVERIFY(!h->state().errorNotice);
        await(h->audio->stop());
    }

    // A change of output stops the old one and starts the item again on the new one, both ways.
    void aChangeOfOutputMovesPlayback()
    {
        await(sonos->discoverSpeakers());
        auto h = harness(false);
        h->audio->playStation(station(QStringLiteral("st-7"), QStringLiteral("Move FM"), live()));
        QTRY_COMPARE_WITH_TIMEOUT(h->audio->player().state(), AudioEngine::State::Playing, PlayTimeoutMs);

        select(1);
        QTRY_COMPARE(to(1, QStringLiteral("SetAVTransportURI")).size(), 1);
        QCOMPARE(castUri(to(1, QStringLiteral("SetAVTransportURI")).first()),
                 QStringLiteral("x-rincon-mp3radio") + live().mid(4));
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QVERIFY(h->audio->player().state() != AudioEngine::State::Playing);
        QCOMPARE(h->state().volume, 0.31);

        // Another source took the speaker over: resume starts the station again.
        FakeSpeakerState other = speakers.state(1);
        other.uri = QStringLiteral("x-sonos-spotify:track");
        speakers.setState(1, other);
        await(h->audio->resume());
        QTRY_COMPARE(to(1, QStringLiteral("SetAVTransportURI")).size(), 2);

        // Speaker to speaker, then back to this device.
        select(0);
        QTRY_COMPARE(to(0, QStringLiteral("SetAVTransportURI")).size(), 1);
        QTRY_VERIFY(!to(1, QStringLiteral("Stop")).isEmpty());
        sonos->selectTarget(OutputTarget::local());
        QTRY_COMPARE_WITH_TIMEOUT(h->audio->player().state(), AudioEngine::State::Playing, PlayTimeoutMs);
        QTRY_VERIFY(!to(0, QStringLiteral("Stop")).isEmpty());

        // While paused, a change of output leaves the item loaded and stopped.
        await(h->audio->pause());
        QTRY_COMPARE(h->state().status, PlayStatus::paused);
        select(1);
        QCOMPARE(h->state().status, PlayStatus::stopped);
        QVERIFY(h->state().station);
        QCOMPARE(to(1, QStringLiteral("SetAVTransportURI")).size(), 2);
        sonos->selectTarget(OutputTarget::local());
    }

    // The 1 s position poll of an episode on a speaker: positions, drift while paused, the end, and the
    // notice on the third failure in a row.
    void followsAnEpisodeOnTheSpeaker()
    {
        await(sonos->discoverSpeakers());
        select(1);
        auto h = harness();
        h->audio->playEpisode(episode(QStringLiteral("ep-1")), show());
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QCOMPARE(to(1, QStringLiteral("SetAVTransportURI")).size(), 1);
        QCOMPARE(castUri(to(1, QStringLiteral("SetAVTransportURI")).first()), episode(QStringLiteral("ep-1")).audioUrl);

        FakeSpeakerState s = speakers.state(1);
        s.relTime = QStringLiteral("0:12:30");
        s.trackDuration = QStringLiteral("0:30:00");
        speakers.setState(1, s);
        QVERIFY(advanceUntil(*h, [&] { return h->state().position.value_or(Seconds(0)).count() == 750.0; }));
        QCOMPARE(h->state().duration.value_or(Seconds(0)).count(), 1800.0);

        // Verified pause: the speaker says paused at the first check.
        bool paused = false;
        detach([](AudioNotifier *audio, bool *paused) -> QCoro::Task<void> {
            auto pending = audio->pause();
            co_await std::move(pending);
            *paused = true;
        }(h->audio.get(), &paused), QStringLiteral("pause"));
        QVERIFY(advanceUntil(*h, [&] { return paused; }));
        QCOMPARE(to(1, QStringLiteral("Pause")).size(), 1);
        QCOMPARE(h->state().status, PlayStatus::paused);

        // The speaker plays on anyway: one tick ahead is not enough, two in a row switch to playing.
        s = speakers.state(1);
        s.relTime = QStringLiteral("0:12:35");
        speakers.setState(1, s);
        QVERIFY(advanceUntil(*h, [&] { return h->state().position.value_or(Seconds(0)).count() == 755.0; }));
        QCOMPARE(h->state().status, PlayStatus::paused);
        s.relTime = QStringLiteral("0:12:40");
        speakers.setState(1, s);
        QVERIFY(advanceUntil(*h, [&] { return h->state().status == PlayStatus::playing; }));

        // Three failures in a row: one notice; a fourth raises none.
        speakers.script(QStringLiteral("GetPositionInfo"), SpeakerReply::upnpFault(701, QStringLiteral("busy")), 4, 1);
        const auto polled = speakers.requests(QStringLiteral("GetPositionInfo")).size();
        QVERIFY(advanceUntil(*h, [&] { return h->state().errorNotice.has_value(); }));
        QCOMPARE(h->state().errorNotice.value_or(QString()), QStringLiteral("Could not reach Lounge - it may still be playing."));
        QCOMPARE(speakers.requests(QStringLiteral("GetPositionInfo")).size() - polled, 3);
        h->audio->clearErrorNotice();
        const auto before = to(1, QStringLiteral("GetPositionInfo")).size();
        QVERIFY(advanceUntil(*h, [&] { return to(1, QStringLiteral("GetPositionInfo")).size() > before; }));
        QTest::qWait(300);
        QVERIFY(!h->state().errorNotice);

        // The end: position 0 and STOPPED after a position above 0. Paused at the end, saved as completed.
        s = speakers.state(1);
        s.relTime = QStringLiteral("0:00:00");
        s.transportState = QStringLiteral("STOPPED");
        speakers.setState(1, s);
        QVERIFY(advanceUntil(*h, [&] { return h->state().status == PlayStatus::paused; }));
        QCOMPARE(h->state().position.value_or(Seconds(0)).count(), 1800.0);
        // Among the 15 s saves of the episode, one marks it completed.
        const auto savedCompleted = [&] {
            for (const RecordedRequest &r : server.requestsTo("/api/podcasts/episodes/ep-1/position"))
                if (r.method == "PUT" && bodyOf(r).value(u"completed") == QJsonValue(true))
                    return true;
            return false;
        };
        QTRY_VERIFY(savedCompleted());
        // The poll has ended.
        const auto polls = to(1, QStringLiteral("GetPositionInfo")).size();
        advance(*h, 3000, 1000, 100);
        QCOMPARE(to(1, QStringLiteral("GetPositionInfo")).size(), polls);
    }

    // A station started on the speaker ends the position poll of the episode before it.
    void aStationEndsThePositionPoll()
    {
        await(sonos->discoverSpeakers());
        select(1);
        auto h = harness(false);
        h->audio->playEpisode(episode(QStringLiteral("ep-4")), show());
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QVERIFY(advanceUntil(*h, [&] { return !to(1, QStringLiteral("GetPositionInfo")).isEmpty(); }));
        h->audio->playStation(station(QStringLiteral("st-8"), QStringLiteral("After FM"), live()));
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        QTest::qWait(200);
        const auto polls = to(1, QStringLiteral("GetPositionInfo")).size();
        advance(*h, 3000, 1000, 100);
        QCOMPARE(to(1, QStringLiteral("GetPositionInfo")).size(), polls);
        QVERIFY(!h->state().position);
        await(h->audio->stop());
    }

    // A slow speaker: position requests do not pile up; ticks that find one in flight fall away.
    void aSlowSpeakerGetsOnePositionRequestAtATime()
    {
        await(sonos->discoverSpeakers());
        select(1);
        auto h = harness(false);
        h->audio->playEpisode(episode(QStringLiteral("ep-3")), show());
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        SpeakerReply slow = SpeakerReply::soap(QStringLiteral("AVTransport"), QStringLiteral("GetPositionInfo"),
                                               {{QStringLiteral("RelTime"), QStringLiteral("0:01:00")},
                                                {QStringLiteral("TrackDuration"), QStringLiteral("0:10:00")}});
        slow.delay = std::chrono::milliseconds(1500);
        speakers.script(QStringLiteral("GetPositionInfo"), slow, 1, 1);
        advance(*h, 1000, 1000, 150);
        QTRY_COMPARE(to(1, QStringLiteral("GetPositionInfo")).size(), 1);
        advance(*h, 900, 900, 150); // the tick at 2 s finds the first request still out
        QCOMPARE(to(1, QStringLiteral("GetPositionInfo")).size(), 1);
        QTRY_COMPARE(h->state().position.value_or(Seconds(0)).count(), 60.0);
        advance(*h, 1000, 1000, 150);
        QTRY_COMPARE(to(1, QStringLiteral("GetPositionInfo")).size(), 2);
        await(h->audio->stop());
    }

    // A speaker that never confirms the pause, or never answers the check: four rounds, then the notice
    // and no paused state.
    void aPauseTheSpeakerDoesNotConfirmIsNotReported_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("still playing") << true;
        QTest::newRow("no answer to the check") << false;
    }
    void aPauseTheSpeakerDoesNotConfirmIsNotReported()
    {
        QFETCH(bool, answers);
        await(sonos->discoverSpeakers());
        select(1);
        auto h = harness(false);
        h->audio->playEpisode(episode(QStringLiteral("ep-2")), show());
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        speakers.script(QStringLiteral("GetTransportInfo"),
                        answers ? SpeakerReply::soap(QStringLiteral("AVTransport"), QStringLiteral("GetTransportInfo"),
                                                     {{QStringLiteral("CurrentTransportState"), QStringLiteral("PLAYING")}})
                                : SpeakerReply::upnpFault(501, QStringLiteral("Action Failed")),
                        -1, 1);
        bool done = false;
        detach([](AudioNotifier *audio, bool *done) -> QCoro::Task<void> {
            auto pending = audio->pause();
            co_await std::move(pending);
            *done = true;
        }(h->audio.get(), &done), QStringLiteral("pause"));
        QVERIFY(advanceUntil(*h, [&] { return done; }));
        QCOMPARE(to(1, QStringLiteral("Pause")).size(), 4);
        QCOMPARE(h->state().status, PlayStatus::playing);
        QCOMPARE(h->state().errorNotice.value_or(QString()), QStringLiteral("Could not reach Lounge - it may still be playing."));
        speakers.clearScripts();
        await(h->audio->stop());
    }

    // A resume the speaker does not take leaves the item paused, with the notice; once the speaker
    // answers again, a resume plays.
    void aResumeTheSpeakerRefusesStaysPaused_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("no answer") << true;
        QTest::newRow("UPnP fault") << false;
    }
    void aResumeTheSpeakerRefusesStaysPaused()
    {
        QFETCH(bool, dropped);
        await(sonos->discoverSpeakers());
        select(1);
        auto h = harness(false);
        h->audio->playEpisode(episode(QStringLiteral("ep-8")), show());
        QTRY_COMPARE(h->state().status, PlayStatus::playing);
        bool paused = false;
        detach([](AudioNotifier *audio, bool *paused) -> QCoro::Task<void> {
            auto pending = audio->pause();
            co_await std::move(pending);
            *paused = true;
        }(h->audio.get(), &paused), QStringLiteral("pause"));
        QVERIFY(advanceUntil(*h, [&] { return paused; }));
        QCOMPARE(h->state().status, PlayStatus::paused);

        SpeakerReply refused = SpeakerReply::upnpFault(701, QStringLiteral("Transition not available"));
        refused.drop = dropped;
        speakers.script(QStringLiteral("Play"), refused, -1, 1);
        const auto plays = to(1, QStringLiteral("Play")).size();
        await(h->audio->resume());
        QVERIFY(to(1, QStringLiteral("Play")).size() > plays);
        QCOMPARE(h->state().status, PlayStatus::paused);
        QCOMPARE(h->state().errorNotice.value_or(QString()), QStringLiteral("Could not reach Lounge - it may still be playing."));

        speakers.clearScripts();
        h->audio->clearErrorNotice();
        await(h->audio->resume());
        QCOMPARE(h->state().status, PlayStatus::playing);
        QVERIFY(!h->state().errorNotice);
        QCOMPARE(speakers.state(1).transportState, QStringLiteral("PLAYING"));
        await(h->audio->stop());
    }

    void positionsAndSeeksInSpeakerClockText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds"); // -1: none
        QTest::newRow("hours") << "1:02:03" << 3723.0;
        QTest::newRow("two parts") << "62:03" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
        QTest::newRow("junk part") << "0:x:05" << 5.0;
        QTest::newRow("zero") << "0:00:00" << 0.0;
    }
    void positionsAndSeeksInSpeakerClockText()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        const auto parsed = AudioNotifier::parseHms(text);
        QCOMPARE(parsed.has_value(), seconds >= 0);
        if (parsed)
            QCOMPARE(parsed->count(), seconds);
        QCOMPARE(AudioNotifier::formatHms(Seconds(3725)), QStringLiteral("1:02:05"));
        QCOMPARE(AudioNotifier::formatHms(Seconds(59)), QStringLiteral("0:00:59"));
    }
};

QTEST_GUILESS_MAIN(TestSonosPlayback)
#include "tst_sonos_playback.moc"
