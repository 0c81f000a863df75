/*
 * Queues the waiting coroutine's resumption on the event loop, emptying the stored handle first.
 */
#include "sonos/Wakeup.h"

#include <QTimer>
#include <utility>

namespace wavorly::sonos {

void Wakeup::fire()
{
    if (fired_)
        return;
    // Set even when nobody waits yet: a later co_await then continues without suspending.
    fired_ = true;
    if (auto handle = std::exchange(handle_, {}))
        QTimer::singleShot(0, [handle] { handle.resume(); });
}

} // namespace wavorly::sonos
