#pragma once
// The refresh token in secure storage, and the credential entries that sign-out deletes.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class SecureStore;

class SessionCredentialsService
{
public:
    SessionCredentialsService(std::shared_ptr<SecureStore> secureStore, std::shared_ptr<Clock> clock);

    QCoro::Task<void> storeRefreshToken(QString token);
    // No entry gives none; an entry that is not {"refreshToken": "<text>", ...} fails.
    QCoro::Task<std::optional<QString>> loadRefreshToken();
    QCoro::Task<void> setAuthInProgress();
    // Deletes every credential entry. Each delete is tried even when an earlier one failed; failures
    // are logged and do not stop a sign-out.
    QCoro::Task<void> clearAll();

private:
    std::shared_ptr<SecureStore> secureStore_;
    std::shared_ptr<Clock> clock_;
};

} // namespace wavorly
