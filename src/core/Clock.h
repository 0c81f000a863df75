#pragma once
// Wall-clock time and timers behind one interface, so that tests can move time by hand and fire the
// timers that fall due on the way.

#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace wavorly {

// A one-shot or periodic timer made by a Clock. Its callback runs on the thread that owns the clock's
// event loop; stopping or destroying it inside the callback is allowed. Any interval is taken, also one
// of weeks (a token's lifetime), longer than a single wait of the event loop can be.
class Timer
{
public:
    virtual ~Timer() = default;
    void setCallback(std::function<void()> callback) { callback_ = std::move(callback); }
    // Restarts the timer when it is running.
    virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

protected:
    void fire() const
    {
        if (callback_) {
            auto callback = callback_; // the callback may replace itself or delete the timer
            callback();
        }
    }

private:
    std::function<void()> callback_;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // A stopped timer on this clock's time.
    virtual std::unique_ptr<Timer> createTimer() = 0;
    // A stopped timer that runs `callback` when it fires.
    std::unique_ptr<Timer> createTimer(std::function<void()> callback)
    {
        auto timer = createTimer();
        timer->setCallback(std::move(callback));
        return timer;
    }
    static std::shared_ptr<Clock> system();
    // The system clock, whose timers wait at most `longestWait` at a time and chain such waits for longer
    // intervals, as they all do beyond the event loop's limit of about 24.8 days.
    static std::shared_ptr<Clock> systemWaitingAtMost(std::chrono::milliseconds longestWait);
};

// Time stands still until a test sets or advances it; advancing fires the timers that fall due, in
// order of their due times, each with the clock set to its due time.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override { return now_; }
    std::unique_ptr<Timer> createTimer() override;
    using Clock::createTimer;

    void set(QDateTime t) { now_ = std::move(t); }
    void advance(qint64 ms);
    void advance(std::chrono::milliseconds ms) { advance(qint64(ms.count())); }
    // Timers that are running now.
    int activeTimers() const;

private:
    class ManualTimer;
    struct Shared;
    QDateTime now_;
    std::shared_ptr<Shared> shared_;
};

} // namespace wavorly
