#include "app/AppRoot.h"

#include "app/AppRoutes.h"
#include "app/Container.h"
#include "app/SignInFlow.h"
#include "core/Async.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"

#include <QGuiApplication>

namespace wavorly {

namespace {

// The library's first load, once the saved session is back (before it, no token would be found and the
// library would stay empty); then what earlier runs could not upload: takes and picked files come back
// as rows of the upload queue, captured tracks go up by themselves.
QCoro::Task<void> startRecordingsLibrary(QPointer<Container> container)
{
    if (!container->quillon().store().hydrated()) {
        Wakeup wake;
        QObject context;
        QuillonNotifier *store = &container->quillon().store();
        QObject::connect(store, &QuillonNotifier::stateChanged, &context, [&wake, store] {
            if (store->hydrated())
                wake.fire();
        });
        QObject::connect(container, &QObject::destroyed, &context, [&wake] { wake.fire(); });
        co_await wake;
    }
    if (!container)
        co_return;
    const QPointer<RecordingsLibraryNotifier> library(&container->recordingsLibrary());
    auto load = library->load();
    co_await std::move(load);
    if (!container || !library || !container->quillon().store().state().accessToken)
        co_return;
    // The takes and picked files first: they show as rows at once, while the tracks go up one by one.
    auto restoring = container->uploads().restore();
    co_await std::move(restoring);
    if (!container || !library)
        co_return;
    auto pending = library->uploadPending();
    co_await std::move(pending);
}

} // namespace

void startBootstrapWork(Container &container)
{
    detach(container.quillon().store().hydrate(), QStringLiteral("account hydrate"));
    detach(startRecordingsLibrary(&container), QStringLiteral("recordings library start-up"));
    detach(container.remoteConfig().init(), QStringLiteral("remote configuration start-up"));
    // No media-session handler exists in this build, so there is no browse tree to keep notified.
}

AppRoot::AppRoot(QObject *parent) : QObject(parent)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        appState_ = app->applicationState();
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppRoot::applicationStateChanged);
    }
    state_ = lifecycleFrom(appState_, wavorly::windowShown(visibility_));
}

// Disposal stops observing the lifecycle (the connection goes with this object).
AppRoot::~AppRoot() = default;

void AppRoot::setContainer(Container *container)
{
    if (container_ == container)
        return;
    if (container_)
        disconnect(&container_->updateSeverity(), nullptr, this, nullptr);
    delete signIn_;
    signIn_ = nullptr;
    delete listeners_;
    listeners_ = nullptr;
    container_ = container;
    if (container_) {
        signIn_ = new SignInFlow(&container_->quillon(), this);
        // The sign-in's failure reaches the window's messenger even when the drawer is gone.
        AppMessenger *messenger = &container_->messenger();
        connect(signIn_, &SignInFlow::failed, messenger, [messenger](const QString &message) {
            messenger->showText(message);
        });
        connect(&container_->updateSeverity(), &DerivedValueBase::changed, this, &AppRoot::overlaysChanged);
    }
    Q_EMIT containerChanged();
    Q_EMIT overlaysChanged();
    if (complete_)
        registerListeners();
}

void AppRoot::setWindowVisibility(int visibility)
{
    const auto next = QWindow::Visibility(visibility);
    if (visibility_ == next)
        return;
    visibility_ = next;
    Q_EMIT windowVisibilityChanged();
    updateLifecycle();
}

void AppRoot::applicationStateChanged(Qt::ApplicationState state)
{
    appState_ = state;
    updateLifecycle();
}

void AppRoot::updateLifecycle()
{
    const LifecycleState next = lifecycleFrom(appState_, wavorly::windowShown(visibility_));
    if (next == state_)
        return;
    state_ = next;
    Q_EMIT lifecycleStateChanged();
    if (!complete_)
        return; // the first build has not happened: nothing listens yet
    switch (lifecycleChange(next)) {
    case LifecycleChange::Foreground:
        // A desktop window that gets its first focus is starting, not coming back: the start-up work
        // covers it.
        if (startingUp_) {
            startingUp_ = false;
            break;
        }
        // The command inbox first; then, without awaiting, the automatic sign-in, the configuration
        // refresh and the cast adoption.
        if (container_)
            container_->commandInbox().setForeground(true);
        if (listeners_)
            detach(listeners_->tryAutoLogin(), QStringLiteral("automatic sign-in"));
        if (container_)
            detach(container_->remoteConfig().refreshIfStale(), QStringLiteral("remote configuration refresh"));
        if (listeners_)
            detach(listeners_->tryAdoptCast(), QStringLiteral("cast adoption"));
        Q_EMIT resumed();
        break;
    case LifecycleChange::Background:
        startingUp_ = false;
        if (container_)
            container_->commandInbox().setForeground(false);
        Q_EMIT movedToBackground();
        break;
    case LifecycleChange::None:
        break;
    }
}

bool AppRoot::loginRecovering() const { return container_ && container_->quillon().loginRecovering(); }

bool AppRoot::updateRequired() const
{
    return container_ && container_->updateSeverity().value() == UpdateSeverity::Required;
}

void AppRoot::setNavigator(QObject *navigator)
{
    if (navigator_ == navigator)
        return;
    navigator_ = navigator;
    if (listeners_)
        listeners_->setNavigator(navigator);
    Q_EMIT keysChanged();
}

QString quitQuestionText(const std::optional<QString> &station, bool micTake)
{
    if (!station && !micTake)
        return {};
    const QString captured = !station ? QString()
                             : station->trimmed().isEmpty()
                                 ? QStringLiteral("a station")
                                 : QStringLiteral("\u201c") + station->trimmed() + QStringLiteral("\u201d");
    const QString what = station && micTake ? captured + QStringLiteral(" and a microphone take")
                         : station          ? captured
                                            : QStringLiteral("a microphone take");
    const QString stops = station && micTake ? QStringLiteral("both")
                          : station          ? QStringLiteral("the recording")
                                             : QStringLiteral("the take");
    return QStringLiteral("Wavorly is recording ") + what + QStringLiteral(". Quitting stops ") + stops +
           QStringLiteral("; what is recorded so far is kept.");
}

QString AppRoot::quitQuestion() const
{
    if (!container_)
        return {};
    const RecordingNotifier &capture = container_->recorder();
    const MicRecordingNotifier &mic = container_->micRecording();
    const bool take = mic.active() || mic.state().status == MicStatus::finishing;
    const std::optional<QString> station =
        capture.recording() ? std::optional<QString>(capture.stationName()) : std::nullopt;
    return quitQuestionText(station, take);
}

QVariantMap AppRoot::route(const QString &name) const
{
    const AppRoute r = resolveRoute(name);
    if (!r.isValid())
        return {};
    return {{QStringLiteral("screen"), r.screen}, {QStringLiteral("properties"), r.properties}};
}

void AppRoot::componentComplete()
{
    complete_ = true;
    if (!container_)
        return;
    // The first build listens to playback and watches the command inbox's polling flag, which creates
    // both for the run.
    container_->audioPlayer();
    container_->commandInbox();
    registerListeners();
}

void AppRoot::registerListeners()
{
    if (!container_) {
        Q_EMIT listenersChanged();
        return;
    }
    listeners_ = AppListeners::attach(*container_, this);
    listeners_->setNavigator(navigator_);
    // One check after the first frame: an alarm that already rings gets its ring screen.
    QMetaObject::invokeMethod(listeners_, &AppListeners::checkRingingAtStart, Qt::QueuedConnection);
    Q_EMIT listenersChanged();
}

} // namespace wavorly
