#pragma once
// The server's HLS relay session of the station playing: its key and playlist, a keepalive every 60 s,
// the relay's now-playing document every 15 s (the station's titles while it serves them), and the
// stall watch on the playlist. Every open is a new session: a tick of an old one drops what it learns.

#include "providers/playback/PlaybackDependencies.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class PlaybackHost;
class Timer;
struct HlsStart;

class HlsRelaySession
{
public:
    static constexpr std::chrono::seconds kKeepalive{60};
    static constexpr std::chrono::seconds kNowPlayingPoll{15};
    static constexpr std::chrono::seconds kStallTick{8};
    static constexpr std::chrono::seconds kStallLimit{38};

    struct Hooks
    {
        std::function<void()> keptAlive;        // after each keepalive
        std::function<bool()> recoveryPending;  // a replay is already on its way
        std::function<void()> stalled;          // the playlist stopped growing or went away
    };

    HlsRelaySession(PlaybackHost &host, const AudioNotifierDependencies &deps, Hooks hooks);
    ~HlsRelaySession();

    // Replaces any open session. A cast adoption opens one without the stall watch.
    void open(const HlsStart &started, bool watchStall);
    // No request goes to the server when a session ends.
    void close();

    bool isOpen() const { return session_ != nullptr; }
    std::optional<QString> key() const;
    std::optional<QString> playlistUrl() const;
    // The relay's now-playing poll runs: it is the station's one source of titles.
    bool servesTitles() const;

private:
    struct Session;
    QCoro::Task<void> keepaliveTick();
    QCoro::Task<void> pollNowPlaying();
    QCoro::Task<void> stallTick();
    void stopNowPlaying();

    PlaybackHost &host_;
    const AudioNotifierDependencies &deps_;
    Hooks hooks_;
    std::shared_ptr<Session> session_;
    std::unique_ptr<Timer> keepalive_;
    std::unique_ptr<Timer> nowPlaying_;
    std::unique_ptr<Timer> stall_;
};

} // namespace wavorly
