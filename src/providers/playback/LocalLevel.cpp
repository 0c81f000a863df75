/*
 * Holds the device level and playback speed in memory, clamps what is loaded or set, and stores
 * it. Without preferences both start at 1.0 and still work, but nothing is written.
 */
#include "providers/playback/LocalLevel.h"

#include "core/Clock.h"
#include "core/Preferences.h"

#include <QString>
#include <algorithm>

namespace wavorly {

LocalLevel::LocalLevel(std::shared_ptr<Preferences> preferences, Clock &clock) : preferences_(std::move(preferences))
{
    // Reads the level when the timer fires, not when it was started, so the value stored is the
    // latest one.
    save_ = clock.createTimer([this] {
        if (preferences_)
            preferences_->setReal(QStringLiteral("localVolume"), level_);
    });
    if (preferences_) {
        level_ = std::clamp(preferences_->real(QStringLiteral("localVolume")).value_or(1.0), 0.0, 1.0);
        // A stored value outside the range (an edited or older file) would play episodes at any speed at all.
        speed_ = std::clamp(preferences_->real(QStringLiteral("playbackSpeed")).value_or(1.0), kMinSpeed, kMaxSpeed);
    }
}

LocalLevel::~LocalLevel() = default;

void LocalLevel::setLevel(double level)
{
    level_ = std::clamp(level, 0.0, 1.0);
    save_->start(kSaveDelay, false);
}

void LocalLevel::setSpeed(double speed)
{
    speed_ = std::clamp(speed, kMinSpeed, kMaxSpeed);
    if (preferences_)
        preferences_->setReal(QStringLiteral("playbackSpeed"), speed_);
}

void LocalLevel::dispose() { save_->stop(); }

} // namespace wavorly
