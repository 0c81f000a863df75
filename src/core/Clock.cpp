#include "core/Clock.h"

#include <QTimer>
#include <algorithm>

namespace wavorly {

namespace {

class QtTimer : public Timer
{
public:
    QtTimer() { QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); }); }
    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        timer_.setSingleShot(!repeating);
        // Long timers (keepalives, reconnects) need no precision; short ones (fades) keep theirs.
        timer_.setTimerType(interval >= std::chrono::seconds(2) ? Qt::CoarseTimer : Qt::PreciseTimer);
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

struct ManualClock::Shared
{
    std::vector<ManualTimer *> timers;
    quint64 nextSequence = 0;
};

class ManualClock::ManualTimer : public Timer
{
public:
    ManualTimer(ManualClock *clock, std::shared_ptr<Shared> shared) : clock_(clock), shared_(std::move(shared))
    {
        shared_->timers.push_back(this);
    }
    ~ManualTimer() override { std::erase(shared_->timers, this); }

    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        interval_ = std::max<qint64>(interval.count(), 0);
        repeating_ = repeating;
        active_ = true;
        due_ = clock_->now_.toMSecsSinceEpoch() + interval_;
        sequence_ = shared_->nextSequence++;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    ManualClock *clock_;
    std::shared_ptr<Shared> shared_;
    qint64 interval_ = 0;
    qint64 due_ = 0;
    quint64 sequence_ = 0;
    bool repeating_ = false;
    bool active_ = false;

    friend class ManualClock;
};

ManualClock::ManualClock(QDateTime start) : now_(std::move(start)), shared_(std::make_shared<Shared>()) {}

ManualClock::~ManualClock()
{
    // Timers that outlive the clock must not touch it.
    for (ManualTimer *timer : shared_->timers)
        timer->active_ = false;
}

std::unique_ptr<Timer> ManualClock::createTimer() { return std::make_unique<ManualTimer>(this, shared_); }

void ManualClock::advance(qint64 ms)
{
    const qint64 target = now_.toMSecsSinceEpoch() + ms;
    for (;;) {
        ManualTimer *next = nullptr;
        for (ManualTimer *timer : shared_->timers) {
            if (!timer->active_ || timer->due_ > target)
                continue;
            if (!next || timer->due_ < next->due_ || (timer->due_ == next->due_ && timer->sequence_ < next->sequence_))
                next = timer;
        }
        if (!next)
            break;
        now_ = now_.addMSecs(next->due_ - now_.toMSecsSinceEpoch());
        if (next->repeating_ && next->interval_ > 0) {
            next->due_ += next->interval_;
            next->sequence_ = shared_->nextSequence++;
        } else {
            next->active_ = false;
        }
        next->fire();
    }
    now_ = now_.addMSecs(target - now_.toMSecsSinceEpoch());
}

int ManualClock::activeTimers() const
{
    return int(std::count_if(shared_->timers.begin(), shared_->timers.end(),
                             [](const ManualTimer *t) { return t->active_; }));
}

} // namespace wavorly
