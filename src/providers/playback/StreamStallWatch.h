#pragma once
// The stall watch of a stream the local player reads itself (the station's own URL or the stream
// relay): a player that ran dry (it reports buffering) and has had no new audio for 10 s since counts as
// stalled. The player itself would wait about a minute for the socket. The relay's HLS playlist has a
// watch of its own.

#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class PlaybackHost;
class Timer;

class StreamStallWatch
{
public:
    static constexpr std::chrono::seconds kTick{2};
    static constexpr std::chrono::seconds kLimit{10};

    // `stalled` runs once per stall; the watch stops then, and the next start arms it again.
    StreamStallWatch(PlaybackHost &host, Clock &clock, std::function<bool()> recoveryPending,
                     std::function<void()> stalled);
    ~StreamStallWatch();

    void start();
    void stop();
    bool isRunning() const;
    // The player's position moved on: new audio arrived.
    void heard();

private:
    void tick();

    PlaybackHost &host_;
    Clock &clock_;
    std::function<bool()> recoveryPending_;
    std::function<void()> stalled_;
    std::unique_ptr<Timer> timer_;
    // When the player was first seen starved with nothing new since; none while audio comes.
    std::optional<QDateTime> starvedSince_;
};

} // namespace wavorly
