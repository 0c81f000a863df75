/*
 * Keeps a smooth playhead between position reports. Each change of position, playing or speed goes
 * through resync() into PlayheadClock::sync(), which moves the anchor and says whether the ticker
 * must run. The ticker feeds its running time back through onFrame(), and time() adds that time,
 * scaled by the speed, to the anchor.
 */
#include "providers/playback/PlayheadClock.h"

#include <algorithm>
#include <cmath>

namespace wavorly {

bool PlayheadClock::sync(std::optional<double> positionSeconds, bool playing, double speed)
{
    if (playing && !running_) {
        running_ = true;
        // The anchor was dropped when playing stopped, so no older anchorElapsed_ is measured
        // against this new zero.
        elapsed_ = 0; // a restarted ticker counts from zero
    } else if (!playing) {
        running_ = false;
    }
    playing_ = playing;
    speed_ = speed;
    reported_ = positionSeconds;
    if (!playing) {
        anchor_.reset();
        return running_;
    }
    if (positionSeconds) {
        const qint64 ms = qint64(*positionSeconds * 1000);
        // Only a new millisecond value counts as a report; a sync for a changed speed repeats the
        // old position and must not move the anchor back to it.
        if (ms != lastReportedMs_) {
            lastReportedMs_ = ms;
            const double reported = double(ms) / 1000.0;
            const std::optional<double> current =
                anchor_ ? std::optional<double>(*anchor_ + extrapolated() * speed_) : std::nullopt;
            // A report slightly behind the running playhead does not pull it back.
            const bool slightlyBehind = current && reported < *current && *current - reported < kPullBackThreshold;
            // With the playhead at 10.6, a report of 10.4 is ignored and the playhead runs on,
            // while 9.5 is 1.1 s behind, counts as a real jump and becomes the anchor.
            if (!slightlyBehind) {
                anchor_ = reported;
                anchorElapsed_ = elapsed_;
            }
        }
    }
    return running_;
}

// The limit applies to elapsed time before the speed is multiplied in: at speed 2 the playhead can
// get 3 s past its anchor.
double PlayheadClock::extrapolated() const { return std::min(elapsed_ - anchorElapsed_, kMaxExtrapolation); }

std::optional<double> PlayheadClock::time() const
{
    if (playing_ && anchor_)
        return *anchor_ + extrapolated() * speed_;
    if (!reported_)
        return std::nullopt;
    // While paused, or before an anchor exists, the report itself is shown, cut to whole
    // milliseconds as in sync().
    return double(qint64(*reported_ * 1000)) / 1000.0;
}

// Advances with Qt Quick's animation driver, so it ticks once per drawn frame and sleeps when stopped.
class InterpolatedPlayhead::Ticker : public QAbstractAnimation
{
public:
    explicit Ticker(InterpolatedPlayhead *owner) : QAbstractAnimation(owner), owner_(owner) {}
    // -1 means an undefined length to Qt, so the animation runs until it is stopped.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int currentTime) override { owner_->onFrame(currentTime); }

private:
    InterpolatedPlayhead *owner_;
};

InterpolatedPlayhead::InterpolatedPlayhead(QObject *parent) : QObject(parent), ticker_(new Ticker(this)) {}

// The ticker is a child object and is deleted only in the QObject base destructor, after clock_ is
// gone; stopping it first keeps a late frame from reaching onFrame().
InterpolatedPlayhead::~InterpolatedPlayhead() { ticker_->stop(); }

void InterpolatedPlayhead::setPosition(double v)
{
    if (v == position_)
        return;
    position_ = v;
    resync();
}

void InterpolatedPlayhead::setPlaying(bool v)
{
    if (v == playing_)
        return;
    playing_ = v;
    resync();
}

void InterpolatedPlayhead::setSpeed(double v)
{
    if (v == speed_)
        return;
    speed_ = v;
    resync();
}

bool InterpolatedPlayhead::ticking() const { return ticker_->state() == QAbstractAnimation::Running; }

void InterpolatedPlayhead::resync()
{
    const bool wasTicking = ticking();
    // The ticker is switched before the signals go out, so listeners already read the new ticking
    // state.
    const bool run = clock_.sync(position_ >= 0 ? std::optional<double>(position_) : std::nullopt, playing_, speed_);
    if (run && !wasTicking)
        ticker_->start();
    else if (!run && wasTicking)
        ticker_->stop();
    Q_EMIT inputsChanged();
    Q_EMIT timeChanged();
    if (wasTicking != ticking())
        Q_EMIT tickingChanged();
}

void InterpolatedPlayhead::onFrame(int elapsedMs)
{
    // The animation's time restarts at 0 with each start, matching the reset in sync().
    clock_.setElapsed(elapsedMs / 1000.0);
    Q_EMIT timeChanged();
}

} // namespace wavorly
