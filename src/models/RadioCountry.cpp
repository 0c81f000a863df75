#include "models/RadioCountry.h"

#include "core/Json.h"
#include "models/CatalogueCount.h"

namespace wavorly {

RadioCountry RadioCountry::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("RadioCountry"));
    RadioCountry country;
    country.name = r.text(QStringLiteral("name"));
    country.countryCode = r.text(QStringLiteral("countrycode")).toUpper();
    country.stationCount = catalogueCount(object, QStringLiteral("stationcount"));
    return country;
}

} // namespace wavorly
