#pragma once
// The name of this device's time zone as the schedule server gets it: the platform's IANA name when it
// has one, else a zone that keeps the device's current offset from UTC.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>

namespace wavorly {

// The rules on given facts, for tests. `platformName` may throw; `offsetSeconds` is local time's
// current offset from UTC at `at`.
//  - a platform name containing "/" is used as it is;
//  - whole hours: "UTC" for 0, else "Etc/GMT-<h>" ahead of UTC and "Etc/GMT+<h>" behind it;
//  - a part-hour offset (India's +05:30, Newfoundland's -03:30): an IANA zone with that offset at `at`,
//    because "UTC" would repeat a series hours away from the user's time of day (and on other days);
//    without any zone data the ISO offset ("+05:30").
QString deviceTimeZoneFrom(const std::function<QString()> &platformName, int offsetSeconds, const QDateTime &at);

// From the platform (QTimeZone's system zone) and the current local offset. Never raises.
QCoro::Task<QString> deviceTimeZone();

} // namespace wavorly
