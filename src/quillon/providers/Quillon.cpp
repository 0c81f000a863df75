#include "quillon/providers/Quillon.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Preferences.h"
#include "core/Redact.h"
#include "quillon/services/AuthClient.h"
#include "quillon/services/SessionCredentialsService.h"
#include "quillon/services/StorageService.h"
#include "quillon/services/SyncApi.h"

#include <QDebug>
#include <QPointer>
#include <QScopeGuard>

namespace wavorly {

namespace {
QString safeText(const std::exception &e) { return redactSecrets(errorText(e)); }
} // namespace

Quillon::Quillon(QuillonDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
    storage_ = std::make_shared<StorageService>(deps_.secureStore, deps_.preferences, deps_.apiBaseUrl);
    credentials_ = std::make_shared<SessionCredentialsService>(deps_.secureStore, deps_.clock, deps_.preferences);
    syncApi_ = std::make_shared<SyncApi>(deps_.apiBaseUrl, deps_.plainClient);
    oidc_ = std::make_shared<OidcService>(deps_.oidc, deps_.plainClient, deps_.urlOpener, deps_.clock);
    store_ = new QuillonNotifier(storage_, deps_.clock, deps_.apiBaseUrl, this);
    oidc_->browserUnavailable = [alive = alive_](const QUrl &address) {
        if (*alive)
            (*alive)->setSignInAddress(address.toString(QUrl::FullyEncoded), true);
    };
    oidc_->waitingAt = [alive = alive_](const QUrl &address) {
        if (*alive)
            (*alive)->setSignInAddress(address.toString(QUrl::FullyEncoded), (*alive)->browserUnavailable_);
    };

    // The token is read at each request, so the client never needs rebuilding. API objects may keep the
    // client after this module is gone; the alive token (not a QPointer, which must not die inside our
    // own destructor) tells it so.
    std::shared_ptr<Quillon *> alive = alive_;
    authClient_ = std::make_shared<AuthClient>(
        deps_.plainClient, deps_.apiBaseUrl,
        [alive]() -> std::optional<QString> { return *alive ? (*alive)->store_->state().accessToken : std::nullopt; },
        [alive]() -> QCoro::Task<std::optional<QString>> {
            if (!*alive)
                co_return std::nullopt;
            co_return co_await (*alive)->refreshAccessToken();
        },
        [alive] {
            if (*alive)
                (*alive)->setSessionExpired(true);
        },
        [alive](const QString &token) { return *alive && (*alive)->store_->heldByAccount(token); });
}

Quillon::~Quillon() { *alive_ = nullptr; }

void Quillon::setSessionExpired(bool expired)
{
    if (sessionExpired_ == expired)
        return;
    sessionExpired_ = expired;
    Q_EMIT sessionExpiredChanged();
}

void Quillon::setLoginInProgress(bool running)
{
    // An address belongs to the attempt that showed it: a new attempt or the end of this one drops it.
    setSignInAddress({});
    if (loginInProgress_ == running)
        return;
    loginInProgress_ = running;
    Q_EMIT loginInProgressChanged();
}

void Quillon::setSignInAddress(const QString &address, bool browserUnavailable)
{
    browserUnavailable = browserUnavailable && !address.isEmpty();
    if (signInAddress_ == address && browserUnavailable_ == browserUnavailable)
        return;
    signInAddress_ = address;
    browserUnavailable_ = browserUnavailable;
    Q_EMIT signInAddressChanged();
}

bool Quillon::asksForLogin() const
{
    return deps_.preferences && deps_.preferences->boolean(kAskLoginKey).value_or(false);
}

void Quillon::setAsksForLogin(bool ask)
{
    if (!deps_.preferences || asksForLogin() == ask)
        return;
    try {
        if (ask)
            deps_.preferences->setBoolean(kAskLoginKey, true);
        else
            deps_.preferences->remove(kAskLoginKey);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Could not note the sign-out for the next sign-in: ") +
                                    errorText(e);
    }
}

QCoro::Task<void> Quillon::loginOidc(bool recovery)
{
    Q_UNUSED(recovery); // a resumed sign-in runs like any other in this build
    // A sign-in still waiting for the browser gives way to the new one (the user may have closed that
    // page); one that already has its code is nearly done and is left to finish.
    if (loginInProgress_ && !oidc_->cancelLogin())
        throw OidcException(QStringLiteral("A login is already in progress"));
    setLoginInProgress(true);
    const int generation = ++loginGeneration_;
    // The session moves on only when this sign-in completes: a refresh that ends meanwhile still keeps
    // what it brought back (a provider that rotates has spent the token that was sent), so giving this
    // sign-in up leaves a working session.
    const int session = sessionEpoch_;
    QPointer<Quillon> self(this);
    auto done = qScopeGuard([self, generation] {
        if (self && self->loginGeneration_ == generation)
            self->setLoginInProgress(false);
    });
    auto oidc = oidc_;
    OidcTokens tokens = co_await oidc->login(asksForLogin());
    if (!self || self->sessionEpoch_ != session)
        throw LoginCancelled(); // signed out meanwhile: write nothing
    co_await completeLogin(std::move(tokens));
}

void Quillon::cancelLogin()
{
    // The cancelled sign-in ends on the next turn of the event loop; the user may start another now.
    if (oidc_->cancelLogin()) {
        ++loginGeneration_;
        setLoginInProgress(false);
    }
}

QCoro::Task<void> Quillon::completeLogin(OidcTokens tokens)
{
    QPointer<Quillon> self(this);
    auto credentials = credentials_;
    // Whatever refresh is still running belongs to the session these tokens replace.
    const int session = ++sessionEpoch_;
    store_->beginSession(tokens.accessToken, tokens.expiry, tokens.refreshToken, tokens.subject);
    setAsksForLogin(false);
    stopReconnecting();
    syncApi_->setBearerToken(tokens.accessToken);
    setSessionExpired(false);
    co_await registerAccount(false, session);
    if (!self || self->sessionEpoch_ != session)
        co_return;
    if (!tokens.refreshToken)
        co_return;
    try {
        co_await credentials->storeRefreshToken(*tokens.refreshToken);
    } catch (const std::exception &e) {
        // The keyring's own words (often a D-Bus path) are for the log; the user learns what it means.
        qWarning().noquote() << QStringLiteral("The refresh token could not be stored: ") + safeText(e);
        throw SignInNotRemembered();
    }
}

QCoro::Task<void> Quillon::registerAccount(bool logFailures, int session)
{
    QPointer<Quillon> self(this);
    auto syncApi = syncApi_;
    try {
        const RegisterResponse response = co_await syncApi->registerOidc();
        if (!self || self->sessionEpoch_ != session)
            co_return;
        UserState user = store_->state().user;
        user.username = response.username.value_or(response.userId);
        user.userId = response.userId;
        store_->setUser(user);
    } catch (const SyncApiException &e) {
        // Already registered: the account exists, which is all this step wants.
        if (e.status() == 409)
            co_return;
        if (!logFailures)
            throw;
        qWarning().noquote() << QStringLiteral("Auto-login register failed: ") + safeText(e);
    } catch (const std::exception &e) {
        if (!logFailures)
            throw;
        qWarning().noquote() << QStringLiteral("Auto-login register failed: ") + safeText(e);
    }
}

QCoro::Task<std::optional<QString>> Quillon::refreshAccessToken()
{
    if (lastFailedRefresh_ && lastFailedRefresh_->msecsTo(deps_.clock->now()) <
                                  std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshHoldOff).count())
        co_return std::nullopt;
    QPointer<Quillon> self(this);
    const std::optional<QString> token = co_await sharedRefresh();
    if (self && token)
        self->setSessionExpired(false);
    co_return token;
}

QCoro::Task<std::optional<QString>> Quillon::sharedRefresh()
{
    // g++ 12 destroys a capturing lambda twice when it is built inside a co_await expression: name it.
    std::shared_ptr<Quillon *> alive = alive_;
    std::function<QCoro::Task<std::optional<QString>>()> start =
        [alive]() -> QCoro::Task<std::optional<QString>> {
        if (!*alive)
            co_return std::nullopt;
        co_return co_await (*alive)->doSharedRefresh();
    };
    return refreshFlight_.join(std::move(start));
}

QCoro::Task<std::optional<QString>> Quillon::doSharedRefresh()
{
    // After a sign-out in this run only a new sign-in brings tokens back; a 401 meanwhile must not.
    if (store_->state().signedOut)
        co_return std::nullopt;
    QPointer<Quillon> self(this);
    auto credentials = credentials_;
    auto oidc = oidc_;
    const int session = sessionEpoch_;
    auto current = [&self, session] { return self && self->sessionEpoch_ == session; };
    // An unreadable entry reaches every waiter as it is; it is not a failed refresh.
    const std::optional<QString> stored = co_await credentials->loadRefreshToken();
    if (!current())
        co_return std::nullopt;
    if (!stored) {
        stopReconnecting(); // no session left to bring back
        co_return std::nullopt;
    }
    try {
        const OidcTokens tokens = co_await oidc->refresh(*stored);
        if (!current())
            co_return std::nullopt; // signed out or signed in anew meanwhile: write nothing
        store_->setOidcTokens(tokens.accessToken, tokens.expiry, tokens.refreshToken, tokens.subject);
        syncApi_->setBearerToken(tokens.accessToken);
        if (tokens.refreshToken)
            co_await credentials->storeRefreshToken(*tokens.refreshToken);
        if (!self)
            co_return std::nullopt;
        lastFailedRefresh_.reset();
        refreshEnded(false, false);
        co_return tokens.accessToken;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("OIDC token refresh failed: ") + safeText(e);
        // No connection, no answer in time, or a server error: the provider is away, not refusing.
        const bool unreachable = dynamic_cast<const NetworkException *>(&e) ||
                                 dynamic_cast<const TimeoutException *>(&e) ||
                                 dynamic_cast<const OidcServerError *>(&e);
        if (self) {
            self->lastFailedRefresh_ = self->deps_.clock->now();
            if (current())
                self->refreshEnded(true, unreachable);
        }
        co_return std::nullopt;
    }
}

QCoro::Task<bool> Quillon::tryAutoUnlock()
{
    std::shared_ptr<Quillon *> alive = alive_;
    std::function<QCoro::Task<bool>()> start = [alive]() -> QCoro::Task<bool> {
        if (!*alive)
            co_return false;
        co_return co_await (*alive)->doTryAutoUnlock();
    };
    return autoUnlockFlight_.join(std::move(start));
}

QCoro::Task<bool> Quillon::doTryAutoUnlock()
{
    QPointer<Quillon> self(this);
    // Not held back by the 30 s rule: a silent sign-in always joins or starts a refresh.
    const std::optional<QString> token = co_await sharedRefresh();
    if (!token || !self)
        co_return false;
    setSessionExpired(false);
    co_await registerAccount(true, sessionEpoch_);
    co_return true;
}

bool Quillon::reconnecting() const { return reconnectWait_.count() > 0; }

void Quillon::refreshEnded(bool failed, bool unreachable)
{
    if (!failed || !unreachable) {
        stopReconnecting();
        return;
    }
    if (reconnectRunning_)
        return; // the attempt under way arms the next one
    using std::chrono::milliseconds;
    const milliseconds first(kReconnectFirst), longest(kReconnectLongest);
    armReconnect(reconnectWait_.count() == 0 ? first : std::min(reconnectWait_ * 2, longest));
}

void Quillon::armReconnect(std::chrono::milliseconds delay)
{
    reconnectWait_ = std::max(delay, reconnectWait_);
    if (!reconnectTimer_) {
        reconnectTimer_ = deps_.clock->createTimer([alive = alive_] {
            if (*alive)
                detach((*alive)->reconnect(), QStringLiteral("reconnecting sign-in"));
        });
    }
    reconnectTimer_->start(delay, false);
}

void Quillon::stopReconnecting()
{
    reconnectWait_ = std::chrono::milliseconds(0);
    if (reconnectTimer_)
        reconnectTimer_->stop();
}

QCoro::Task<void> Quillon::reconnect()
{
    using std::chrono::milliseconds;
    if (store_->state().signedOut || reconnectWait_.count() == 0) {
        stopReconnecting();
        co_return;
    }
    const milliseconds grown = std::min(reconnectWait_ * 2, milliseconds(kReconnectLongest));
    // An interactive sign-in under way decides the session; this waits for its end.
    if (loginInProgress_) {
        armReconnect(reconnectWait_);
        co_return;
    }
    QPointer<Quillon> self(this);
    auto oidc = oidc_;
    reconnectRunning_ = true;
    auto probing = oidc->providerReachable();
    const bool reachable = co_await std::move(probing);
    if (!self)
        co_return;
    reconnectRunning_ = false;
    if (reconnectWait_.count() == 0)
        co_return; // ended meanwhile
    if (!reachable) {
        armReconnect(grown);
        co_return;
    }
    // The provider is back, but a failed refresh holds the next one off for 30 s.
    if (lastFailedRefresh_) {
        const qint64 since = lastFailedRefresh_->msecsTo(deps_.clock->now());
        const qint64 left = milliseconds(kRefreshHoldOff).count() - since;
        if (left > 0) {
            reconnectTimer_->start(milliseconds(left), false);
            co_return;
        }
    }
    reconnectRunning_ = true;
    auto unlocking = tryAutoUnlock();
    bool unlocked = false;
    try {
        unlocked = co_await std::move(unlocking);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("OIDC auto-login failed: ") + safeText(e);
    }
    if (!self)
        co_return;
    reconnectRunning_ = false;
    // Still unreachable: the failed refresh left the wait as it was, so it grows now.
    if (!unlocked && reconnectWait_.count() > 0)
        armReconnect(grown);
}

QCoro::Task<void> Quillon::logoutOidc()
{
    QPointer<Quillon> self(this);
    auto credentials = credentials_;
    ++sessionEpoch_; // every refresh and sign-in still running ends without writing anything
    setAsksForLogin(true);
    stopReconnecting();
    syncApi_->setBearerToken(std::nullopt);
    store_->setSignedOut();
    // The in-memory tokens go first and in every case; the stored ones are deleted best effort.
    store_->clearOidcTokens();
    store_->clearUser();
    co_await credentials->clearAll();
}

QCoro::Task<void> Quillon::deleteAccount()
{
    QPointer<Quillon> self(this);
    auto syncApi = syncApi_;
    co_await syncApi->deleteAccount();
    if (!self)
        co_return;
    co_await logoutOidc();
}

} // namespace wavorly
