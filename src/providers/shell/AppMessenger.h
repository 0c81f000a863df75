#pragma once
// The app-wide messenger: snack bars shown above every route, so that a message outlives the screen that
// sent it (a form that closes on success, a settings screen that returns home). One view
// (qml/widgets/AppSnackBar.qml) placed by the app root attaches to it and draws the current snack bar;
// a newer one replaces it. Banners work the same way through their own view (qml/widgets/AppBanner.qml)
// at the top of the window: one at a time, with no time limit.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace wavorly {

class AppMessenger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool exists READ exists NOTIFY existsChanged)

public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    struct SnackBar
    {
        QString text;
        // Zero: no time limit; the snack bar stays until it is dismissed or replaced.
        std::chrono::milliseconds duration = defaultDuration;
        QString actionLabel; // empty: no action
        std::function<void()> action;
    };

    struct Banner
    {
        struct Action
        {
            QString label;
            std::function<void()> run;
        };
        QString text;
        QString icon; // a name the view draws ("lock"); empty: none
        QList<Action> actions;
    };

    using QObject::QObject;

    // True while a view is attached, i.e. while the window has a messenger.
    bool exists() const { return views_ > 0; }

    // Shows it in place of the current one; false (and nothing shown) when no view is attached.
    bool show(SnackBar snackBar);
    Q_INVOKABLE bool showText(const QString &text, int durationMs = 4000);
    Q_INVOKABLE void hideCurrent();

    // For the view.
    Q_INVOKABLE void attachView();
    Q_INVOKABLE void detachView();
    // The action of snack bar `id` was tapped: it runs once, and the snack bar goes.
    Q_INVOKABLE void triggerAction(int id);
    // Snack bar `id` timed out or was dismissed.
    Q_INVOKABLE void dismissed(int id);

    // 0 while nothing is shown.
    int currentId() const { return currentId_; }
    const SnackBar &current() const { return current_; }

    // Shows it in place of the current banner; false (and nothing shown) when no banner view is attached.
    bool showBanner(Banner banner);
    // Removes the banner that shows, if any. An action does not remove its banner by itself.
    Q_INVOKABLE void hideBanner();
    Q_INVOKABLE void attachBannerView();
    Q_INVOKABLE void detachBannerView();
    // Action `index` of banner `id` was tapped.
    Q_INVOKABLE void triggerBannerAction(int id, int index);
    bool bannerViewExists() const { return bannerViews_ > 0; }
    // 0 while no banner shows.
    int currentBannerId() const { return bannerId_; }
    const Banner &currentBanner() const { return banner_; }

Q_SIGNALS:
    void existsChanged();
    // durationMs 0: until dismissed, and then the view offers a close button.
    void snackBarShown(int id, const QString &text, int durationMs, const QString &actionLabel, bool dismissible);
    void snackBarHidden(int id);
    void bannerShown(int id, const QString &text, const QString &icon, const QStringList &actionLabels);
    void bannerHidden(int id);

private:
    void clear();

    int views_ = 0;
    int currentId_ = 0;
    int nextId_ = 1;
    SnackBar current_;
    int bannerViews_ = 0;
    int bannerId_ = 0;
    Banner banner_;
};

} // namespace wavorly
