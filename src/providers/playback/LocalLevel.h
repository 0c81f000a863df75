#pragma once
// This device's level and the speed of on-demand items, both kept in the preferences ("localVolume",
// "playbackSpeed"). The level is written half a second after its last change, so a slider drag writes
// once; the speed at once.

#include <chrono>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class Preferences;
class Timer;

class LocalLevel
{
public:
    static constexpr std::chrono::milliseconds kSaveDelay{500};
    static constexpr double kMinSpeed = 0.25;
    static constexpr double kMaxSpeed = 3.0;

    LocalLevel(std::shared_ptr<Preferences> preferences, Clock &clock);
    ~LocalLevel();

    double level() const { return level_; }
    // Clamped to 0..1; written after the save delay.
    void setLevel(double level);
    // Clamped to 0.25..3; written at once.
    double speed() const { return speed_; }
    void setSpeed(double speed);

    // The level a mute replaced, per output; a change of output forgets it.
    void rememberBeforeMute(double level) { beforeMute_ = level; }
    std::optional<double> beforeMute() const { return beforeMute_; }
    void forgetBeforeMute() { beforeMute_.reset(); }

    void dispose();

private:
    std::shared_ptr<Preferences> preferences_;
    std::unique_ptr<Timer> save_;
    double level_ = 1.0;
    double speed_ = 1.0;
    std::optional<double> beforeMute_;
};

} // namespace wavorly
