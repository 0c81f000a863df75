#include "quillon/services/StorageService.h"

#include "core/Async.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"

namespace wavorly {

namespace {
const QString kUserKey = QStringLiteral("quillon-user");

QCoro::Task<void> deleteQuietly(std::shared_ptr<SecureStore> store, QString key)
{
    try {
        co_await store->remove(key);
    } catch (...) {
    }
}
} // namespace

StorageService::StorageService(std::shared_ptr<SecureStore> secureStore, std::shared_ptr<Preferences> preferences,
                               QString apiBaseUrl)
    : secureStore_(std::move(secureStore)), preferences_(std::move(preferences)), apiBaseUrl_(std::move(apiBaseUrl))
{
}

QCoro::Task<UserState> StorageService::loadUser()
{
    auto store = secureStore_;
    // Left over from an older design; nothing writes it any more.
    detach(deleteQuietly(store, QStringLiteral("quillon-cards")), QStringLiteral("delete quillon-cards"));
    const std::optional<QString> stored = co_await store->read(kUserKey);
    if (!stored)
        co_return UserState{};
    co_return UserState::fromJson(json::parseObject(stored->toUtf8()));
}

QCoro::Task<void> StorageService::saveUser(UserState user)
{
    auto store = secureStore_;
    co_await store->write(kUserKey, QString::fromUtf8(user.toJson().toJson()));
}

QCoro::Task<SettingsState> StorageService::loadSettings()
{
    co_return SettingsState{apiBaseUrl_,
                            themeModeFromName(preferences_->text(QStringLiteral("themeMode")).value_or(QString()))};
}

QCoro::Task<void> StorageService::saveSettings(SettingsState settings)
{
    preferences_->setText(QStringLiteral("syncServerHost"), apiBaseUrl_);
    preferences_->setText(QStringLiteral("themeMode"), themeModeName(settings.themeMode));
    co_return;
}

} // namespace wavorly
