#pragma once
// The household's zone groups as the last GetZoneGroupState answer described them: all speakers, the
// visible ones and the groups with their coordinators. Shared by every speaker and cached for 5 s.

#include "sonos/ZoneGroup.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace wavorly::sonos {

class SonosSpeaker;

class ZoneGroupState
{
public:
    static constexpr double cacheSeconds = 5.0;

    const QList<SonosSpeaker *> &allZones() const { return allZones_; }
    const QList<SonosSpeaker *> &visibleZones() const { return visibleZones_; }
    const QList<ZoneGroup> &groups() const { return groups_; }
    double cacheUntil() const { return cacheUntil_; }
    const std::optional<QString> &lastPayload() const { return lastPayload_; }
    int requestCount() const { return requestCount_; }
    int processedCount() const { return processedCount_; }

    // Refreshes the state by asking `speaker`, unless a poll within the last 5 s brought a payload.
    QCoro::Task<void> poll(SonosSpeaker &speaker);
    // Applies one payload; a payload equal (after normalising) to the last one changes nothing. A payload
    // that breaks a rule throws and leaves the previous topology in place.
    void processPayload(const QString &xml, const QString &ip);
    void clearZoneGroups();

    // Children of every element sorted by their Coordinator, else UUID attribute; compact XML. Text that
    // does not parse comes back unchanged.
    static QString normalize(const QString &xml);

    // Tests: the wall clock in milliseconds since the epoch, and a fresh household.
    void setClock(std::function<qint64()> msSinceEpoch) { nowMs_ = std::move(msSinceEpoch); }
    void reset();

private:
    double now() const { return double(nowMs_()) / 1000.0; }
    void rebuild(const QString &normalized);

    QList<SonosSpeaker *> allZones_;
    QList<ZoneGroup> groups_;
    QList<SonosSpeaker *> visibleZones_;
    double cacheUntil_ = 0;
    std::optional<QString> lastPayload_;
    int requestCount_ = 0;
    int processedCount_ = 0;
    std::function<qint64()> nowMs_;
};

} // namespace wavorly::sonos
