#include "app/AppListeners.h"

#include "app/Container.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Redact.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/shell/AppMessenger.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/shell/UpdateGate.h"
#include "quillon/providers/Quillon.h"

#include <QDebug>
#include <QQuickItem>
#include <utility>

namespace wavorly {

namespace {

QString failureText() { return redactSecrets(errorText(std::current_exception())); }

QCoro::Task<bool> nothingDone() { co_return false; }
QCoro::Task<void> notSignedIn() { co_return; }

// The refresh timer's run: a failure is printed and changes nothing.
QCoro::Task<void> proactiveRefresh(std::function<QCoro::Task<bool>()> unlock)
{
    QString failure;
    try {
        auto pending = unlock();
        co_await std::move(pending);
    } catch (...) {
        failure = failureText();
    }
    if (!failure.isEmpty())
        qInfo().noquote() << QStringLiteral("Proactive token refresh failed: ") + failure;
}

// The banner's "Sign in": a failed or cancelled sign-in leaves the flag as it is, and that is all.
QCoro::Task<void> signInFromBanner(std::function<QCoro::Task<void>()> login)
{
    try {
        auto pending = login();
        co_await std::move(pending);
    } catch (...) {
    }
}

std::optional<bool> answerFrom(const QVariant &answer)
{
    if (answer.isValid() && !answer.isNull() && answer.canConvert<bool>())
        return answer.toBool();
    return std::nullopt;
}

} // namespace

// ---- the consent dialog's request

ConsentRequest::ConsentRequest(InboxCommand command, std::function<void(std::optional<bool>)> onAnswer,
                               QObject *parent)
    : QObject(parent), command_(std::move(command)), onAnswer_(std::move(onAnswer))
{
}

QString ConsentRequest::promptText() const { return CommandInboxService::promptText(command_); }

void ConsentRequest::answerPrompt(const QVariant &answer)
{
    if (settled_)
        return;
    settled_ = true;
    if (onAnswer_)
        onAnswer_(answerFrom(answer));
}

void ConsentRequest::withdraw()
{
    if (settled_)
        return;
    settled_ = true;
    Q_EMIT withdrawn();
}

// ---- registration

template <typename T, typename Select, typename Act>
void AppListeners::listen(std::vector<std::function<void()>> &to, Select select, Act act)
{
    auto last = std::make_shared<T>(select());
    to.push_back([select, act, last] {
        T next = select();
        if (next == *last)
            return;
        const T previous = std::exchange(*last, next);
        act(previous, next);
    });
}

// A notice shows once as a snack bar and is then cleared at its source, shown or not, so the same text
// again is a new notice.
template <typename Select>
void AppListeners::listenForNotice(std::vector<std::function<void()>> &to, Select select,
                                   std::function<void()> AppListenerPorts::*clear)
{
    listen<std::optional<QString>>(to, select, [this, clear](const auto &, const std::optional<QString> &notice) {
        if (!notice)
            return;
        showNotice(*notice);
        if (const auto &clearAtSource = ports_.*clear)
            clearAtSource();
    });
}

AppListeners::AppListeners(AppListenerPorts ports, QObject *parent) : QObject(parent), ports_(std::move(ports))
{
    if (!ports_.clock)
        ports_.clock = Clock::system();

    // 1: signing in looks for a cast that a speaker still plays.
    listen<bool>(onAccount_, [this] { return signedIn(); }, [this](bool was, bool is) {
        if (is && !was)
            detach(tryAdoptCast(), QStringLiteral("cast adoption"));
    });
    // 2: every new expiry re-arms the refresh.
    listen<std::optional<QDateTime>>(
        onAccount_, [this] { return ports_.account ? ports_.account().tokenExpiry : std::nullopt; },
        [this](const auto &, const std::optional<QDateTime> &expiry) { scheduleProactiveRefresh(expiry); });
    // 3: the takeover notice.
    listenForNotice(
        onPlayer_, [this] { return ports_.player ? ports_.player().takeoverNotice : std::nullopt; },
        &AppListenerPorts::clearTakeoverNotice);
    // 4: the consent dialog, once per command that the inbox starts asking about.
    listen<std::optional<InboxCommand>>(
        onInbox_, [this] { return ports_.inbox ? ports_.inbox().pendingPrompt : std::nullopt; },
        [this](const std::optional<InboxCommand> &was, const std::optional<InboxCommand> &is) {
            if (!was && is)
                askConsent(*is);
            else if (was && !is)
                withdrawConsent(*was);
        });
    // 5: the inbox's notice.
    listenForNotice(
        onInbox_, [this] { return ports_.inbox ? ports_.inbox().notice : std::nullopt; },
        &AppListenerPorts::clearInboxNotice);
    // 6: the player's error notice.
    listenForNotice(
        onPlayer_, [this] { return ports_.player ? ports_.player().errorNotice : std::nullopt; },
        &AppListenerPorts::clearErrorNotice);
    // 7: the session banner.
    listen<bool>(onSession_, [this] { return ports_.sessionExpired && ports_.sessionExpired(); },
                 [this](bool, bool expired) { showSessionBanner(expired); });
    // 8: the ring screen while an alarm rings.
    listen<std::optional<QJsonObject>>(
        onRinging_, [this] { return ports_.ringingAlarm ? ports_.ringingAlarm() : std::nullopt; },
        [this](const auto &, const std::optional<QJsonObject> &alarm) {
            if (alarm)
                showRingScreen(*alarm);
            else
                popRingScreen();
        });
    // 9: the update nudge.
    listen<UpdateSeverity>(
        onSeverity_, [this] { return ports_.updateSeverity ? ports_.updateSeverity() : UpdateSeverity::None; },
        [this](UpdateSeverity, UpdateSeverity severity) {
            if (ports_.nudge)
                ports_.nudge(severity);
        });

    afterBuild();
}

// Disposal cancels the refresh timer (it goes with this object); work in flight finds this gone.
AppListeners::~AppListeners() = default;

AppListeners *AppListeners::attach(Container &container, QObject *parent)
{
    const QPointer<QuillonNotifier> store(&container.quillon().store());
    const QPointer<Quillon> account(&container.quillon());
    const QPointer<AudioNotifier> audio(&container.audioPlayer());
    const QPointer<CommandInboxService> inbox(&container.commandInbox());
    const QPointer<RingingAlarm> ringing(&container.ringingAlarm());
    DerivedValue<UpdateSeverity> *severityValue = &container.updateSeverity();
    const QPointer<DerivedValueBase> severity(severityValue);
    const QPointer<UpdateGate> gate(&container.updateGate());

    AppListenerPorts p;
    p.clock = container.clock();
    p.messenger = &container.messenger();
    p.account = [store] { return store ? store->state() : QuillonState{}; };
    p.player = [audio] { return audio ? audio->state() : PlayerState{}; };
    p.inbox = [inbox] { return inbox ? inbox->state() : CommandInboxState{}; };
    p.sessionExpired = [account] { return account && account->sessionExpired(); };
    p.ringingAlarm = [ringing] { return ringing ? ringing->alarmJson() : std::nullopt; };
    p.updateSeverity = [severity, severityValue] {
        return severity ? severityValue->value() : UpdateSeverity::None;
    };
    p.loginInProgress = [account] { return account && account->loginInProgress(); };
    p.adoptOrphanedCast = [audio] { return audio ? audio->adoptOrphanedCast() : nothingDone(); };
    p.tryAutoUnlock = [account] { return account ? account->tryAutoUnlock() : nothingDone(); };
    p.loginOidc = [account] { return account ? account->loginOidc() : notSignedIn(); };
    p.clearTakeoverNotice = [audio] {
        if (audio)
            audio->clearTakeoverNotice();
    };
    p.clearErrorNotice = [audio] {
        if (audio)
            audio->clearErrorNotice();
    };
    p.clearInboxNotice = [inbox] {
        if (inbox)
            inbox->clearNotice();
    };
    p.decide = [inbox](std::optional<bool> answer) {
        if (inbox)
            inbox->decide(answer);
    };
    p.nudge = [gate](UpdateSeverity s) {
        if (gate)
            gate->nudge(s);
    };

    auto *listeners = new AppListeners(std::move(p), parent);
    connect(store, &QuillonNotifier::stateChanged, listeners, &AppListeners::accountChanged);
    connect(audio, &AudioNotifier::stateChanged, listeners, &AppListeners::playerChanged);
    connect(inbox, &CommandInboxService::stateChanged, listeners, &AppListeners::inboxChanged);
    connect(account, &Quillon::sessionExpiredChanged, listeners, &AppListeners::sessionChanged);
    connect(ringing, &RingingAlarm::changed, listeners, &AppListeners::ringingChanged);
    connect(severityValue, &DerivedValueBase::changed, listeners, &AppListeners::severityChanged);
    connect(&container.myStations(), &MyStationsNotifier::actionFailed, listeners,
            [listeners](const QString &action, const QString &, const QString &message, bool) {
                listeners->stationActionFailed(action, message);
            });
    return listeners;
}

void AppListeners::setNavigator(QObject *navigator) { navigator_ = navigator; }

// ---- the holders' changes

namespace {
void runAll(const std::vector<std::function<void()>> &listeners)
{
    for (const auto &listener : listeners)
        listener();
}
} // namespace

void AppListeners::accountChanged()
{
    afterBuild();
    runAll(onAccount_);
}

void AppListeners::playerChanged() { runAll(onPlayer_); }
void AppListeners::inboxChanged() { runAll(onInbox_); }
void AppListeners::sessionChanged() { runAll(onSession_); }
void AppListeners::ringingChanged() { runAll(onRinging_); }

void AppListeners::severityChanged()
{
    afterBuild();
    runAll(onSeverity_);
}

bool AppListeners::signedIn() const
{
    return ports_.account && ports_.account().isOidcAuthenticated(ports_.clock->now());
}

// ---- the automatic sign-in

void AppListeners::afterBuild()
{
    if (!ports_.account || autoLoginQueued_)
        return;
    const QuillonState state = ports_.account();
    if (!state.hydrated || state.isOidcAuthenticated(ports_.clock->now()) || state.signedOut)
        return;
    // After the current frame; the run's own guard keeps it to one at a time.
    autoLoginQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            autoLoginQueued_ = false;
            detach(tryAutoLogin(), QStringLiteral("automatic sign-in"));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> AppListeners::tryAutoLogin()
{
    if (autoLoginRunning_ || !ports_.account || !ports_.tryAutoUnlock)
        co_return;
    const QuillonState state = ports_.account();
    if (!state.hydrated || state.isOidcAuthenticated(ports_.clock->now()) || state.signedOut)
        co_return;
    if (ports_.loginInProgress && ports_.loginInProgress())
        co_return;
    // A desktop build has neither a web redirect to complete nor an interrupted sign-in to resume (the
    // account reports false for both), so the silent sign-in from the stored refresh token is all.
    auto run = runFlagged(&AppListeners::autoLoginRunning_, ports_.tryAutoUnlock, QStringLiteral("OIDC auto-login failed: "));
    co_await std::move(run);
}

// ---- cast adoption

QCoro::Task<void> AppListeners::tryAdoptCast()
{
    if (adoptionRunning_ || !ports_.adoptOrphanedCast)
        co_return;
    const QDateTime now = ports_.clock->now();
    if (lastAdoption_ && lastAdoption_->secsTo(now) < kAdoptionInterval.count())
        co_return;
    if (!signedIn())
        co_return;
    if (ports_.player && ports_.player().isActive())
        co_return;
    // Only a check that got this far starts the minute's wait.
    lastAdoption_ = now;
    auto run = runFlagged(&AppListeners::adoptionRunning_, ports_.adoptOrphanedCast,
                          QStringLiteral("cast adoption check failed: "));
    co_await std::move(run);
}

QCoro::Task<void> AppListeners::runFlagged(bool AppListeners::*running, std::function<QCoro::Task<bool>()> job,
                                           QString failurePrefix)
{
    // The flag keeps a second run out while this one waits; a failure is logged, never thrown.
    this->*running = true;
    const QPointer<AppListeners> self(this);
    QString failure;
    try {
        auto pending = job();
        co_await std::move(pending);
    } catch (...) {
        failure = failureText();
    }
    if (!failure.isEmpty())
        qInfo().noquote() << failurePrefix + failure;
    if (self)
        self->*running = false;
}

// ---- the proactive token refresh

void AppListeners::scheduleProactiveRefresh(const std::optional<QDateTime> &expiry)
{
    refreshTimer_.reset();
    if (!expiry || !ports_.tryAutoUnlock)
        return;
    using std::chrono::milliseconds;
    const qint64 untilExpiry = ports_.clock->now().msecsTo(*expiry);
    const qint64 delay = std::max<qint64>(untilExpiry - milliseconds(kRefreshLead).count(), milliseconds(kRefreshFloor).count());
    refreshTimer_ = ports_.clock->createTimer([this] {
        // The account's silent sign-in is shared, so this never runs a second refresh beside another.
        detach(proactiveRefresh(ports_.tryAutoUnlock), QStringLiteral("proactive token refresh"));
    });
    refreshTimer_->start(milliseconds(delay), false);
}

// ---- notices

void AppListeners::showNotice(const QString &text)
{
    AppMessenger *messenger = ports_.messenger;
    if (!messenger || !messenger->exists())
        return;
    messenger->hideCurrent();
    messenger->showText(text);
}

QString AppListeners::stationActionFailureText(const QString &action, const QString &message)
{
    const QString verb = action == u"save"     ? QStringLiteral("Save")
                         : action == u"unsave" ? QStringLiteral("Remove")
                                               : QStringLiteral("Delete");
    return verb + QStringLiteral(" failed: ") + message;
}

void AppListeners::stationActionFailed(const QString &action, const QString &message)
{
    showNotice(stationActionFailureText(action, message));
}

// ---- the consent dialog

void AppListeners::askConsent(const InboxCommand &command)
{
    if (!navigator_) {
        // No window to ask in: no answer.
        if (ports_.decide)
            ports_.decide(std::nullopt);
        return;
    }
    if (consent_)
        consent_->withdraw();
    // Requests whose dialogs have long closed.
    for (ConsentRequest *old : findChildren<ConsentRequest *>(QString(), Qt::FindDirectChildrenOnly))
        if (old->settled() && old != consent_)
            old->deleteLater();
    const QPointer<AppListeners> self(this);
    auto asked = std::make_shared<QPointer<ConsentRequest>>();
    auto *request = new ConsentRequest(
        command,
        [self, asked](std::optional<bool> answer) {
            if (self && *asked)
                self->consentAnswered(*asked, answer);
        },
        this);
    *asked = request;
    consent_ = request;
    Q_EMIT consentRequested(request);
}

void AppListeners::consentAnswered(ConsentRequest *request, std::optional<bool> answer)
{
    if (consent_ == request)
        consent_ = nullptr;
    const std::optional<InboxCommand> pending = ports_.inbox ? ports_.inbox().pendingPrompt : std::nullopt;
    // The inbox completes whichever prompt is open, so the answer goes only to the command it was given for.
    if (pending && *pending == request->command()) {
        if (ports_.decide)
            ports_.decide(answer);
        return;
    }
    qInfo().noquote() << QStringLiteral("[inbox] consent answer dropped: the request it was given for is no longer open");
    if (pending)
        askConsent(*pending);
}

void AppListeners::withdrawConsent(const InboxCommand &command)
{
    if (consent_ && consent_->command() == command)
        consent_->withdraw();
}

// ---- the session banner

void AppListeners::showSessionBanner(bool expired)
{
    AppMessenger *messenger = ports_.messenger;
    if (!messenger || !messenger->exists())
        return;
    messenger->hideBanner();
    if (!expired)
        return;
    const QPointer<AppMessenger> shown(messenger);
    const std::function<QCoro::Task<void>()> login = ports_.loginOidc;
    AppMessenger::Banner banner;
    banner.text = kSessionExpiredText;
    banner.icon = QStringLiteral("lock");
    banner.actions.append({QStringLiteral("Sign in"), [shown, login] {
                               if (shown)
                                   shown->hideBanner();
                               if (login)
                                   detach(signInFromBanner(login), QStringLiteral("sign-in from the session banner"));
                           }});
    banner.actions.append({QStringLiteral("Dismiss"), [shown] {
                               if (shown)
                                   shown->hideBanner();
                           }});
    messenger->showBanner(std::move(banner));
}

// ---- the ring screen

void AppListeners::showRingScreen(const QJsonObject &alarm)
{
    Q_UNUSED(alarm); // the screen's model reads the ringing alarm itself
    if (ringScreen_)
        return; // one ring screen at a time
    if (!navigator_)
        return;
    QVariant pushed;
    const QVariantMap properties;
    QMetaObject::invokeMethod(navigator_, "push", Q_RETURN_ARG(QVariant, pushed), Q_ARG(QString, kRingScreen),
                              Q_ARG(QVariant, QVariant(properties)));
    auto *page = qobject_cast<QQuickItem *>(pushed.value<QObject *>());
    if (!page)
        return;
    ringScreen_ = page;
    // Closed by the user or removed here: the navigator takes the page out, and it is forgotten.
    const QPointer<AppListeners> self(this);
    connect(page, &QQuickItem::parentChanged, this, [self, page](QQuickItem *parent) {
        if (!parent && self && self->ringScreen_ == page)
            self->ringScreen_ = nullptr;
    });
}

void AppListeners::popRingScreen()
{
    const QPointer<QObject> route = std::exchange(ringScreen_, nullptr);
    auto *page = qobject_cast<QQuickItem *>(route.data());
    // Gone already, or no longer in the navigator.
    if (!page || !page->parentItem() || !navigator_)
        return;
    // Whatever was opened on top of the ring screen goes with it.
    for (int guard = navigator_->property("depth").toInt(); guard > 1; --guard) {
        const bool top = navigator_->property("currentItem").value<QObject *>() == page;
        QMetaObject::invokeMethod(navigator_, "pop");
        if (top)
            break;
    }
}

void AppListeners::checkRingingAtStart()
{
    if (!ports_.ringingAlarm)
        return;
    if (const std::optional<QJsonObject> alarm = ports_.ringingAlarm())
        showRingScreen(*alarm);
}

} // namespace wavorly
