#pragma once
// The server's stream relay of a plain-http station: one session id for the whole visit, a keepalive
// every 60 s, and a fresh relay URL (same id) opened on the player every 3000 s while it plays.

#include "providers/playback/PlaybackDependencies.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace wavorly {

class PlaybackHost;
class Timer;

class StreamRelaySession
{
public:
    static constexpr std::chrono::seconds kKeepalive{60};
    static constexpr std::chrono::seconds kReconnect{3000};
    static constexpr std::chrono::seconds kRetry{60};

    using FreshToken = std::function<QCoro::Task<std::optional<QString>>()>;
    // Opens `url` on the local player in place of the running relay stream.
    using Reopen = std::function<QCoro::Task<void>(QString url)>;

    StreamRelaySession(PlaybackHost &host, const AudioNotifierDependencies &deps, FreshToken freshToken,
                       Reopen reopen);
    ~StreamRelaySession();

    // A new session for `stationUrl`; the relay URL to play.
    QString open(const QString &token, const QString &stationUrl);
    void close();
    bool isOpen() const { return session_ != nullptr; }

private:
    struct Session;
    void keepaliveTick();
    QCoro::Task<void> reconnectDue();

    PlaybackHost &host_;
    const AudioNotifierDependencies &deps_;
    FreshToken freshToken_;
    Reopen reopen_;
    std::shared_ptr<Session> session_;
    std::unique_ptr<Timer> keepalive_;
    std::unique_ptr<Timer> reconnect_;
};

} // namespace wavorly
