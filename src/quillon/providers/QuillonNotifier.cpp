#include "quillon/providers/QuillonNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "quillon/services/StorageService.h"

#include <QDebug>

namespace wavorly {

QuillonNotifier::QuillonNotifier(std::shared_ptr<StorageService> storage, std::shared_ptr<Clock> clock,
                                 QString apiBaseUrl, QObject *parent)
    : QObject(parent), storage_(std::move(storage)), clock_(std::move(clock)), apiBaseUrl_(std::move(apiBaseUrl))
{
    state_.settings = {apiBaseUrl_, ThemeMode::System};
}

bool QuillonNotifier::isOidcAuthenticated() const { return state_.isOidcAuthenticated(clock_->now()); }

void QuillonNotifier::setState(const QuillonState &next)
{
    if (next == state_)
        return;
    state_ = next;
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
    setState(state_.copyWith({.user = user, .settings = settings, .hydrated = true}));
}

void QuillonNotifier::setOidcTokens(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                                    const std::optional<QString> &refreshToken)
{
    setState(state_.copyWith({.accessToken = accessToken,
                              .refreshToken = refreshToken,
                              .tokenExpiry = tokenExpiry,
                              .signedOut = false,
                              .clearTokenExpiry = !tokenExpiry}));
}

void QuillonNotifier::setUser(const UserState &user)
{
    setState(state_.copyWith({.user = user}));
    detach(storage_->saveUser(user), QStringLiteral("saveUser"));
}

void QuillonNotifier::clearUser() { setUser(UserState{}); }

void QuillonNotifier::clearOidcTokens()
{
    setState(state_.copyWith({.clearAccessToken = true, .clearRefreshToken = true, .clearTokenExpiry = true}));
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
