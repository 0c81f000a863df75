#pragma once
// Starting coroutines that nobody awaits: their failures are unexpected and go to the crash reporter.

#include "core/Clock.h"
#include "core/Errors.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>

namespace wavorly {

namespace detail {
template <typename T> QCoro::Task<T> awaitFuture(QFuture<T> future) { co_return co_await future; }
} // namespace detail

// Runs `work` on a thread of the global pool and resumes the caller on its own thread with the result,
// or with the exception `work` threw. For work that would hold the UI thread up (decoding a large
// answer); `work` owns what it reads, and touches nothing of the caller's thread. A plain function, and
// best called from one: g++ 12 may destroy a lambda made inside a coroutine body twice.
template <typename F>
QCoro::Task<std::invoke_result_t<F &>> onWorkerThread(F work)
{
    using T = std::invoke_result_t<F &>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return detail::awaitFuture(std::move(future));
}

// Frees `value` on a thread of the global pool, for a large structure whose freeing would hold the UI
// thread up (where another copy still shares its data, only a reference goes there).
template <typename T> void releaseOnWorkerThread(T value)
{
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { T gone = std::move(value); });
}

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

// One operation in flight at a time, shared by every caller that arrives while it runs: all of them get
// the same result or the same error. The next call after it ends starts a new one.
template <typename T>
class SharedFlight
{
public:
    bool running() const { return current_ != nullptr; }
    // The next join starts a new operation; the one running goes on for the callers it has.
    void forget() { current_.reset(); }

    QCoro::Task<T> join(std::function<QCoro::Task<T>()> start)
    {
        std::shared_ptr<Flight> flight = current_;
        if (!flight) {
            flight = std::make_shared<Flight>();
            current_ = flight;
            (void)run(flight, this->alive_, std::move(start));
        }
        if (!flight->done) {
            Wakeup wake;
            auto it = flight->waiters.insert(flight->waiters.end(), &wake);
            co_await wake;
            flight->waiters.erase(it);
        }
        if (flight->error)
            std::rethrow_exception(flight->error);
        co_return T(*flight->value);
    }

private:
    struct Flight
    {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::list<Wakeup *> waiters;
    };

    static QCoro::Task<void> run(std::shared_ptr<Flight> flight, std::shared_ptr<SharedFlight *> owner,
                                 std::function<QCoro::Task<T>()> start)
    {
        try {
            flight->value.emplace(co_await start());
        } catch (...) {
            flight->error = std::current_exception();
        }
        flight->done = true;
        if (*owner && (*owner)->current_ == flight)
            (*owner)->current_.reset();
        for (Wakeup *wake : flight->waiters)
            wake->fire();
    }

    std::shared_ptr<Flight> current_;
    // Lets a flight that outlives its owner finish without touching it.
    std::shared_ptr<SharedFlight *> alive_ = std::make_shared<SharedFlight *>(this);

public:
    SharedFlight() = default;
    SharedFlight(const SharedFlight &) = delete;
    SharedFlight &operator=(const SharedFlight &) = delete;
    ~SharedFlight() { *alive_ = nullptr; }
};

// Turns taken in the order asked, one at a time: for requests whose order at the peer matters (a later
// report must not land before an earlier one). Await take(), do the work, then call done(), on every
// path. Keep it in a shared_ptr that each waiter holds, so a turn outlives the one who made the queue.
class InTurn
{
public:
    QCoro::Task<void> take();
    void done();

private:
    bool busy_ = false;
    std::list<std::shared_ptr<Wakeup>> waiting_;
};

// Runs the task to its end without awaiting it; an exception that escapes it is logged and reported.
void detach(QCoro::Task<void> &&task, const QString &what);

namespace detail {
template <typename T> struct Race
{
    Wakeup wake;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<void> runRace(QCoro::Task<T> task, std::shared_ptr<Race<T>> race)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            race->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        race->error = std::current_exception();
    }
    race->done = true;
    race->wake.fire();
}
} // namespace detail

// The task's result, or TimeoutException "<what> took longer than <n> ms" once `limit` has passed on
// `clock`. A task that loses the race runs on to its end; its result is dropped.
template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit, QString what,
                             std::shared_ptr<Clock> clock = Clock::system())
{
    auto race = std::make_shared<detail::Race<T>>();
    auto running = detail::runRace<T>(std::move(task), race);
    (void)running;
    std::unique_ptr<Timer> timer;
    if (!race->done) {
        timer = clock->createTimer([race] { race->wake.fire(); });
        timer->start(limit, false);
        co_await race->wake;
    }
    if (!race->done)
        throw TimeoutException(QStringLiteral("%1 took longer than %2 ms").arg(what).arg(limit.count()));
    if (race->error)
        std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>)
        co_return T(*race->value);
}

} // namespace wavorly
