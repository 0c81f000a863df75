#pragma once
// The refresh token in secure storage, and the credential entries that sign-out deletes.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class Preferences;
class SecureStore;

// A keyring may refuse to delete the refresh token. The sign-out is then remembered in the preferences
// (which do not fail that way) until the token is really gone: meanwhile the token counts as absent,
// and every load tries the delete again.
class SessionCredentialsService
{
public:
    static inline const QString kSignOutPendingKey = QStringLiteral("signOutPending");

    SessionCredentialsService(std::shared_ptr<SecureStore> secureStore, std::shared_ptr<Clock> clock,
                              std::shared_ptr<Preferences> preferences);

    // A stored token replaces the one a pending sign-out could not delete.
    QCoro::Task<void> storeRefreshToken(QString token);
    // No entry gives none; an entry that is not {"refreshToken": "<text>", ...} fails. None while a
    // sign-out is pending.
    QCoro::Task<std::optional<QString>> loadRefreshToken();
    QCoro::Task<void> setAuthInProgress();
    // Deletes every credential entry. Each delete is tried even when an earlier one failed; failures
    // are logged and do not stop a sign-out.
    QCoro::Task<void> clearAll();
    bool signOutPending() const;

private:
    void setSignOutPending(bool pending);

    std::shared_ptr<SecureStore> secureStore_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Preferences> preferences_;
};

} // namespace wavorly
