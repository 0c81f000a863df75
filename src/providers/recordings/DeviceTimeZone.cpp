#include "providers/recordings/DeviceTimeZone.h"

#include "core/Errors.h"

#include <QDebug>
#include <QTimeZone>
#include <algorithm>
#include <exception>

namespace wavorly {

namespace {

QString partHourZone(int offsetSeconds, const QDateTime &at)
{
    QStringList exact;    // keep this offset all year (no daylight saving now)
    QStringList shifting; // have it now, in daylight saving time
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
        if (!id.contains('/') || id.startsWith("Etc/"))
            continue;
        const QTimeZone zone(id);
        if (!zone.isValid() || zone.offsetFromUtc(at) != offsetSeconds)
            continue;
        (zone.standardTimeOffset(at) == offsetSeconds ? exact : shifting).append(QString::fromLatin1(id));
    }
    std::sort(exact.begin(), exact.end());
    std::sort(shifting.begin(), shifting.end());
    if (!exact.isEmpty())
        return exact.first();
    if (!shifting.isEmpty())
        return shifting.first();
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(offsetSeconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString deviceTimeZoneFrom(const std::function<QString()> &platformName, int offsetSeconds, const QDateTime &at)
{
    try {
        const QString name = platformName ? platformName() : QString();
        if (!name.isEmpty() && name.contains(u'/'))
            return name;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("deviceTimeZone: platform lookup failed: ") + errorText(e);
    } catch (...) {
        qInfo().noquote() << "deviceTimeZone: platform lookup failed: unknown error";
    }
    if (offsetSeconds % 3600 != 0)
        return partHourZone(offsetSeconds, at);
    const int hours = offsetSeconds / 3600;
    if (hours == 0)
        return QStringLiteral("UTC");
    // The "Etc" zones count the other way: UTC+2 is Etc/GMT-2.
    return QStringLiteral("Etc/GMT%1%2").arg(hours > 0 ? QStringLiteral("-") : QStringLiteral("+")).arg(std::abs(hours));
}

QCoro::Task<QString> deviceTimeZone()
{
    const QDateTime now = QDateTime::currentDateTime();
    co_return deviceTimeZoneFrom([] { return QString::fromLatin1(QTimeZone::systemTimeZoneId()); },
                                 now.offsetFromUtc(), now.toUTC());
}

} // namespace wavorly
