#include "providers/AppMessenger.h"

namespace wavorly {

bool AppMessenger::show(SnackBar snackBar)
{
    if (!exists())
        return false;
    const int replaced = currentId();
    if (replaced)
        Q_EMIT snackBarHidden(replaced);
    currentId_ = nextId_++;
    current_ = std::move(snackBar);
    const int durationMs = int(current_.duration.count());
    Q_EMIT snackBarShown(currentId_, current_.text, durationMs, current_.actionLabel, durationMs <= 0);
    return true;
}

bool AppMessenger::showText(const QString &text, int durationMs)
{
    SnackBar snackBar;
    snackBar.text = text;
    snackBar.duration = std::chrono::milliseconds(durationMs > 0 ? durationMs : defaultDuration.count());
    return show(std::move(snackBar));
}

void AppMessenger::hideCurrent()
{
    const int id = currentId();
    if (!id)
        return;
    clear();
    Q_EMIT snackBarHidden(id);
}

void AppMessenger::attachView()
{
    if (views_++ == 0)
        Q_EMIT existsChanged();
}

void AppMessenger::detachView()
{
    if (views_ == 0)
        return;
    if (--views_ == 0) {
        clear();
        Q_EMIT existsChanged();
    }
}

void AppMessenger::triggerAction(int id)
{
    if (id != currentId())
        return;
    // Cleared first: the action may show the next snack bar.
    const std::function<void()> action = current_.action;
    clear();
    Q_EMIT snackBarHidden(id);
    if (action)
        action();
}

void AppMessenger::dismissed(int id)
{
    if (id != currentId())
        return;
    clear();
    Q_EMIT snackBarHidden(id);
}

void AppMessenger::clear()
{
    currentId_ = 0;
    current_ = SnackBar{};
}

} // namespace wavorly
