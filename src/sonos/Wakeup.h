#pragma once
// A one-shot wake-up for a coroutine: the first fire() resumes the waiter from the event loop (never from
// inside the signal that fired), later calls do nothing. Awaited through operator co_await so that QCoro
// never copies the object itself.

#include <coroutine>

namespace wavorly::sonos {

class Wakeup
{
public:
    Wakeup() = default;
    Wakeup(const Wakeup &) = delete;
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

} // namespace wavorly::sonos
