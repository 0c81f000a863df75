#pragma once
// Where the listener is in an episode, saved to the account every 15 s while it plays, on pause, on
// stop and once completed at its end.

#include "providers/playback/PlaybackDependencies.h"

#include <chrono>
#include <memory>

namespace wavorly {

class PlaybackHost;
class Timer;

class EpisodePositions
{
public:
    static constexpr std::chrono::seconds kInterval{15};

    EpisodePositions(PlaybackHost &host, const AudioNotifierDependencies &deps);
    ~EpisodePositions();

    // The episode now starting is the current account's: its saves go there.
    void claim() { owner_ = accountEpoch_; }
    // Another account signed in: the episode playing on is not theirs, so nothing of it is saved to them.
    void accountChanged();
    void start();
    void stop();
    // Saves the episode in the state as it is now; failures are nobody's business.
    QCoro::Task<void> save(bool completed = false);
    // The same without waiting.
    void saveLater(bool completed = false);

private:
    PlaybackHost &host_;
    const AudioNotifierDependencies &deps_;
    std::unique_ptr<Timer> timer_;
    int accountEpoch_ = 0;
    int owner_ = 0;
};

} // namespace wavorly
