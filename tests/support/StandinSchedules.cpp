#include "StandinSchedules.h"

#include "StandinServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

#include <cmath>

namespace wavorly::test {

namespace {

const QByteArray SchedulePrefix = QByteArrayLiteral("/api/recordings/schedules/");

QString iso(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

struct Account
{
    QList<QJsonObject> schedules; // the server's order: as made
    bool seeded = false;
};

} // namespace

struct StandinSchedules::State
{
    QMutex mutex;
    QHash<QString, Account> accounts;
    ScheduleOptions options;
    int nextId = 1;

    QJsonObject demoSchedule(const QString &id, const QJsonObject &station, const QDateTime &start, int minutes,
                             int repeatDays, const QString &status)
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("seriesId"), id},
                {QStringLiteral("stationuuid"), station.value(u"uuid").toString()},
                {QStringLiteral("stationName"), station.value(u"name").toString()},
                {QStringLiteral("startsAt"), iso(start)},
                {QStringLiteral("durationS"), minutes * 60},
                {QStringLiteral("repeatDays"), repeatDays},
                {QStringLiteral("timeZone"), QStringLiteral("Europe/Berlin")},
                {QStringLiteral("status"), status},
                {QStringLiteral("tracks"), 0},
                {QStringLiteral("bytesWritten"), 0}};
    }

    Account &account(const QString &name)
    {
        Account &a = accounts[name];
        if (options.demo && !a.seeded) {
            a.seeded = true;
            const auto station = [](const char *uuid, const char *stationName) {
                return QJsonObject{{QStringLiteral("uuid"), QString::fromUtf8(uuid)},
                                   {QStringLiteral("name"), QString::fromUtf8(stationName)}};
            };
            const QJsonObject jazz = station("9617a958-0601-11e8-ae97-52543be04c81", "Jazz FM");
            const QJsonObject fip = station("7d8e9f0a-1b2c-4d3e-8f4a-5b6c7d8e9f0a", "FIP");
            const QJsonObject bbc = station("0a1b2c3d-4e5f-4061-9283-a4b5c6d7e8f9", "BBC Radio 4");
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const QDateTime hour(now.date(), QTime(now.time().hour(), 0), Qt::UTC);
            a.schedules.append(demoSchedule(QStringLiteral("demo-s1"), jazz, hour.addSecs(-20 * 60), 60, 0,
                                            QStringLiteral("capturing")));
            a.schedules.append(demoSchedule(QStringLiteral("demo-s2"), fip, hour.addDays(1).addSecs(7 * 3600), 90,
                                            0, QStringLiteral("pending")));
            a.schedules.append(demoSchedule(QStringLiteral("demo-s3"), bbc, hour.addDays(2), 30, 31,
                                            QStringLiteral("pending")));
            QJsonObject done = demoSchedule(QStringLiteral("demo-s4"), jazz, hour.addDays(-2), 120, 0,
                                            QStringLiteral("done"));
            done[u"tracks"] = 14;
            done[u"bytesWritten"] = 118 * 1048576 + 400000;
            a.schedules.append(done);
            QJsonObject failed = demoSchedule(QStringLiteral("demo-s5"), fip, hour.addDays(-3), 60, 0,
                                              QStringLiteral("failed"));
            failed[u"failReason"] = QStringLiteral("Stream unreachable");
            a.schedules.append(failed);
            QJsonObject stopped = demoSchedule(QStringLiteral("demo-s6"), bbc, hour.addDays(-5), 45, 0,
                                               QStringLiteral("canceled"));
            stopped[u"tracks"] = 2;
            a.schedules.append(stopped);
        }
        return a;
    }
};

QList<QJsonObject> StandinSchedules::schedules(const QString &account) const
{
    QMutexLocker lock(&state_->mutex);
    return state_->account(account).schedules;
}

void StandinSchedules::add(const QString &account, const QJsonObject &schedule)
{
    QMutexLocker lock(&state_->mutex);
    state_->account(account).schedules.append(schedule);
}

void StandinSchedules::set(const QString &account, const QJsonObject &schedule)
{
    QMutexLocker lock(&state_->mutex);
    for (QJsonObject &s : state_->account(account).schedules)
        if (s.value(u"id") == schedule.value(u"id"))
            s = schedule;
}

void StandinSchedules::clear()
{
    QMutexLocker lock(&state_->mutex);
    state_->accounts.clear();
    state_->nextId = 1;
}

namespace {

using State = StandinSchedules::State;
using Handler = std::function<StandinResponse(const RecordedRequest &, Account &, State &)>;

StandinServer::Handler withAccount(const std::shared_ptr<State> &state, Handler handler)
{
    return [state, handler = std::move(handler)](const RecordedRequest &request) {
        if (!authorized(request))
            return jsonError("unauthorized", 401);
        QMutexLocker lock(&state->mutex);
        return handler(request, state->account(caller(request)), *state);
    };
}

std::optional<QString> scheduleId(const QByteArray &path)
{
    if (!path.startsWith(SchedulePrefix))
        return std::nullopt;
    const QByteArray rest = path.mid(SchedulePrefix.size());
    if (rest.isEmpty() || rest.contains('/'))
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(rest));
}

bool isLive(const QJsonObject &s)
{
    const QString status = s.value(u"status").toString(QStringLiteral("pending"));
    return status == u"pending" || status == u"dispatched" || status == u"capturing";
}

// The four values a create and a change carry, checked as the real server checks them; the text of
// the refusal otherwise.
QString readTiming(const QJsonObject &body, QJsonObject &into)
{
    const QJsonValue startsAt = body.value(u"startsAt");
    if (!startsAt.isString() || !startsAt.toString().endsWith(u'Z'))
        return QStringLiteral("startsAt must be an ISO-8601 time in UTC");
    const QDateTime start = QDateTime::fromString(startsAt.toString(), Qt::ISODateWithMs);
    if (!start.isValid())
        return QStringLiteral("startsAt must be an ISO-8601 time in UTC");
    const QJsonValue duration = body.value(u"durationS");
    if (!duration.isDouble() || duration.toDouble() < 1 || duration.toDouble() != std::floor(duration.toDouble()))
        return QStringLiteral("durationS must be a whole number of seconds");
    const QJsonValue repeat = body.value(u"repeatDays");
    if (!repeat.isDouble() || repeat.toDouble() != std::floor(repeat.toDouble()) || repeat.toDouble() < 0 ||
        repeat.toDouble() > 127)
        return QStringLiteral("repeatDays must be a bit mask of weekdays");
    const QJsonValue zone = body.value(u"timeZone");
    if (!zone.isString() || (zone.toString() != u"UTC" && !QTimeZone(zone.toString().toLatin1()).isValid()))
        return QStringLiteral("Unknown time zone");
    into[u"startsAt"] = iso(start);
    into[u"durationS"] = qint64(duration.toDouble());
    into[u"repeatDays"] = qint64(repeat.toDouble());
    into[u"timeZone"] = zone.toString();
    return {};
}

// The next start of a series after `from`: the same time of day in its zone, on one of its days.
QDateTime nextOccurrence(const QJsonObject &s, const QDateTime &from)
{
    const QTimeZone zone(s.value(u"timeZone").toString().toLatin1());
    const QTimeZone in = zone.isValid() ? zone : QTimeZone::utc();
    const QDateTime local = from.toTimeZone(in);
    const int mask = s.value(u"repeatDays").toInt();
    for (int step = 1; step <= 7; ++step) {
        const QDate day = local.date().addDays(step);
        if (mask & (1 << (day.dayOfWeek() - 1)))
            return QDateTime(day, local.time(), in);
    }
    return from.addDays(7);
}

} // namespace

StandinSchedules installScheduleRoutes(StandinServer &server, const ScheduleOptions &options)
{
    auto state = std::make_shared<State>();
    state->options = options;

    server.route("GET", "/api/recordings/schedules", withAccount(state, [](const RecordedRequest &, Account &a, State &) {
        QJsonArray out;
        for (const QJsonObject &s : a.schedules)
            out.append(s);
        return StandinResponse::json(QJsonDocument(out).toJson(QJsonDocument::Compact));
    }));
    server.route("POST", "/api/recordings/schedules", withAccount(state, [](const RecordedRequest &request, Account &a, State &s) {
        const auto body = jsonBody(request);
        if (!body)
            return jsonError("Malformed JSON", 400);
        const QString uuid = body->value(u"stationuuid").toString();
        if (uuid.isEmpty())
            return jsonError("stationuuid is required", 400);
        QJsonObject made;
        if (const QString refused = readTiming(*body, made); !refused.isEmpty())
            return jsonError(refused.toUtf8().constData(), 400);
        const QString id = QStringLiteral("sch-%1").arg(s.nextId++);
        QString name = s.options.stationName ? s.options.stationName(uuid) : QString();
        made[u"id"] = id;
        made[u"seriesId"] = id;
        made[u"stationuuid"] = uuid;
        made[u"stationName"] = name.isEmpty() ? uuid : name;
        made[u"status"] = QStringLiteral("pending");
        made[u"tracks"] = 0;
        made[u"bytesWritten"] = 0;
        a.schedules.append(made);
        return jsonResponse(made, 201);
    }));
    server.route("PATCH", SchedulePrefix + '*', withAccount(state, [](const RecordedRequest &request, Account &a, State &) {
        const auto id = scheduleId(request.path);
        for (QJsonObject &s : a.schedules) {
            if (!id || s.value(u"id").toString() != *id)
                continue;
            if (s.value(u"status").toString(QStringLiteral("pending")) != u"pending")
                return jsonError("Only a pending schedule can be changed", 409);
            const auto body = jsonBody(request);
            if (!body)
                return jsonError("Malformed JSON", 400);
            QJsonObject changed = s;
            if (const QString refused = readTiming(*body, changed); !refused.isEmpty())
                return jsonError(refused.toUtf8().constData(), 400);
            s = changed;
            return jsonResponse(s);
        }
        return jsonError("Not found", 404);
    }));
    server.route("DELETE", SchedulePrefix + '*', withAccount(state, [](const RecordedRequest &request, Account &a, State &) {
        const auto id = scheduleId(request.path);
        const bool series = request.queryValue(QStringLiteral("series")) == u"1";
        QJsonObject *target = nullptr;
        for (QJsonObject &s : a.schedules)
            if (id && s.value(u"id").toString() == *id)
                target = &s;
        if (!target)
            return jsonError("Not found", 404);
        if (!isLive(*target))
            return jsonError("This recording has already ended", 409);
        int canceled = 0;
        const bool running = target->value(u"status").toString(QStringLiteral("pending")) != u"pending";
        if (series) {
            const QString seriesId = target->value(u"seriesId").toString(target->value(u"id").toString());
            for (QJsonObject &s : a.schedules)
                if (isLive(s) && s.value(u"seriesId").toString(s.value(u"id").toString()) == seriesId) {
                    s[u"status"] = QStringLiteral("canceled");
                    ++canceled;
                }
        } else if (target->value(u"repeatDays").toInt() != 0 && !running) {
            // Skipping one occurrence moves the series on to its next day.
            const QDateTime start = QDateTime::fromString(target->value(u"startsAt").toString(), Qt::ISODateWithMs);
            (*target)[u"startsAt"] = iso(nextOccurrence(*target, start));
            canceled = 1;
        } else {
            (*target)[u"status"] = QStringLiteral("canceled");
            canceled = 1;
        }
        return jsonResponse({{QStringLiteral("canceled"), canceled}});
    }));
    server.keep({QStringLiteral("schedules"),
                 [state](StandinBlobs &) {
                     QMutexLocker lock(&state->mutex);
                     QJsonObject accounts;
                     for (auto a = state->accounts.cbegin(); a != state->accounts.cend(); ++a) {
                         QJsonArray list;
                         for (const QJsonObject &schedule : a->schedules)
                             list.append(schedule);
                         accounts.insert(a.key(), QJsonObject{{QStringLiteral("schedules"), list},
                                                              {QStringLiteral("seeded"), a->seeded}});
                     }
                     return QJsonObject{{QStringLiteral("accounts"), accounts}, {QStringLiteral("nextId"), state->nextId}};
                 },
                 [state](const QJsonObject &kept, const StandinBlobs &) {
                     QMutexLocker lock(&state->mutex);
                     const QJsonObject accounts = kept.value(u"accounts").toObject();
                     for (auto a = accounts.constBegin(); a != accounts.constEnd(); ++a) {
                         Account account;
                         account.seeded = a->toObject().value(u"seeded").toBool();
                         for (const QJsonValue &schedule : a->toObject().value(u"schedules").toArray())
                             if (schedule.isObject())
                                 account.schedules.append(schedule.toObject());
                         state->accounts.insert(a.key(), account);
                     }
                     state->nextId = std::max(state->nextId, kept.value(u"nextId").toInt());
                 }});
    return StandinSchedules(state);
}

} // namespace wavorly::test
