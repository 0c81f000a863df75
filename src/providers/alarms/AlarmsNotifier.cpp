#include "providers/alarms/AlarmsNotifier.h"

#include "core/Async.h"
#include "core/Errors.h"

#include <QDebug>

namespace wavorly {

void RingingAlarm::set(std::optional<QJsonObject> alarm)
{
    if (alarm == alarm_)
        return;
    alarm_ = std::move(alarm);
    Q_EMIT changed();
}

AlarmsNotifier::AlarmsNotifier(Dependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps)) {}

void AlarmsNotifier::onRevision(qint64 revision)
{
    // A revision of 0 or less never starts a synchronisation.
    if (revision <= 0)
        return;
    if (latestChangeSeen_.value_or(0) < revision)
        detach(syncFromServer(), QStringLiteral("alarm sync"));
}

QCoro::Task<void> AlarmsNotifier::syncFromServer()
{
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (!token)
        co_return;
    try {
        // The server's alarm list and its merge into this device's alarms go here, under this guard.
        Q_EMIT syncStarted();
    } catch (...) {
        qInfo().noquote() << QStringLiteral("alarm sync failed: ") + errorText(std::current_exception());
    }
}

} // namespace wavorly
