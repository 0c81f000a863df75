// The schedule calls of the recordings client.
#include "services/RecordingsApi.h"

#include "core/Redact.h"

namespace wavorly {

namespace {

const QString kSchedules = RecordingsApi::path + QStringLiteral("/schedules");

QString schedulePath(const QString &id) { return kSchedules + u'/' + ApiBase::segment(id); }


json::Object scheduleBody(const QDateTime &startsAt, std::chrono::seconds duration, int repeatDays,
                          const QString &timeZone, json::Object body = {})
{
    body.add(QStringLiteral("startsAt"), json::formatDateTime(startsAt))
        .add(QStringLiteral("durationS"), qint64(duration.count()))
        .add(QStringLiteral("repeatDays"), repeatDays)
        .add(QStringLiteral("timeZone"), timeZone);
    return body;
}

} // namespace

QCoro::Task<QList<ScheduledRecording>> RecordingsApi::listSchedules(std::optional<QString> token) const
{
    const QUrl url = uri(kSchedules, {}, token);
    auto pending = scrubbed(get(url));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<ScheduledRecording>(response, &ScheduledRecording::fromJson);
}

QCoro::Task<ScheduledRecording> RecordingsApi::createSchedule(std::optional<QString> token, QString stationUuid,
                                                              QDateTime startsAt, std::chrono::seconds duration,
                                                              int repeatDays, QString timeZone) const
{
    const QUrl url = uri(kSchedules, {}, token);
    json::Object first;
    first.add(QStringLiteral("stationuuid"), stationUuid);
    const json::Value sent = scheduleBody(startsAt, duration, repeatDays, timeZone, std::move(first)).value();
    auto pending = scrubbed(send("POST", url, sent));
    const HttpResponse response = co_await std::move(pending);
    check(response, true);
    co_return ScheduledRecording::fromJson(decodeObject(response));
}

QCoro::Task<ScheduledRecording> RecordingsApi::updateSchedule(std::optional<QString> token, QString id,
                                                              QDateTime startsAt, std::chrono::seconds duration,
                                                              int repeatDays, QString timeZone) const
{
    const QUrl url = uri(schedulePath(id), {}, token);
    const json::Value sent = scheduleBody(startsAt, duration, repeatDays, timeZone).value();
    auto pending = scrubbed(send("PATCH", url, sent));
    const HttpResponse response = co_await std::move(pending);
    check(response, true);
    co_return ScheduledRecording::fromJson(decodeObject(response));
}

QCoro::Task<qint64> RecordingsApi::cancelSchedule(std::optional<QString> token, QString id, bool series) const
{
    QueryParams query;
    if (series)
        query.append({QStringLiteral("series"), QStringLiteral("1")});
    const QUrl url = uri(schedulePath(id), query, token);
    auto pending = scrubbed(send("DELETE", url));
    const HttpResponse response = co_await std::move(pending);
    check(response, true);
    if (response.body.trimmed().isEmpty())
        co_return 0;
    co_return json::ObjectReader(decodeObject(response), QStringLiteral("cancel answer")).number(QStringLiteral("canceled"));
}

} // namespace wavorly
