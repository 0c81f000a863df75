/*
 * Reads a scheduled recording from JSON and interprets its weekday mask and status text. days(),
 * sortedDays() and maskFor() share one mapping, day d to bit d - 1, and must change together.
 * isLive() builds on isRunning(), and daysForQml() on sortedDays().
 */
#include "models/ScheduledRecording.h"

#include "core/Json.h"

#include <algorithm>

namespace wavorly {

ScheduledRecording ScheduledRecording::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("ScheduledRecording"));
    ScheduledRecording out;
    out.id = r.requiredText(QStringLiteral("id"));
    out.stationUuid = r.text(QStringLiteral("stationuuid"));
    out.stationName = r.text(QStringLiteral("stationName"));
    out.startsAt = r.requiredDateTime(QStringLiteral("startsAt")).toLocalTime();
    out.duration = std::chrono::seconds(r.number(QStringLiteral("durationS")));
    out.repeatDays = int(r.number(QStringLiteral("repeatDays")));
    // The member's initial "pending" is passed as the fallback, so the default status is stated in
    // one place.
    out.status = r.text(QStringLiteral("status"), out.status);
    out.failReason = r.optionalText(QStringLiteral("failReason"));
    out.tracks = r.number(QStringLiteral("tracks"));
    out.bytesWritten = r.number(QStringLiteral("bytesWritten"));
    (void)r.optionalText(QStringLiteral("seriesId"));
    (void)r.optionalText(QStringLiteral("timeZone"));
    return out;
}

// A repeatDays of 5 is binary 101, which gives days 1 and 3, Monday and Wednesday. Bits above the
// seventh are ignored.
QSet<int> ScheduledRecording::days() const
{
    QSet<int> out;
    for (int day = 1; day <= 7; ++day)
        if (repeatDays & (1 << (day - 1)))
            out.insert(day);
    return out;
}

// Same test as days(), but the list keeps Monday to Sunday order, which a QSet does not promise.
QList<int> ScheduledRecording::sortedDays() const
{
    QList<int> out;
    for (int day = 1; day <= 7; ++day)
        if (repeatDays & (1 << (day - 1)))
            out.append(day);
    return out;
}

// Inverse of days(): {1, 7} gives 1 + 64 = 65. Numbers outside 1 to 7 are skipped, which also
// avoids a shift by a negative count.
int ScheduledRecording::maskFor(const QSet<int> &days)
{
    int mask = 0;
    for (int day : days)
        if (day >= 1 && day <= 7)
            mask |= 1 << (day - 1);
    return mask;
}

bool ScheduledRecording::isRunning() const
{
    return status == u"capturing" || status == u"dispatched";
}

// Covers a recording still waiting as well as one under way; any other status, unknown ones
// included, is neither.
bool ScheduledRecording::isLive() const { return status == u"pending" || isRunning(); }

QVariantList ScheduledRecording::daysForQml() const
{
    QVariantList out;
    for (int day : sortedDays())
        out.append(day);
    return out;
}

} // namespace wavorly
