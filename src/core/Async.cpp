#include "core/Async.h"

#include "core/CrashReporter.h"
#include "core/Errors.h"

#include <QDebug>
#include <QTimer>

namespace wavorly {

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qWarning().noquote() << what << "failed:" << errorText(std::current_exception());
        reportUnexpected(std::current_exception());
    }
}
} // namespace

void Wakeup::fire()
{
    if (fired_)
        return;
    fired_ = true;
    if (auto handle = std::exchange(handle_, {}))
        QTimer::singleShot(0, [handle] { handle.resume(); });
}

QCoro::Task<void> InTurn::take()
{
    if (!busy_) {
        busy_ = true;
        co_return;
    }
    auto wake = std::make_shared<Wakeup>();
    waiting_.push_back(wake);
    co_await *wake; // the turn is handed over still taken: nobody slips in before this one resumes
}

void InTurn::done()
{
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    const std::shared_ptr<Wakeup> next = waiting_.front();
    waiting_.pop_front();
    next->fire();
}

void detach(QCoro::Task<void> &&task, const QString &what)
{
    // The outer task's frame lives until it completes, whether or not its handle is kept.
    (void)guarded(std::move(task), what);
}

} // namespace wavorly
