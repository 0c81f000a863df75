#pragma once
// The stand-in's live-radio relay: HLS sessions made by ffmpeg from a station stream, their now-playing
// document, the plain stream relay, and the small account records that go with them (casts, the podcast
// now-playing record, station clicks). Upstreams must be on loopback: the stand-in never fetches from
// anywhere else.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace wavorly::test {

class StandinServer;

struct RelayOptions
{
    // How long hls/start waits for a playlist with a segment before it answers 502.
    std::chrono::milliseconds startTimeout{20'000};
    // A session with neither a keepalive nor a playlist fetch for this long is ended.
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(5)};
    QString ffmpegProgram; // empty: "ffmpeg" from PATH
};

struct RelaySession
{
    QString key;
    QString url;        // the station URL as the client sent it
    bool alive = false; // ffmpeg is running (false once frozen or when it has exited)
};

// A handle on the relay's state for tests; copies share it. Calls are safe from any thread, though not
// while another thread stops the server; those that stop ffmpeg return once it is gone.
class StandinRelay
{
public:
    QList<RelaySession> sessions() const;
    std::optional<RelaySession> session(const QString &key) const;
    // The upstream each key stands for, kept after its session ended.
    std::optional<QString> upstreamUrl(const QString &key) const;
    // The key a station URL gets: the first 16 hex digits of its SHA-1.
    static QString keyFor(const QString &url);

    // A stall: ffmpeg stops, the last playlist keeps being served. False for an unknown key.
    bool freezeSession(const QString &key);
    // Gone: ffmpeg stops, the playlist and its segments answer 404. False for an unknown key.
    bool dropSession(const QString &key);
    // The now-playing document for the key, served as given instead of the upstream's title; an empty
    // body goes back to the upstream's title.
    void setNowPlaying(const QString &key, const QByteArray &body);
    // The playlist served for the key (index.m3u8 and its delayed form) instead of ffmpeg's, for windows
    // longer than a test can wait for; an empty body goes back to ffmpeg's.
    void setPlaylist(const QString &key, const QByteArray &body);
    // The server's clock for the times it stamps (the now-playing record's "updated_at"): the real time
    // moved by `offset`, for tests whose devices run on a manual clock that is ahead of it.
    void setClockOffset(std::chrono::milliseconds offset);

    struct State;

private:
    friend StandinRelay installRelayRoutes(StandinServer &, RelayOptions);
    explicit StandinRelay(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// "/api/radio/hls/..." (a speaker's cast "<key>/at?back=N" is the playlist without its newest N/2 s,
// as segments of 2 s), "/api/radio/relay...", "/api/radio/station/<id>/click" and
// "/api/podcasts/now-playing". Sessions end when the server stops.
StandinRelay installRelayRoutes(StandinServer &server, RelayOptions options = {});

} // namespace wavorly::test
