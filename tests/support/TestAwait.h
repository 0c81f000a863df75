#pragma once
// Runs a coroutine to its end inside a test. Unlike QCoro::waitFor of QCoro 0.8, a task that fails
// after it suspended rethrows here instead of leaving the event loop running forever.

#include "core/Errors.h"

#include <QEventLoop>
#include <QString>
#include <QCoroTask>
#include <exception>
#include <optional>

namespace wavorly::test {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done,
                          QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

template <typename T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Slot> result;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = [](QCoro::Task<void> t, std::exception_ptr *e, bool *d, QEventLoop *l) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                *e = std::current_exception();
            }
            *d = true;
            l->quit();
        };
        auto running = runner(std::move(task), &error, &done, &loop);
        if (!done)
            loop.exec();
    } else {
        auto running = detail::capture<T>(std::move(task), &result, &error, &done, &loop);
        if (!done)
            loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Runs the task and gives the text of the error it ended with, or "" when it succeeded.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

} // namespace wavorly::test
