#pragma once
// The replays of a live stream that ended or stalled: after 2, 3, 5, 8, 13 and 21 s, then playback stops
// with a notice. 20 s of playing on this device resets the count; a new start cancels a pending replay
// but keeps the count, and a stop clears it.

#include "models/RadioStation.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>

namespace wavorly {

class Clock;
class PlaybackHost;
class Timer;

class LiveRecovery
{
public:
    static constexpr std::array<int, 6> kBackoffSeconds{2, 3, 5, 8, 13, 21};
    static constexpr std::chrono::seconds kReset{20};

    // `replay` starts the station again as a recovery.
    LiveRecovery(PlaybackHost &host, Clock &clock, std::function<void(const RadioStation &)> replay);
    ~LiveRecovery();

    // The live stream in the state ended or stalled: the next replay, or the notice once all are spent.
    // Anything but a live station simply stops.
    void recover();
    // Playback goes on: the count returns to 0 after the reset time.
    void playing();
    // A new start: the pending replay goes, the count stays.
    void cancelPending();
    // A stop: nothing pending, the count back at 0.
    void cancel();
    bool pending() const;
    int attempts() const { return attempts_; }

private:
    PlaybackHost &host_;
    std::function<void(const RadioStation &)> replay_;
    std::unique_ptr<Timer> replayTimer_;
    std::unique_ptr<Timer> resetTimer_;
    int attempts_ = 0;
};

} // namespace wavorly
