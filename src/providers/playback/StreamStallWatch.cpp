/*
 * Detects a live stream that has run dry on the local player by sampling the host's state every 2
 * s. The first starved sample sets starvedSince_, and heard(), a restart or any sample that isn't
 * loading live radio clears it. Once the limit has passed, the watch stops and calls stalled_.
 */
#include "providers/playback/StreamStallWatch.h"

#include "core/Clock.h"
#include "providers/playback/PlaybackHost.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace wavorly {

StreamStallWatch::StreamStallWatch(PlaybackHost &host, Clock &clock, std::function<bool()> recoveryPending,
                                   std::function<void()> stalled)
    : host_(host), clock_(clock), recoveryPending_(std::move(recoveryPending)), stalled_(std::move(stalled)),
      timer_(clock.createTimer([this] { tick(); }))
{
}

StreamStallWatch::~StreamStallWatch() = default;

void StreamStallWatch::start()
{
    starvedSince_.reset();
    timer_->start(kTick, true);
}

void StreamStallWatch::stop()
{
    timer_->stop();
    starvedSince_.reset();
}

bool StreamStallWatch::isRunning() const { return timer_->isActive(); }

void StreamStallWatch::heard() { starvedSince_.reset(); }

// Starvation is timed from the tick that first sees it, so a player that ran dry just after a tick
// is reported nearly 12 s later, not 10.
void StreamStallWatch::tick()
{
    const PlayerState &s = host_.state();
    // Only a starved player counts: playing on means audio arrives, and a pause is no stall.
    if (!host_.liveRadio() || host_.onSpeaker() || s.status != PlayStatus::loading) {
        starvedSince_.reset();
        return;
    }
    const QDateTime now = clock_.now();
    if (!starvedSince_) {
        starvedSince_ = now;
        return;
    }
    // A pending recovery holds the report back without clearing starvedSince_, so a stall may be
    // reported on the first tick after it ends.
    if (recoveryPending_() || starvedSince_->msecsTo(now) < qint64(std::chrono::milliseconds(kLimit).count()))
        return;
    qCInfo(lcPlayback).noquote() << "stream stalled; recovering" << s.station->name;
    // Stopped before the callback, so that stalled_ may call start() without having its new watch
    // stopped again.
    stop();
    stalled_();
}

} // namespace wavorly
