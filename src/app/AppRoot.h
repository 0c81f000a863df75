#pragma once
// The app root (TarnbyApp): what the window's root component needs beyond layout. It resolves routes,
// tells the window which full-window overlays to draw, owns the drawer's sign-in flow, observes the app
// lifecycle and holds the navigator key through which code outside any screen reaches the window (the
// messenger is the container's AppMessenger). The app-wide listeners that connect the subsystems
// (AppListeners) are registered by its first build and live as long as it does.

#include "app/AppLifecycle.h"
#include "app/AppListeners.h"
#include "app/SignInFlow.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <optional>

namespace wavorly {

class Container;

// The question before the window closes while something records: `station` is the captured station's
// name (empty for one without a name) when a capture runs; `micTake` a take that is not finished.
// Empty when nothing records: the window closes at once.
QString quitQuestionText(const std::optional<QString> &station, bool micTake);

// The bootstrap's start-up work (TarnbyBootstrap): started in order and never awaited, so that none of it
// holds up the first frame; each part handles its own failure.
void startBootstrapWork(Container &container);

Q_MOC_INCLUDE("app/Container.h")

class AppRoot : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(wavorly::Container *container READ container WRITE setContainer NOTIFY containerChanged)
    Q_PROPERTY(wavorly::SignInFlow *signIn READ signIn NOTIFY containerChanged)
    // The window's QWindow::Visibility; a minimised or hidden window is in the background.
    Q_PROPERTY(int windowVisibility READ windowVisibility WRITE setWindowVisibility NOTIFY windowVisibilityChanged)
    Q_PROPERTY(QString lifecycleState READ lifecycleStateName NOTIFY lifecycleStateChanged)
    // The two full-window overlays above every route.
    Q_PROPERTY(bool loginRecovering READ loginRecovering NOTIFY overlaysChanged)
    Q_PROPERTY(bool updateRequired READ updateRequired NOTIFY overlaysChanged)
    // The navigator key: the root navigator (ScreenStack).
    Q_PROPERTY(QObject *navigator READ navigator WRITE setNavigator NOTIFY keysChanged)
    // The app-wide listeners; none before the first build. The window opens their consent dialogs.
    Q_PROPERTY(wavorly::AppListeners *listeners READ listeners NOTIFY listenersChanged)

public:
    explicit AppRoot(QObject *parent = nullptr);
    ~AppRoot() override;

    Container *container() const { return container_; }
    void setContainer(Container *container);
    SignInFlow *signIn() const { return signIn_; }
    int windowVisibility() const { return int(visibility_); }
    void setWindowVisibility(int visibility);
    LifecycleState lifecycleState() const { return state_; }
    QString lifecycleStateName() const { return lifecycleName(state_); }
    bool loginRecovering() const;
    bool updateRequired() const;
    QObject *navigator() const { return navigator_; }
    void setNavigator(QObject *navigator);
    AppListeners *listeners() const { return listeners_; }

    // What closing the window would stop, as the text of the question; empty when nothing records.
    Q_INVOKABLE QString quitQuestion() const;

    // {screen, properties} for a route name; empty when nothing builds it.
    Q_INVOKABLE QVariantMap route(const QString &name) const;

    void classBegin() override {}
    // The first build of the app root.
    void componentComplete() override;

public Q_SLOTS:
    // Qt's application state; tests call it as the platform would.
    void applicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void containerChanged();
    void windowVisibilityChanged();
    void lifecycleStateChanged();
    void overlaysChanged();
    void keysChanged();
    void listenersChanged();
    // Back in the foreground (resumed), after the command inbox was told and the automatic sign-in, the
    // configuration refresh and the cast adoption started.
    void resumed();
    // Paused, hidden or detached, after the command inbox was told.
    void movedToBackground();

private:
    void updateLifecycle();
    void registerListeners();

    QPointer<Container> container_;
    SignInFlow *signIn_ = nullptr;
    Qt::ApplicationState appState_ = Qt::ApplicationActive;
    QWindow::Visibility visibility_ = QWindow::Windowed;
    LifecycleState state_ = LifecycleState::Resumed;
    bool complete_ = false;
    bool startingUp_ = true; // until the first activation or the first move to the background
    QPointer<QObject> navigator_;
    AppListeners *listeners_ = nullptr;
};

} // namespace wavorly
