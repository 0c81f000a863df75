/*
 * Exchanges alarms with the server: pushes one alarm, reads the whole list or cancels one row.
 * Replies are awaited and their status is dealt with before any body is decoded. list and listFor
 * fetch the same answer and both rely on readList, which sets unreadable rows apart; listFor then
 * sorts the result for one device through DeviceAlarmList::of. The class adds no state of its own,
 * so calls do not depend on each other.
 */
#include "services/AlarmSyncApi.h"

#include <algorithm>

namespace wavorly {

namespace {
const QString kAlarms = QStringLiteral("/api/alarms");

// A plain function: a lambda made inside a coroutine body may be destroyed twice (g++ 12).
QCoro::Task<DeviceAlarmList> readForDevice(HttpResponse response, QString deviceId)
{
    // The id is moved into the lambda, so the decoding owns it and refers to nothing in this call.
    return ApiBase::decodeAnswer(std::move(response), [deviceId = std::move(deviceId)](const HttpResponse &r) {
        return DeviceAlarmList::of(AlarmSyncApi::readList(r), deviceId);
    });
}
} // namespace

RemoteAlarm RemoteAlarm::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("RemoteAlarm"));
    RemoteAlarm row;
    row.id = r.requiredText(QStringLiteral("id"));
    row.deviceId = r.text(QStringLiteral("deviceId"));
    const std::optional<QString> name = r.optionalText(QStringLiteral("deviceName"));
    if (name && !name->trimmed().isEmpty())
        row.deviceName = name->trimmed();
    // A row without a usable time gets the epoch and so adds 0 to latestChange in
    // DeviceAlarmList::of.
    row.updatedAt = r.lenientDateTime(QStringLiteral("updatedAt"))
                        .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
                        .toLocalTime();
    row.deleted = object.value(QStringLiteral("deleted")) == QJsonValue(true);

    QJsonObject nested;
    // The fallback stands in for a missing or null member only. A value of the wrong type is
    // passed on as it is, so an "hour" of "7" reaches Alarm::fromJson as text instead of quietly
    // becoming 0.
    const auto copy = [&](const char *from, const char *to, QJsonValue fallback) {
        const QJsonValue value = object.value(QLatin1String(from));
        nested.insert(QLatin1String(to), value.isUndefined() || value.isNull() ? fallback : value);
    };
    // The row has two ids: {"id":"a1","localId":4} gives an alarm with id 4 and remoteId "a1".
    copy("localId", "id", 0);
    copy("hour", "hour", 0);
    copy("minute", "minute", 0);
    copy("days", "days", QJsonArray());
    copy("station", "station", QJsonObject());
    copy("enabled", "enabled", true);
    copy("snoozeMinutes", "snoozeMinutes", 9);
    copy("rampSeconds", "rampSeconds", 60);
    nested.insert(QStringLiteral("remoteId"), row.id);
    // "localId" must be an integer like the alarm's own id; the nested reader says so in its error.
    row.alarm = Alarm::fromJson(nested);
    return row;
}

AlarmSyncApi::AlarmSyncApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client), kTimeout)
{
}

// The alarm's id travels as "localId" next to the device id, under the same names that
// RemoteAlarm::fromJson reads back. A renamed key has to change in both places.
json::Value AlarmSyncApi::pushBody(const Alarm &alarm, const QString &deviceId)
{
    std::vector<json::Value> days;
    for (int day : *alarm.days)
        days.emplace_back(day);
    return json::Object()
        .add(QStringLiteral("deviceId"), deviceId)
        .add(QStringLiteral("localId"), alarm.id)
        .add(QStringLiteral("hour"), alarm.hour)
        .add(QStringLiteral("minute"), alarm.minute)
        .add(QStringLiteral("days"), json::Value::array(std::move(days)))
        .add(QStringLiteral("station"), alarm.station.toJson())
        .add(QStringLiteral("enabled"), alarm.enabled)
        .add(QStringLiteral("snoozeMinutes"), alarm.snoozeMinutes)
        .add(QStringLiteral("rampSeconds"), alarm.rampSeconds)
        .value();
}

QCoro::Task<RemoteAlarm> AlarmSyncApi::push(Alarm alarm, QString deviceId) const
{
    auto pending = send("POST", uri(kAlarms), pushBody(alarm, deviceId));
    const HttpResponse response = co_await std::move(pending);
    // Tested before check, so that a remote cancellation reaches the caller as its own exception
    // type and not as a general HTTP failure.
    if (response.status == 410)
        throw AlarmCancelledRemotely();
    check(response);
    // A throw from here comes after a successful status, so a failed push does not prove that the
    // server stored nothing.
    co_return RemoteAlarm::fromJson(decodeObject(response));
}

QCoro::Task<RemoteAlarmList> AlarmSyncApi::list() const
{
    auto pending = send("GET", uri(kAlarms));
    HttpResponse response = co_await std::move(pending);
    check(response);
    // The response is given away here, so its status has to be checked first.
    auto decoding = decodeAnswer(std::move(response), &AlarmSyncApi::readList);
    co_return co_await std::move(decoding);
}

QCoro::Task<DeviceAlarmList> AlarmSyncApi::listFor(QString deviceId) const
{
    auto pending = send("GET", uri(kAlarms));
    HttpResponse response = co_await std::move(pending);
    check(response);
    auto decoding = readForDevice(std::move(response), std::move(deviceId));
    co_return co_await std::move(decoding);
}

// For device A, the rows x (A, deleted), y (B, live) and z (B, deleted) give own = {x} and others
// = [y]; z counts only towards latestChange. Own rows are kept when deleted, because the caller
// has to learn of the deletion.
DeviceAlarmList DeviceAlarmList::of(const RemoteAlarmList &list, const QString &deviceId)
{
    DeviceAlarmList out;
    for (const RemoteAlarm &row : list.rows) {
        // Taken before the rows are sorted, so deleted rows and those of other devices move it
        // forward too.
        out.latestChange = std::max(out.latestChange, row.updatedAt.toMSecsSinceEpoch());
        if (row.deviceId == deviceId)
            out.own.insert(row.id, Own{row.deleted, row.alarm.enabled});
        else if (!row.deleted)
            out.others.append(row);
    }
    for (const UnreadableAlarmRow &bad : list.unreadable) {
        out.unreadable.append(bad.error);
        // A row with an id but no readable device id is counted as possibly this device's. Without
        // an id there is nothing to match, and only the error text is kept.
        if (bad.id && (!bad.deviceId || *bad.deviceId == deviceId))
            out.unreadableOwn.insert(*bad.id);
    }
    return out;
}

RemoteAlarmList AlarmSyncApi::readList(const HttpResponse &response)
{
    const QJsonObject answer = decodeObject(response);
    const QJsonValue alarms = answer.value(QStringLiteral("alarms"));
    if (!alarms.isArray())
        throw FormatException(QStringLiteral("The alarm list has no \"alarms\" array"));
    RemoteAlarmList out;
    for (const QJsonValue &entry : alarms.toArray()) {
        // For an entry that is not an object this is an empty object, so the catch block can look
        // up both ids and simply finds none.
        const QJsonObject object = entry.toObject();
        try {
            if (!entry.isObject())
                throw FormatException(QStringLiteral("An alarm row is not a JSON object"));
            out.rows.append(RemoteAlarm::fromJson(object));
        } catch (const std::exception &error) {
            UnreadableAlarmRow bad;
            if (object.value(QStringLiteral("id")).isString())
                bad.id = object.value(QStringLiteral("id")).toString();
            // A device id of another type stays unset, which DeviceAlarmList::of then takes as
            // possibly its own device.
            if (object.value(QStringLiteral("deviceId")).isString())
                bad.deviceId = object.value(QStringLiteral("deviceId")).toString();
            bad.error = errorText(error);
            out.unreadable.append(std::move(bad));
        }
    }
    return out;
}

QCoro::Task<void> AlarmSyncApi::cancel(QString remoteId) const
{
    const QUrl url = uri(kAlarms + u'/' + segment(remoteId));
    auto pending = send("DELETE", url);
    const HttpResponse response = co_await std::move(pending);
    // Both statuses say that the row is already gone, so repeating a cancel whose answer was lost
    // succeeds.
    if (response.status == 404 || response.status == 410)
        co_return;
    check(response);
}

} // namespace wavorly
