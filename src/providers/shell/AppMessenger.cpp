#include "providers/shell/AppMessenger.h"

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

bool AppMessenger::showBanner(Banner banner)
{
    if (!bannerViewExists())
        return false;
    hideBanner();
    bannerId_ = nextId_++;
    banner_ = std::move(banner);
    QStringList labels;
    for (const Banner::Action &action : std::as_const(banner_.actions))
        labels.append(action.label);
    Q_EMIT bannerShown(bannerId_, banner_.text, banner_.icon, labels);
    return true;
}

void AppMessenger::hideBanner()
{
    const int id = bannerId_;
    if (!id)
        return;
    bannerId_ = 0;
    banner_ = Banner{};
    Q_EMIT bannerHidden(id);
}

void AppMessenger::attachBannerView() { ++bannerViews_; }

void AppMessenger::detachBannerView()
{
    if (bannerViews_ > 0 && --bannerViews_ == 0) {
        bannerId_ = 0;
        banner_ = Banner{};
    }
}

void AppMessenger::triggerBannerAction(int id, int index)
{
    if (id != bannerId_ || index < 0 || index >= banner_.actions.size())
        return;
    // A copy: the action may hide this banner or show the next one.
    const std::function<void()> run = banner_.actions.at(index).run;
    if (run)
        run();
}

} // namespace wavorly
