#pragma once
// The stand-in's scheduled recordings: each account's schedules, in memory, under
// "/api/recordings/schedules" (list, create, change a pending one, cancel one occurrence or a whole
// series). An account is the caller (caller(): a token's subject, or a made-up token); every route answers
// 401 without one.
// Nothing runs: a schedule's status changes only when a test sets it (or by a cancel).
//
// What a create or change must carry, else 400 {"error": ...}: "startsAt" in UTC ("...Z"), a whole
// positive "durationS", "repeatDays" 0..127 and a "timeZone" that names a known IANA zone ("UTC" too);
// a create also a "stationuuid".

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace wavorly::test {

class StandinServer;

struct ScheduleOptions
{
    // The name a new schedule's station gets; its uuid when not given or empty.
    std::function<QString(const QString &stationUuid)> stationName;
    // Every account starts with demo schedules (upcoming, running, finished) the first time it asks,
    // around the time of that first request.
    bool demo = false;
};

// A handle on the routes' data for tests; copies share it. Safe from any thread.
class StandinSchedules
{
public:
    // The account's schedules as GET lists them.
    QList<QJsonObject> schedules(const QString &account) const;
    // Puts a schedule (a JSON object with at least "id" and "startsAt") at the end of the account's list.
    void add(const QString &account, const QJsonObject &schedule);
    // Replaces the schedule with that "id" by `schedule`, as the server's own progress would.
    void set(const QString &account, const QJsonObject &schedule);
    void clear();

    struct State;

private:
    friend StandinSchedules installScheduleRoutes(StandinServer &, const ScheduleOptions &);
    explicit StandinSchedules(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Install after the media and recordings routes: these sit inside their "/api/recordings/*".
StandinSchedules installScheduleRoutes(StandinServer &server, const ScheduleOptions &options = {});

} // namespace wavorly::test
