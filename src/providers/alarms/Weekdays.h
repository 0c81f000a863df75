#pragma once
// Weekday sets as the alarm and scheduled-recording screens edit and show them: ISO day numbers,
// 1 = Monday .. 7 = Sunday, the empty set meaning "nothing repeats".
//
// C++:  daysLabel(days), shortDayName(day), toggledDays(days, day, selected).
// QML:  the singleton Weekdays in Wavorly.Core (Weekdays.label(list), Weekdays.shortNames,
//       Weekdays.toggled(list, day, selected)), and the component WeekdayChips built on it.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>

namespace wavorly {

using WeekdaySet = QSet<int>;

// "Mon" .. "Sun", in day order: the one table of short day names.
const std::array<QString, 7> &shortDayNames();
// The short name of ISO day 1..7; "" for any other number.
QString shortDayName(int isoDay);
// The members in ascending order.
QList<int> sortedDays(const WeekdaySet &days);

// "Once", "Every day", "Weekdays", "Weekends", else the short names in day order joined by ", ".
QString daysLabel(const WeekdaySet &days);

// What a chip toggle hands on: a copy of `days` with `day` added (selected) or removed.
WeekdaySet toggledDays(const WeekdaySet &days, int day, bool selected);

// From and to the lists QML holds; entries that are not day numbers 1..7 are dropped.
WeekdaySet weekdaySetFromVariant(const QVariant &list);
QVariantList weekdaySetToVariant(const WeekdaySet &days);

// The QML face of the above, registered as the singleton "Weekdays".
class WeekdayRules : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList shortNames READ shortNames CONSTANT)

public:
    using QObject::QObject;

    QStringList shortNames() const;
    Q_INVOKABLE QString label(const QVariant &days) const;
    // A new list (ascending) with `day` added or removed; the given one is left alone.
    Q_INVOKABLE QVariantList toggled(const QVariant &days, int day, bool selected) const;
    Q_INVOKABLE bool contains(const QVariant &days, int day) const;
};

} // namespace wavorly
