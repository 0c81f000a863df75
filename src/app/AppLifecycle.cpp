#include "app/AppLifecycle.h"

namespace wavorly {

QString lifecycleName(LifecycleState state)
{
    switch (state) {
    case LifecycleState::Resumed:
        return QStringLiteral("resumed");
    case LifecycleState::Inactive:
        return QStringLiteral("inactive");
    case LifecycleState::Paused:
        return QStringLiteral("paused");
    case LifecycleState::Hidden:
        return QStringLiteral("hidden");
    case LifecycleState::Detached:
        return QStringLiteral("detached");
    }
    return {};
}

bool windowShown(QWindow::Visibility visibility)
{
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

LifecycleState lifecycleFrom(Qt::ApplicationState state, bool shown)
{
    if (state == Qt::ApplicationSuspended)
        return LifecycleState::Paused;
    if (state == Qt::ApplicationHidden || !shown)
        return LifecycleState::Hidden;
    if (state == Qt::ApplicationInactive)
        return LifecycleState::Inactive;
    return LifecycleState::Resumed;
}

LifecycleChange lifecycleChange(LifecycleState state)
{
    switch (state) {
    case LifecycleState::Resumed:
        return LifecycleChange::Foreground;
    case LifecycleState::Inactive:
        return LifecycleChange::None;
    case LifecycleState::Paused:
    case LifecycleState::Hidden:
    case LifecycleState::Detached:
        return LifecycleChange::Background;
    }
    return LifecycleChange::None;
}

} // namespace wavorly
