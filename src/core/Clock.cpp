#include "core/Clock.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace wavorly {

namespace {

// QTimer's interval is an int of milliseconds.
constexpr std::chrono::milliseconds kLongestQtWait{std::numeric_limits<int>::max()};

class QtTimer : public Timer
{
public:
    explicit QtTimer(std::chrono::milliseconds longestWait) : longestWait_(longestWait)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { waitEnded(); });
    }
    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        interval_ = std::max(interval, std::chrono::milliseconds(0));
        repeating_ = repeating;
        // Long timers (keepalives, reconnects) need no precision; short ones (fades) keep theirs.
        timer_.setTimerType(interval_ >= std::chrono::seconds(2) ? Qt::CoarseTimer : Qt::PreciseTimer);
        // QTimer takes an int of milliseconds: a longer interval would wrap (never start, or fire far too
        // soon), so it is waited for in steps.
        chained_ = interval_ > longestWait_;
        timer_.setSingleShot(chained_ || !repeating_);
        left_ = interval_;
        waitNext();
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    void waitNext()
    {
        const std::chrono::milliseconds wait = std::min(left_, longestWait_);
        left_ -= wait;
        timer_.start(int(wait.count()));
    }
    void waitEnded()
    {
        if (chained_) {
            if (left_.count() > 0) {
                waitNext();
                return;
            }
            if (repeating_) {
                left_ = interval_;
                waitNext();
            }
        }
        fire();
    }

    QTimer timer_;
    std::chrono::milliseconds longestWait_;
    std::chrono::milliseconds interval_{0};
    std::chrono::milliseconds left_{0};
    bool repeating_ = false;
    bool chained_ = false;
};

class SystemClock : public Clock
{
public:
    explicit SystemClock(std::chrono::milliseconds longestWait) : longestWait_(longestWait) {}
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(longestWait_); }

private:
    std::chrono::milliseconds longestWait_;
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const auto clock = std::make_shared<SystemClock>(kLongestQtWait);
    return clock;
}

std::shared_ptr<Clock> Clock::systemWaitingAtMost(std::chrono::milliseconds longestWait)
{
    using std::chrono::milliseconds;
    return std::make_shared<SystemClock>(std::clamp(longestWait, milliseconds(1), kLongestQtWait));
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
