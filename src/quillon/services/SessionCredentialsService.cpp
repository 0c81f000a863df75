#include "quillon/services/SessionCredentialsService.h"

#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "platform/SecureStore.h"

#include <QDebug>

namespace wavorly {

namespace {
const QString kRefreshTokenKey = QStringLiteral("quillon-refresh-token");
const QString kAuthInProgressKey = QStringLiteral("quillon-auth-in-progress");
} // namespace

SessionCredentialsService::SessionCredentialsService(std::shared_ptr<SecureStore> secureStore,
                                                     std::shared_ptr<Clock> clock)
    : secureStore_(std::move(secureStore)), clock_(std::move(clock))
{
}

QCoro::Task<void> SessionCredentialsService::storeRefreshToken(QString token)
{
    auto store = secureStore_;
    const json::Value entry = json::Object()
                                  .add(QStringLiteral("refreshToken"), token)
                                  .add(QStringLiteral("storedAt"), clock_->now().toMSecsSinceEpoch());
    co_await store->write(kRefreshTokenKey, QString::fromUtf8(entry.toJson()));
}

QCoro::Task<std::optional<QString>> SessionCredentialsService::loadRefreshToken()
{
    auto store = secureStore_;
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
    for (const QString &key : {QStringLiteral("quillon-passphrase"), kRefreshTokenKey,
                               QStringLiteral("quillon-device-key"), QStringLiteral("quillon-device-wrapped-master"),
                               kAuthInProgressKey}) {
        try {
            co_await store->remove(key);
        } catch (const std::exception &e) {
            qWarning().noquote() << "Sign-out could not delete" << key << ":" << errorText(e);
        }
    }
}

} // namespace wavorly
