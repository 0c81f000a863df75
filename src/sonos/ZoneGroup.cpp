/*
 * Looks up a speaker in a group by pointer and renders the group as text.
 */
#include "sonos/ZoneGroup.h"

#include "sonos/SonosSpeaker.h"

#include <QStringList>

namespace wavorly::sonos {

bool ZoneGroup::contains(const SonosSpeaker *speaker) const
{
    return std::find(members.cbegin(), members.cend(), speaker) != members.cend();
}

QString ZoneGroup::toString() const
{
    QStringList names;
    for (const SonosSpeaker *m : members)
        names.append(m->toString());
    // The three-argument arg() replaces its markers in one pass, so a %1 inside a speaker's text
    // stays untouched.
    return QStringLiteral("ZoneGroup(uid: '%1', coordinator: %2, members: {%3})")
        .arg(uid, coordinator ? coordinator->toString() : QStringLiteral("None"), names.join(QStringLiteral(", ")));
}

} // namespace wavorly::sonos
