#include "models/Alarm.h"

namespace wavorly {

Alarm::Days readAlarmDays(const json::ObjectReader &reader, const QString &key)
{
    Alarm::Days days;
    const std::optional<QJsonArray> array = reader.optionalArray(key);
    if (!array)
        return days;
    for (const QJsonValue &entry : *array) {
        if (!json::isIntegerLiteral(entry))
            reader.fail(key, QStringLiteral("a list of integers"));
        const qint64 day = entry.toInteger();
        if (day < 1 || day > 7)
            reader.fail(key, QStringLiteral("a list of weekdays from 1 to 7"));
        days.insert(int(day));
    }
    return days;
}

Alarm Alarm::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("Alarm"));
    Alarm a;
    const std::optional<qint64> id = r.optionalInteger(QStringLiteral("id"));
    if (!id)
        r.fail(QStringLiteral("id"), QStringLiteral("an integer"));
    a.id = int(*id);
    a.hour = int(r.integer(QStringLiteral("hour"), 0));
    a.minute = int(r.integer(QStringLiteral("minute"), 0));
    a.setDays(readAlarmDays(r, QStringLiteral("days")));
    a.station = RadioStation::fromJson(r.requiredObject(QStringLiteral("station")));
    a.enabled = r.boolean(QStringLiteral("enabled"), true);
    a.snoozeMinutes = int(r.integer(QStringLiteral("snoozeMinutes"), 9));
    a.rampSeconds = int(r.integer(QStringLiteral("rampSeconds"), 60));
    a.remoteId = r.optionalText(QStringLiteral("remoteId"));
    return a;
}

json::Value Alarm::toJson() const
{
    std::vector<json::Value> dayValues;
    for (int day : *days) // a std::set: ascending
        dayValues.emplace_back(day);
    return json::Object()
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("hour"), hour)
        .add(QStringLiteral("minute"), minute)
        .add(QStringLiteral("days"), json::Value::array(std::move(dayValues)))
        .add(QStringLiteral("station"), station.toJson())
        .add(QStringLiteral("enabled"), enabled)
        .add(QStringLiteral("snoozeMinutes"), snoozeMinutes)
        .add(QStringLiteral("rampSeconds"), rampSeconds)
        .addIf(remoteId.has_value(), QStringLiteral("remoteId"), remoteId)
        .value();
}

Alarm Alarm::copyWith(std::optional<bool> nextEnabled, std::optional<QString> nextRemoteId) const
{
    Alarm copy = *this;
    if (nextEnabled)
        copy.enabled = *nextEnabled;
    if (nextRemoteId)
        copy.remoteId = std::move(nextRemoteId);
    return copy;
}

bool Alarm::operator==(const Alarm &other) const
{
    return id == other.id && hour == other.hour && minute == other.minute && *days == *other.days
        && station.toJson().toJson() == other.station.toJson().toJson() && enabled == other.enabled
        && snoozeMinutes == other.snoozeMinutes && rampSeconds == other.rampSeconds && remoteId == other.remoteId;
}

} // namespace wavorly
