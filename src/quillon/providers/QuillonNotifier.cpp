#include "quillon/providers/QuillonNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "quillon/services/StorageService.h"

#include <QCryptographicHash>
#include <QDebug>

namespace wavorly {

namespace {
QByteArray tokenDigest(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

QuillonNotifier::QuillonNotifier(std::shared_ptr<StorageService> storage, std::shared_ptr<Clock> clock,
                                 QString apiBaseUrl, QObject *parent)
    : QObject(parent), storage_(std::move(storage)), clock_(std::move(clock)), apiBaseUrl_(std::move(apiBaseUrl))
{
    state_.settings = {apiBaseUrl_, ThemeMode::System};
}

bool QuillonNotifier::isOidcAuthenticated() const { return state_.isOidcAuthenticated(clock_->now()); }

bool QuillonNotifier::heldByAccount(const QString &token) const
{
    return state_.account && accountTokens_.contains(tokenDigest(token));
}

void QuillonNotifier::setState(const QuillonState &next)
{
    if (next == state_)
        return;
    const bool accountChanges = next.account != state_.account;
    const bool accountLeaves = accountChanges && state_.account.has_value();
    const bool userChanges = next.user != state_.user;
    state_ = next;
    if (accountChanges)
        accountTokens_.clear();
    if (state_.account && state_.accessToken)
        accountTokens_.insert(tokenDigest(*state_.accessToken));
    const bool signedIn = isOidcAuthenticated();
    const bool signedInChanges = signedIn != std::exchange(signedIn_, signedIn);
    // The holders first, so nothing of the previous account is left when screens read the new state.
    if (accountChanges)
        Q_EMIT accountChanged();
    if (accountLeaves)
        Q_EMIT accountLeft();
    if (userChanges)
        Q_EMIT userChanged();
    if (signedInChanges)
        Q_EMIT signedInChanged();
    Q_EMIT stateChanged();
}

QCoro::Task<void> QuillonNotifier::hydrate()
{
    QPointer<QuillonNotifier> self(this);
    auto storage = storage_;
    UserState user;
    try {
        user = co_await storage->loadUser();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("hydrate: loadUser failed, using default (") + errorText(e) + u')';
    }
    SettingsState settings = storage->defaultSettings();
    try {
        settings = co_await storage->loadSettings();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("hydrate: loadSettings failed, using default (") + errorText(e) + u')';
    }
    if (!self)
        co_return;
    // A sign-in that ended first already holds its own user: the saved one is older.
    setState(state_.copyWith({.user = state_.account ? state_.user : user, .settings = settings, .hydrated = true}));
}

QuillonState QuillonNotifier::withTokens(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                                         const std::optional<QString> &refreshToken, const QString &account,
                                         bool keepUser, const std::optional<QString> &subject) const
{
    UserState user = state_.user;
    if (!keepUser) {
        user = UserState{};
        user.oidcSub = subject;
    } else if (subject && !user.oidcSub) {
        user.oidcSub = subject;
    }
    return state_.copyWith({.user = user,
                            .account = account,
                            .accessToken = accessToken,
                            .refreshToken = refreshToken,
                            .tokenExpiry = tokenExpiry,
                            .signedOut = false,
                            .clearTokenExpiry = !tokenExpiry});
}

void QuillonNotifier::beginSession(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                                   const std::optional<QString> &refreshToken, const std::optional<QString> &subject)
{
    const QString account = subject ? *subject : QStringLiteral("unnamed sign-in %1").arg(++unnamedSessions_);
    const bool keepUser = subject && state_.user.oidcSub == subject;
    const QuillonState next = withTokens(accessToken, tokenExpiry, refreshToken, account, keepUser, subject);
    const bool userChanges = next.user != state_.user;
    setState(next);
    if (userChanges)
        detach(storage_->saveUser(state_.user), QStringLiteral("saveUser"));
}

void QuillonNotifier::setOidcTokens(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                                    const std::optional<QString> &refreshToken, const std::optional<QString> &subject)
{
    const UserState &user = state_.user;
    QString account;
    bool keepUser = true;
    if (state_.account) {
        // The session goes on; only a subject that is not the account's is somebody else.
        account = subject.value_or(*state_.account);
        keepUser = account == *state_.account;
    } else {
        // A silent sign-in: the saved record and the stored refresh token were kept together.
        account = subject.value_or(user.oidcSub.value_or(user.userId.value_or(QString())));
        keepUser = !subject || !user.oidcSub || *user.oidcSub == *subject;
    }
    const QuillonState next = withTokens(accessToken, tokenExpiry, refreshToken, account, keepUser, subject);
    const bool userChanges = next.user != state_.user;
    setState(next);
    if (userChanges)
        detach(storage_->saveUser(state_.user), QStringLiteral("saveUser"));
}

void QuillonNotifier::setUser(const UserState &user)
{
    setState(state_.copyWith({.user = user}));
    detach(storage_->saveUser(user), QStringLiteral("saveUser"));
}

void QuillonNotifier::clearUser() { setUser(UserState{}); }

void QuillonNotifier::clearOidcTokens()
{
    setState(state_.copyWith(
        {.clearAccount = true, .clearAccessToken = true, .clearRefreshToken = true, .clearTokenExpiry = true}));
}

void QuillonNotifier::setSignedOut()
{
    if (!state_.signedOut)
        setState(state_.copyWith({.signedOut = true}));
}

void QuillonNotifier::setThemeMode(ThemeMode mode)
{
    const SettingsState settings{apiBaseUrl_, mode};
    setState(state_.copyWith({.settings = settings}));
    detach(storage_->saveSettings(settings), QStringLiteral("saveSettings"));
}

} // namespace wavorly
