#pragma once
// One zone group: the members play in sync and take transport commands through the coordinator.

#include <QList>
#include <QString>

namespace wavorly::sonos {

class SonosSpeaker;

struct ZoneGroup
{
    QString uid;
    SonosSpeaker *coordinator = nullptr;
    QList<SonosSpeaker *> members; // coordinator and satellites included, in insertion order

    bool contains(const SonosSpeaker *speaker) const;
    auto begin() const { return members.cbegin(); }
    auto end() const { return members.cend(); }
    QString toString() const;
    bool operator==(const ZoneGroup &) const = default;
};

} // namespace wavorly::sonos
