#pragma once
// The sleep timer: after a chosen time, or at the end of the episode. On this device the sound fades
// over the last 30 s (the engine's level, never the state's) before playback stops; on a speaker it
// simply stops at the end time. The sheet's texts are here too.

#include "providers/playback/PlaybackDependencies.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace wavorly {

class PlaybackHost;
class Timer;
struct PlayerState;

class SleepTimer
{
public:
    static constexpr std::chrono::seconds kFade{30};
    static constexpr std::chrono::milliseconds kFadeStep{500};
    static constexpr std::chrono::minutes kExtension{15};
    static constexpr std::chrono::seconds kEndOfEpisodeTolerance{10};

    struct Hooks
    {
        std::function<double()> localLevel;           // the level the fade starts from
        std::function<void(double)> setEngineVolume;  // this device's engine only
        std::function<QCoro::Task<void>()> stop;      // playback's stop
    };

    SleepTimer(PlaybackHost &host, std::shared_ptr<Clock> clock, Hooks hooks);
    ~SleepTimer();

    void set(qint64 milliseconds);
    // Fifteen more minutes, from now when the end has passed.
    void extend();
    void cancel();
    void atEndOfEpisode();
    // Stops the timers; with `restoreVolume` a fade in progress gives the engine its level back.
    void cancelMachinery(bool restoreVolume);
    // The local engine reported the end of an episode: true when that ends playback now.
    bool maybeSleepAfterEpisode();
    qint64 remainingMs() const;
    void dispose();

    // "95s", "45m", "1h05"; a negative time counts as 0.
    static QString formatRemaining(qint64 milliseconds);
    // "Sleep in 14m", "Sleeping after this episode" or "Sleep timer".
    static QString sheetTitle(const PlayerState &state, qint64 remainingMs);
    // "15 minutes".
    static QString choiceLabel(int minutes);
    static QString extendLabel() { return QStringLiteral("+15 minutes"); }
    static QString endOfEpisodeLabel() { return QStringLiteral("End of episode"); }
    static QString cancelLabel() { return QStringLiteral("Cancel timer"); }

private:
    void arm();
    void beginFade();
    QCoro::Task<void> finish();

    PlaybackHost &host_;
    std::shared_ptr<Clock> clock_;
    Hooks hooks_;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<Timer> fade_;
};

} // namespace wavorly
