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

void detach(QCoro::Task<void> &&task, const QString &what)
{
    // The outer task's frame lives until it completes, whether or not its handle is kept.
    (void)guarded(std::move(task), what);
}

} // namespace wavorly
