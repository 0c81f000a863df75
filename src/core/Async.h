#pragma once
// Starting coroutines that nobody awaits: their failures are unexpected and go to the crash reporter.

#include <QCoroTask>
#include <QString>
#include <coroutine>

namespace wavorly {

// A one-shot wake-up that a coroutine awaits: the first fire() resumes it from the event loop (never
// from inside the signal that fired), later ones do nothing. Connect any number of signals to fire().
class Wakeup
{
public:
    Wakeup() = default;
    Wakeup(const Wakeup &) = delete; // the waiting coroutine's handle lives here
    Wakeup &operator=(const Wakeup &) = delete;

    void fire();
    bool fired() const { return fired_; }

    struct Awaiter
    {
        Wakeup *wakeup;
        bool await_ready() const noexcept { return wakeup->fired_; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { wakeup->handle_ = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

private:
    bool fired_ = false;
    std::coroutine_handle<> handle_;
};

// Runs the task to its end without awaiting it; an exception that escapes it is logged and reported.
void detach(QCoro::Task<void> &&task, const QString &what);

} // namespace wavorly
