#pragma once
// The account's now-playing record of this device, the station's click count, and the takeover
// heartbeat: every 8 s while playing, the record is read; another of the user's devices that reports
// playing within the last 25 s has taken over, and playback here stops with a notice.

#include "providers/playback/PlaybackDependencies.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace wavorly {

class InTurn;
class PlaybackHost;
class Timer;

class NowPlayingReporter
{
public:
    static constexpr std::chrono::seconds kHeartbeat{8};
    static constexpr std::chrono::seconds kFreshness{25};

    // `takenOver` stops playback here for the device that now plays.
    NowPlayingReporter(PlaybackHost &host, const AudioNotifierDependencies &deps,
                       std::function<QCoro::Task<void>(QString deviceName)> takenOver);
    ~NowPlayingReporter();

    // Reports the item in the state as it is now (a station or an episode; a recording is not reported).
    QCoro::Task<void> report(bool playing);
    void reportLater(bool playing);
    // Counting a play is best effort: a failure is nobody's business.
    void registerClick(const QString &stationId);

    void startHeartbeat();
    void stopHeartbeat();

private:
    QCoro::Task<void> heartbeat();

    PlaybackHost &host_;
    const AudioNotifierDependencies &deps_;
    std::function<QCoro::Task<void>(QString)> takenOver_;
    std::unique_ptr<Timer> heartbeat_;
    std::shared_ptr<InTurn> turns_ = std::make_shared<InTurn>();
    // Gone with the reporter: a report waiting for its turn then touches nothing of the container's.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace wavorly
