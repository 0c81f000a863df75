#include "providers/alarms/Weekdays.h"

#include <algorithm>

namespace wavorly {

const std::array<QString, 7> &shortDayNames()
{
    static const std::array<QString, 7> names = {
        QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
        QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun"),
    };
    return names;
}

QString shortDayName(int isoDay)
{
    if (isoDay < 1 || isoDay > 7)
        return {};
    return shortDayNames()[std::size_t(isoDay - 1)];
}

QList<int> sortedDays(const WeekdaySet &days)
{
    QList<int> out(days.cbegin(), days.cend());
    std::sort(out.begin(), out.end());
    return out;
}

QString daysLabel(const WeekdaySet &days)
{
    if (days.isEmpty())
        return QStringLiteral("Once");
    if (days.size() == 7)
        return QStringLiteral("Every day");
    if (days.size() == 5 && days == WeekdaySet{1, 2, 3, 4, 5})
        return QStringLiteral("Weekdays");
    if (days.size() == 2 && days == WeekdaySet{6, 7})
        return QStringLiteral("Weekends");
    QStringList names;
    for (int day : sortedDays(days))
        names.append(shortDayName(day));
    return names.join(QStringLiteral(", "));
}

WeekdaySet toggledDays(const WeekdaySet &days, int day, bool selected)
{
    WeekdaySet out = days;
    if (selected)
        out.insert(day);
    else
        out.remove(day);
    return out;
}

WeekdaySet weekdaySetFromVariant(const QVariant &list)
{
    WeekdaySet out;
    for (const QVariant &entry : list.toList()) {
        bool ok = false;
        const int day = entry.toInt(&ok);
        if (ok && day >= 1 && day <= 7)
            out.insert(day);
    }
    return out;
}

QVariantList weekdaySetToVariant(const WeekdaySet &days)
{
    QVariantList out;
    for (int day : sortedDays(days))
        out.append(day);
    return out;
}

QStringList WeekdayRules::shortNames() const
{
    return QStringList(shortDayNames().cbegin(), shortDayNames().cend());
}

QString WeekdayRules::label(const QVariant &days) const { return daysLabel(weekdaySetFromVariant(days)); }

QVariantList WeekdayRules::toggled(const QVariant &days, int day, bool selected) const
{
    return weekdaySetToVariant(toggledDays(weekdaySetFromVariant(days), day, selected));
}

bool WeekdayRules::contains(const QVariant &days, int day) const
{
    return weekdaySetFromVariant(days).contains(day);
}

} // namespace wavorly
