#pragma once
// A wake-up alarm of this device, as it is kept in the preferences ("alarms.v1") and sent to the server.

#include "core/DateTimeText.h"
#include "core/Json.h"
#include "models/RadioStation.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTime>
#include <memory>
#include <optional>
#include <set>

namespace wavorly {

struct Alarm
{
    Q_GADGET
    Q_PROPERTY(int id MEMBER id CONSTANT)
    Q_PROPERTY(int hour MEMBER hour CONSTANT)
    Q_PROPERTY(int minute MEMBER minute CONSTANT)
    Q_PROPERTY(QList<int> days READ dayList CONSTANT)
    Q_PROPERTY(wavorly::RadioStation station MEMBER station CONSTANT)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT)
    Q_PROPERTY(int snoozeMinutes MEMBER snoozeMinutes CONSTANT)
    Q_PROPERTY(int rampSeconds MEMBER rampSeconds CONSTANT)
    Q_PROPERTY(QString remoteId READ remoteIdText CONSTANT)

public:
    using Days = std::set<int>;

    int id = 0;
    int hour = 0;
    int minute = 0;
    // ISO weekdays, 1 = Monday to 7 = Sunday; empty = once. Shared with copies, never changed in place.
    std::shared_ptr<const Days> days = std::make_shared<const Days>();
    RadioStation station;
    bool enabled = true;
    int snoozeMinutes = 9;
    int rampSeconds = 60;
    std::optional<QString> remoteId;

    static constexpr int kFirstId = 5000;

    // The defaults for missing or null keys; a present value of the wrong type throws, and so does a day
    // outside 1..7 (screens index the seven day names with it).
    static Alarm fromJson(const QJsonObject &object);
    json::Value toJson() const;
    // Leaving an argument out keeps the old value: copyWith never clears remoteId.
    Alarm copyWith(std::optional<bool> enabled, std::optional<QString> remoteId = std::nullopt) const;

    void setDays(Days next) { days = std::make_shared<const Days>(std::move(next)); }
    QList<int> dayList() const { return QList<int>(days->begin(), days->end()); }
    QString remoteIdText() const { return remoteId.value_or(QString()); }
    int minutesAfterMidnight() const { return hour * 60 + minute; }
    // The platform id of this alarm's snooze: ids are even, so it never meets another alarm's own.
    int snoozeId() const { return id + 1; }

    bool operator==(const Alarm &other) const;
};

// "days" as an array of integers, each 1..7.
Alarm::Days readAlarmDays(const json::ObjectReader &reader, const QString &key);

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::Alarm)
