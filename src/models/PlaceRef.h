#pragma once
// The key of a place of the catalogue: a country, optionally a region (ISO 3166-2), optionally a city.
// "-" as region or city stands for the stations that have none. Routes name places as
// /browse/<country>[/<region>[/<city>]].

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>
#include <utility>

namespace wavorly {

struct PlaceRef
{
    Q_GADGET
    Q_PROPERTY(QString cc MEMBER cc CONSTANT)
    Q_PROPERTY(QString region READ regionText CONSTANT)
    Q_PROPERTY(QString city READ cityText CONSTANT)
    Q_PROPERTY(bool hasRegion READ hasRegion CONSTANT)
    Q_PROPERTY(bool hasCity READ hasCity CONSTANT)
    Q_PROPERTY(bool isRegion READ isRegion CONSTANT)
    Q_PROPERTY(bool canDrill READ canDrill CONSTANT)

public:
    static inline const QString none = QStringLiteral("-");

    QString cc;
    std::optional<QString> region;
    std::optional<QString> city;

    PlaceRef() = default;
    explicit PlaceRef(QString countryCode, std::optional<QString> regionCode = {},
                      std::optional<QString> cityKey = {})
        : cc(std::move(countryCode)), region(std::move(regionCode)), city(std::move(cityKey))
    {
    }

    bool operator==(const PlaceRef &) const = default;

    QString regionText() const { return region.value_or(QString()); }
    QString cityText() const { return city.value_or(QString()); }
    bool hasRegion() const { return region.has_value(); }
    bool hasCity() const { return city.has_value(); }

    // A real region, not the stations without one, and not a city in it.
    bool isRegion() const { return region && *region != none && !city; }
    // A country or a region: the places that have a level of children.
    bool canDrill() const { return (!region && !city) || isRegion(); }
    // Same country; the given region or else this one's; a city only when given.
    PlaceRef child(const std::optional<QString> &childRegion = {}, const std::optional<QString> &childCity = {}) const;

    // "cc", then "region" and "city" when set.
    QList<std::pair<QString, QString>> queryParams() const;
    // "PlaceRef(DE, DE-BY, null)".
    QString toString() const;
    // The route of this place, every segment percent-encoded.
    QString route() const;

    // None for anything that is not a browse route with a valid country and region code.
    static std::optional<PlaceRef> fromRoute(const QString &name);
};

size_t qHash(const PlaceRef &place, size_t seed = 0) noexcept;

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::PlaceRef)
