#pragma once
// The app-wide messenger: snack bars shown above every route, so that a message outlives the screen that
// sent it (a form that closes on success, a settings screen that returns home). One view
// (qml/widgets/AppSnackBar.qml) placed by the app root attaches to it and draws the current snack bar;
// a newer one replaces it.

#include <QObject>
#include <QString>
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

Q_SIGNALS:
    void existsChanged();
    // durationMs 0: until dismissed, and then the view offers a close button.
    void snackBarShown(int id, const QString &text, int durationMs, const QString &actionLabel, bool dismissible);
    void snackBarHidden(int id);

private:
    void clear();

    int views_ = 0;
    int currentId_ = 0;
    int nextId_ = 1;
    SnackBar current_;
};

} // namespace wavorly
