#pragma once
// Who this installation is to the server and to the user's other devices.

#include "core/AsyncValue.h"

#include <QString>
#include <memory>

namespace wavorly {

class Preferences;

struct DeviceIdentity
{
    QString deviceId;   // UUID v4, 36 characters, lower case
    QString deviceName; // shown to the user's other devices
    bool operator==(const DeviceIdentity &) const = default;

    // "Windows", "Linux" or "macOS": the operating system this build runs on.
    static QString platformName();
    // The lower-case platform tag sent where the server wants one ("windows", "linux", "macos").
    static QString platformTag();
};

class DeviceIdentityService
{
public:
    explicit DeviceIdentityService(std::shared_ptr<Preferences> preferences);
    // Reads "device_id"; makes and stores a new id when there is none or the stored one is not a UUID.
    QCoro::Task<DeviceIdentity> load();

    static bool isUuidText(const QString &text);

private:
    std::shared_ptr<Preferences> preferences_;
};

} // namespace wavorly
