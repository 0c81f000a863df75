#pragma once
// The one rule of late answers in playback. Every start and stop bumps the holder's generation before its
// first wait; whatever waits on behalf of a start carries that start's ticket and asks it first thing
// after each wait, before it touches its owner (which may be gone by then). A start that a newer start,
// a stop or the holder's release replaced writes nothing.

#include <QCoroTask>
#include <QList>
#include <chrono>
#include <memory>

namespace wavorly {

class Clock;
class Wakeup;

struct PlaybackLife
{
    int generation = 0;
    bool disposed = false;
};

class PlaybackTicket
{
public:
    PlaybackTicket() = default;
    PlaybackTicket(std::shared_ptr<const PlaybackLife> life, int generation)
        : life_(std::move(life)), generation_(generation)
    {
    }

    // The holder is still there; only then may the waiter touch it.
    bool alive() const { return life_ && !life_->disposed; }
    // No start, stop or release came after this one.
    bool current() const { return alive() && life_->generation == generation_; }
    int generation() const { return generation_; }

private:
    std::shared_ptr<const PlaybackLife> life_;
    int generation_ = -1;
};

// Waits on the playback clock that a release cuts short; the waiter checks its ticket after each.
class Naps
{
public:
    explicit Naps(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    QCoro::Task<void> nap(std::chrono::milliseconds delay);
    void wakeAll();

private:
    std::shared_ptr<Clock> clock_;
    QList<std::weak_ptr<Wakeup>> waits_;
};

} // namespace wavorly
