#include "quillon/services/SessionCredentialsService.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"

#include <QDebug>

namespace wavorly {

namespace {
const QString kRefreshTokenKey = QStringLiteral("quillon-refresh-token");
const QString kAuthInProgressKey = QStringLiteral("quillon-auth-in-progress");
} // namespace

SessionCredentialsService::SessionCredentialsService(std::shared_ptr<SecureStore> secureStore,
                                                     std::shared_ptr<Clock> clock,
                                                     std::shared_ptr<Preferences> preferences)
    : secureStore_(std::move(secureStore)), clock_(std::move(clock)), preferences_(std::move(preferences))
{
}

bool SessionCredentialsService::signOutPending() const
{
    return preferences_ && preferences_->boolean(kSignOutPendingKey).value_or(false);
}

void SessionCredentialsService::setSignOutPending(bool pending)
{
    if (!preferences_ || signOutPending() == pending)
        return;
    try {
        if (pending)
            preferences_->setBoolean(kSignOutPendingKey, true);
        else
            preferences_->remove(kSignOutPendingKey);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Could not note the sign-out in the preferences: ") + errorText(e);
    }
}

QCoro::Task<void> SessionCredentialsService::storeRefreshToken(QString token)
{
    auto store = secureStore_;
    const json::Value entry = json::Object()
                                  .add(QStringLiteral("refreshToken"), token)
                                  .add(QStringLiteral("storedAt"), clock_->now().toMSecsSinceEpoch());
    co_await store->write(kRefreshTokenKey, QString::fromUtf8(entry.toJson()));
    setSignOutPending(false);
}

QCoro::Task<std::optional<QString>> SessionCredentialsService::loadRefreshToken()
{
    auto store = secureStore_;
    if (signOutPending()) {
        // The token of a signed-out session is never used; deleting it is tried once more.
        try {
            co_await store->remove(kRefreshTokenKey);
            setSignOutPending(false);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("The signed-out refresh token still cannot be deleted: ") + errorText(e);
        }
        co_return std::nullopt;
    }
    const std::optional<QString> stored = co_await store->read(kRefreshTokenKey);
    if (!stored)
        co_return std::nullopt;
    const QJsonObject entry = json::parseObject(stored->toUtf8());
    co_return json::ObjectReader(entry, QStringLiteral("stored refresh token")).requiredText(QStringLiteral("refreshToken"));
}

QCoro::Task<void> SessionCredentialsService::setAuthInProgress()
{
    auto store = secureStore_;
    co_await store->remove(kAuthInProgressKey);
}

QCoro::Task<void> SessionCredentialsService::clearAll()
{
    auto store = secureStore_;
    // Noted before the first delete: the app may end at any point of this.
    setSignOutPending(true);
    bool tokenGone = false;
    for (const QString &key : {QStringLiteral("quillon-passphrase"), kRefreshTokenKey,
                               QStringLiteral("quillon-device-key"), QStringLiteral("quillon-device-wrapped-master"),
                               kAuthInProgressKey}) {
        try {
            co_await store->remove(key);
            tokenGone = tokenGone || key == kRefreshTokenKey;
        } catch (const std::exception &e) {
            qWarning().noquote() << "Sign-out could not delete" << key << ":" << errorText(e);
        }
    }
    // Also when a refresh that ended meanwhile stored a token and so cleared the note.
    setSignOutPending(!tokenGone);
}

} // namespace wavorly
