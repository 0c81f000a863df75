#include "core/DeviceIdentity.h"

#include "core/Preferences.h"

#include <QRegularExpression>
#include <QUuid>

namespace wavorly {

namespace {
const QString kDeviceIdKey = QStringLiteral("device_id");
}

QString DeviceIdentity::platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QStringLiteral("Linux");
#endif
}

QString DeviceIdentity::platformTag() { return platformName().toLower(); }

DeviceIdentityService::DeviceIdentityService(std::shared_ptr<Preferences> preferences)
    : preferences_(std::move(preferences))
{
}

bool DeviceIdentityService::isUuidText(const QString &text)
{
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    return uuid.match(text).hasMatch();
}

QCoro::Task<DeviceIdentity> DeviceIdentityService::load()
{
    auto preferences = preferences_;
    QString id = preferences->text(kDeviceIdKey).value_or(QString());
    // An empty or hand-edited id would make this device indistinguishable on the server.
    if (!isUuidText(id)) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        preferences->setText(kDeviceIdKey, id);
    }
    co_return DeviceIdentity{id, DeviceIdentity::platformName()};
}

} // namespace wavorly
