#pragma once
// The account and sign-in module of one run: the account state and the sign-in machinery around it
// (interactive sign-in, the one shared token refresh, the silent sign-in, sign-out, account deletion).

#include "core/Async.h"
#include "quillon/providers/QuillonNotifier.h"
#include "quillon/services/OidcService.h"

#include <QObject>
#include <memory>

namespace wavorly {

class AuthClient;
class Clock;
class HttpClient;
class Preferences;
class SecureStore;
class SessionCredentialsService;
class StorageService;
class SyncApi;
class Timer;
class UrlOpener;

// The sign-in worked, but the keyring could not keep its refresh token: it holds for this run only.
class SignInNotRemembered : public WavorlyException
{
public:
    static inline const QString kMessage = QStringLiteral(
        "Signed in for this session only: the system keyring is not available, so Wavorly will not remember "
        "the sign-in next time.");
    SignInNotRemembered() : WavorlyException(kMessage) {}
};

struct QuillonDependencies
{
    QString apiBaseUrl;
    OidcSettings oidc;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<HttpClient> plainClient; // the platform's client, without any token handling
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<Clock> clock;
};

class Quillon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged)
    Q_PROPERTY(bool loginInProgress READ loginInProgress NOTIFY loginInProgressChanged)
    Q_PROPERTY(bool loginRecovering READ loginRecovering CONSTANT)
    // The sign-in page's address while a sign-in waits for the browser; else empty.
    Q_PROPERTY(QString signInAddress READ signInAddress NOTIFY signInAddressChanged)
    // While a sign-in waits: no browser could be opened for it, so the address is the only way on.
    Q_PROPERTY(bool browserUnavailable READ browserUnavailable NOTIFY signInAddressChanged)

public:
    static constexpr std::chrono::seconds kRefreshHoldOff{30};
    // A refresh that could not reach the provider is tried again by itself, first after this long, the
    // wait doubling up to the longest.
    static constexpr std::chrono::seconds kReconnectFirst{5};
    static constexpr std::chrono::seconds kReconnectLongest{60};
    // Set by a sign-out until the next sign-in completes, across restarts: the browser may still hold
    // the provider's session of the user who left, so that sign-in asks the provider for its login form.
    static inline const QString kAskLoginKey = QStringLiteral("signInAsksForLogin");

    explicit Quillon(QuillonDependencies deps, QObject *parent = nullptr);
    ~Quillon() override;

    QuillonNotifier &store() { return *store_; }
    const std::shared_ptr<AuthClient> &authClient() const { return authClient_; }
    SyncApi &syncApi() { return *syncApi_; }
    SessionCredentialsService &credentials() { return *credentials_; }
    StorageService &storage() { return *storage_; }

    bool sessionExpired() const { return sessionExpired_; }
    void setSessionExpired(bool expired);
    bool loginInProgress() const { return loginInProgress_; }
    bool loginRecovering() const { return false; } // nothing is ever interrupted in this build
    QString signInAddress() const { return signInAddress_; }
    bool browserUnavailable() const { return browserUnavailable_; }
    // The next interactive sign-in asks the provider to show its login form (after a sign-out here).
    bool asksForLogin() const;

    // Interactive sign-in in the system browser. One still waiting for the browser is given up for the
    // new one (it ends with LoginCancelled); while one exchanges its code this fails with "A login is
    // already in progress". A sign-out meanwhile ends it with LoginCancelled, writing nothing. A keyring
    // that cannot store the refresh token ends it with SignInNotRemembered, signed in for this run.
    QCoro::Task<void> loginOidc(bool recovery = false);
    // Gives up a sign-in that still waits for the browser (it fails with LoginCancelled), so that the
    // next one can start at once. Nothing happens when none is waiting.
    void cancelLogin();
    // A new access token, or none; none at once within 30 s of a failed refresh.
    QCoro::Task<std::optional<QString>> refreshAccessToken();
    // The silent sign-in from the stored refresh token; true when a new access token was obtained.
    QCoro::Task<bool> tryAutoUnlock();
    // While a stored session waits for the provider to be reachable again: the silent sign-in is tried
    // again with a growing wait, once the provider answers again and no sooner than 30 s
    // after the failed refresh. A success, a refusal by the provider, a sign-out or a new sign-in ends it.
    bool reconnecting() const;
    // Local sign-out: nothing is sent to the provider or the API server. Refreshes and sign-ins still
    // running end without writing tokens; until a new sign-in no refresh runs.
    QCoro::Task<void> logoutOidc();
    QCoro::Task<void> deleteAccount();

    // What the shell's automatic sign-in asks of a desktop build.
    bool completeWebLoginIfCallback() const { return false; }
    bool hasInterruptedLogin() const { return false; }

Q_SIGNALS:
    void sessionExpiredChanged();
    void loginInProgressChanged();
    void signInAddressChanged();

private:
    QCoro::Task<void> completeLogin(OidcTokens tokens);
    QCoro::Task<std::optional<QString>> sharedRefresh();
    QCoro::Task<std::optional<QString>> doSharedRefresh();
    QCoro::Task<bool> doTryAutoUnlock();
    QCoro::Task<void> registerAccount(bool logFailures, int session);
    void setLoginInProgress(bool running);
    void setSignInAddress(const QString &address, bool browserUnavailable = false);
    void setAsksForLogin(bool ask);
    // A refresh ended: failed because the provider could not be reached (`unreachable`), or not.
    void refreshEnded(bool failed, bool unreachable);
    void armReconnect(std::chrono::milliseconds delay);
    void stopReconnecting();
    QCoro::Task<void> reconnect();

    QuillonDependencies deps_;
    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<SessionCredentialsService> credentials_;
    std::shared_ptr<SyncApi> syncApi_;
    std::shared_ptr<OidcService> oidc_;
    QuillonNotifier *store_;
    std::shared_ptr<AuthClient> authClient_;

    bool sessionExpired_ = false;
    bool loginInProgress_ = false;
    QString signInAddress_;
    bool browserUnavailable_ = false;
    int loginGeneration_ = 0; // a cancelled sign-in's late end must not clear the next one's flag
    // Bumped by every sign-out and completed sign-in: work of an older session writes nothing when it ends.
    int sessionEpoch_ = 0;
    std::optional<QDateTime> lastFailedRefresh_;
    std::unique_ptr<Timer> reconnectTimer_;
    std::chrono::milliseconds reconnectWait_{0}; // the last wait armed; 0 while not reconnecting
    bool reconnectRunning_ = false;
    SharedFlight<std::optional<QString>> refreshFlight_;
    SharedFlight<bool> autoUnlockFlight_;
    std::shared_ptr<Quillon *> alive_ = std::make_shared<Quillon *>(this);
};

} // namespace wavorly
