#pragma once
// Wall-clock time behind an interface so that tests can move it by hand.

#include <QDateTime>
#include <memory>

namespace wavorly {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    static std::shared_ptr<Clock> system();
};

class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC))
        : now_(std::move(start))
    {
    }
    QDateTime now() const override { return now_; }
    void set(QDateTime t) { now_ = std::move(t); }
    void advance(qint64 ms) { now_ = now_.addMSecs(ms); }

private:
    QDateTime now_;
};

} // namespace wavorly
