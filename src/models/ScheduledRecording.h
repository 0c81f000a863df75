#pragma once
// A recording the API server runs at a set time, once or on chosen weekdays, as the server reports it.
// The start is held in local time; the server gets it back in UTC.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

namespace wavorly {

struct ScheduledRecording
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString stationUuid MEMBER stationUuid CONSTANT)
    Q_PROPERTY(QString stationName MEMBER stationName CONSTANT)
    Q_PROPERTY(QDateTime startsAt MEMBER startsAt CONSTANT)
    Q_PROPERTY(qint64 durationSeconds READ durationSeconds CONSTANT)
    Q_PROPERTY(int repeatDays MEMBER repeatDays CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(QVariant failReason READ failReasonForQml CONSTANT)
    Q_PROPERTY(qint64 tracks MEMBER tracks CONSTANT)
    Q_PROPERTY(qint64 bytesWritten MEMBER bytesWritten CONSTANT)
    Q_PROPERTY(QVariantList days READ daysForQml CONSTANT)
    Q_PROPERTY(bool isRunning READ isRunning CONSTANT)
    Q_PROPERTY(bool isLive READ isLive CONSTANT)
    Q_PROPERTY(bool valid READ valid CONSTANT)

public:
    QString id;
    QString stationUuid;
    QString stationName;
    QDateTime startsAt; // local time
    std::chrono::seconds duration{0};
    int repeatDays = 0; // bit 0 = Monday .. bit 6 = Sunday; 0 = once
    QString status = QStringLiteral("pending");
    std::optional<QString> failReason;
    qint64 tracks = 0;
    qint64 bytesWritten = 0;

    // Throws json::JsonError for a missing or non-text "id", a missing or unreadable "startsAt", and any
    // key of the wrong type ("seriesId" and "timeZone" are checked, not kept).
    static ScheduledRecording fromJson(const QJsonObject &object);

    // ISO weekdays 1..7 whose bit is set.
    QSet<int> days() const;
    QList<int> sortedDays() const;
    static int maskFor(const QSet<int> &days);
    bool isRunning() const;
    bool isLive() const;
    bool valid() const { return !id.isEmpty(); }
    qint64 durationSeconds() const { return duration.count(); }

    bool operator==(const ScheduledRecording &) const = default;

private:
    QVariant failReasonForQml() const { return failReason ? QVariant(*failReason) : QVariant(); }
    QVariantList daysForQml() const;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::ScheduledRecording)
