#pragma once
// The position of an episode or a recording on a speaker, read once a second: positions and length
// into the state, the end of the item (paused at its length), a speaker that plays on while the app
// shows paused (two ticks in a row), and a notice on the third failure in a row. One request at a time;
// an answer about the item of an earlier start is dropped.

#include "providers/playback/PlayerState.h"
#include "providers/playback/PlaybackSession.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class PlaybackHost;
class Timer;

class SpeakerPositionPoll
{
public:
    static constexpr std::chrono::seconds kInterval{1};

    // `ended` runs after the poll has shown the item paused at its end.
    SpeakerPositionPoll(PlaybackHost &host, std::shared_ptr<Clock> clock, std::function<void()> ended);
    ~SpeakerPositionPoll();

    // Polls for the start in force now; a running poll is replaced.
    void start();
    void stop();
    bool isRunning() const;

    // "H:MM:SS" as a speaker reports positions; none for empty text or another number of parts.
    static std::optional<Seconds> parseHms(const QString &text);

private:
    struct Run;
    QCoro::Task<void> tick();

    PlaybackHost &host_;
    std::shared_ptr<Clock> clock_;
    std::function<void()> ended_;
    std::shared_ptr<Run> run_;
    std::unique_ptr<Timer> timer_;
};

} // namespace wavorly
