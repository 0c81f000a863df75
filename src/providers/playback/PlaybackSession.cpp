/*
 * Implements waits that end either by their timer or early through wakeAll(), whichever fires
 * first.
 */
#include "providers/playback/PlaybackSession.h"

#include "core/Async.h"
#include "core/Clock.h"

namespace wavorly {

QCoro::Task<void> Naps::nap(std::chrono::milliseconds delay)
{
    auto wake = std::make_shared<Wakeup>();
    waits_.removeIf([](const std::weak_ptr<Wakeup> &w) { return w.expired(); });
    // The list holds only weak references; the timer callback and the waiting coroutine keep the
    // wakeup alive.
    waits_.append(wake);
    auto timer = clock_->createTimer([wake] { wake->fire(); });
    timer->start(delay, false);
    co_await *wake;
}

void Naps::wakeAll()
{
    // The list is emptied first, so a woken waiter may nap again.
    const auto waits = std::exchange(waits_, {});
    for (const auto &weak : waits)
        if (const auto wake = weak.lock())
            wake->fire();
}

} // namespace wavorly
