#pragma once
// Small values that many tests build: a station from its three essentials, browse sections by name.

#include "models/NavConfig.h"
#include "models/RadioStation.h"

#include <QStringList>
#include <QVariantList>

namespace wavorly::test {

inline RadioStation station(const QString &id, const QString &name, const QString &url)
{
    RadioStation s;
    s.stationUuid = id;
    s.name = name;
    s.url = url;
    return s;
}

// "kind" or "kind:source" for each section, e.g. {"topVoted", "tag:jazz"}.
inline QVariantList browseSections(const QStringList &ids)
{
    QVariantList out;
    for (const QString &id : ids) {
        BrowseSection s;
        s.kind = id.section(u':', 0, 0);
        if (id.contains(u':'))
            s.source = id.section(u':', 1);
        out << QVariant::fromValue(s);
    }
    return out;
}

} // namespace wavorly::test
