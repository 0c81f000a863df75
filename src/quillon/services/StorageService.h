#pragma once
// The user record in secure storage and the user's settings in the preferences.

#include "quillon/models/QuillonState.h"

#include <QCoroTask>
#include <memory>

namespace wavorly {

class Preferences;
class SecureStore;

class StorageService
{
public:
    StorageService(std::shared_ptr<SecureStore> secureStore, std::shared_ptr<Preferences> preferences,
                   QString apiBaseUrl);

    // No entry gives the empty user; a value that is not a JSON object of strings fails.
    QCoro::Task<UserState> loadUser();
    QCoro::Task<void> saveUser(UserState user);
    QCoro::Task<SettingsState> loadSettings();
    QCoro::Task<void> saveSettings(SettingsState settings);

    SettingsState defaultSettings() const { return {apiBaseUrl_, ThemeMode::System}; }

private:
    std::shared_ptr<SecureStore> secureStore_;
    std::shared_ptr<Preferences> preferences_;
    QString apiBaseUrl_;
};

} // namespace wavorly
