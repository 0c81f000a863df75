/*
 * Retries a broken live stream with growing delays and gives up with a notice. recover() takes the
 * next delay and arms a replay; playing() starts the countdown that clears the attempt count. The
 * replay callback runs later, so it checks again that its start and station still hold.
 */
#include "providers/playback/LiveRecovery.h"

#include "core/Clock.h"
#include "providers/playback/PlaybackHost.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace wavorly {

LiveRecovery::LiveRecovery(PlaybackHost &host, Clock &clock, std::function<void(const RadioStation &)> replay)
    : host_(host), replay_(std::move(replay)), replayTimer_(clock.createTimer()),
      resetTimer_(clock.createTimer([this] { attempts_ = 0; }))
{
}

LiveRecovery::~LiveRecovery() = default;

void LiveRecovery::recover()
{
    if (!host_.liveRadio()) {
        host_.update({.status = PlayStatus::stopped});
        return;
    }
    // A reset left running could fire first: 20 s is shorter than the last wait of 21 s, and the
    // count would start over.
    resetTimer_->stop();
    // Copied, as the state may hold another station when the timer fires.
    const RadioStation station = *host_.state().station;
    // The count indexes the delays: 0 waits 2 s, 5 waits 21 s, and 6 falls through to the notice.
    if (attempts_ < int(kBackoffSeconds.size())) {
        const auto delay = std::chrono::seconds(kBackoffSeconds[size_t(attempts_)]);
        ++attempts_;
        host_.update({.status = PlayStatus::loading});
        // The replay belongs to the start that broke: a newer start, a stop or a release cancels it.
        replayTimer_->stop();
        replayTimer_->setCallback([this, station, ticket = host_.ticket()] {
            if (!ticket.current())
                return;
            const PlayerState &s = host_.state();
            if (!s.station || s.station->stationUuid != station.stationUuid || s.status == PlayStatus::paused ||
                s.status == PlayStatus::stopped)
                return;
            replay_(station);
        });
        replayTimer_->start(delay, false);
        return;
    }
    attempts_ = 0;
    qCWarning(lcPlayback).noquote() << "live recovery exhausted for" << station.name;
    host_.update({.status = PlayStatus::stopped,
                  .errorNotice = QStringLiteral("Playback of \"") + station.name +
                                 QStringLiteral("\" stopped — the stream may be down.")});
}

void LiveRecovery::playing()
{
    resetTimer_->stop();
    if (attempts_ != 0)
        resetTimer_->start(kReset, false);
}

void LiveRecovery::cancelPending() { replayTimer_->stop(); }

void LiveRecovery::cancel()
{
    replayTimer_->stop();
    resetTimer_->stop();
    attempts_ = 0;
}

bool LiveRecovery::pending() const { return replayTimer_->isActive(); }

} // namespace wavorly
