#pragma once
// A value loaded once on first use and shared by every reader: readers that arrive while the load runs
// wait for the same result; a failed load keeps its error for every later reader.

#include "core/Async.h"

#include <QCoroTask>
#include <exception>
#include <functional>
#include <list>
#include <optional>

namespace wavorly {

template <typename T>
class AsyncValue
{
public:
    using Loader = std::function<QCoro::Task<T>()>;
    explicit AsyncValue(Loader loader) : loader_(std::move(loader)) {}

    // The value once loaded, else none (also while loading and after a failure).
    const std::optional<T> &current() const { return value_; }

    QCoro::Task<T> get()
    {
        if (!started_) {
            started_ = true;
            run();
        }
        if (!settled_) {
            Wakeup wake;
            auto it = waiters_.insert(waiters_.end(), &wake);
            co_await wake;
            waiters_.erase(it);
        }
        if (error_)
            std::rethrow_exception(error_);
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        co_return T(*value_);
    }

private:
    QCoro::Task<void> runTask()
    {
        try {
            value_ = co_await loader_();
        } catch (...) {
            error_ = std::current_exception();
        }
        settled_ = true;
        for (Wakeup *wake : waiters_)
            wake->fire();
    }
    void run() { task_.emplace(runTask()); }

    Loader loader_;
    std::optional<T> value_;
    std::exception_ptr error_;
    bool started_ = false;
    bool settled_ = false;
    std::list<Wakeup *> waiters_;
    std::optional<QCoro::Task<void>> task_;
};

} // namespace wavorly
