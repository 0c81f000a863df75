/*
 * Builds a RadioTag from one catalogue object, taking the name through json::ObjectReader and the
 * count from the raw object through catalogueCount().
 */
#include "models/RadioTag.h"

#include "core/Json.h"
#include "models/CatalogueCount.h"

namespace wavorly {

RadioTag RadioTag::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("RadioTag"));
    RadioTag tag;
    tag.name = r.text(QStringLiteral("name"));
    tag.stationCount = catalogueCount(object, QStringLiteral("stationcount"));
    return tag;
}

} // namespace wavorly
