#include "models/PlaceNode.h"

#include "core/Json.h"
#include "models/CatalogueCount.h"

#include <QJsonArray>

namespace wavorly {

PlaceChild PlaceChild::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("PlaceChild"));
    PlaceChild child;
    child.code = r.optionalText(QStringLiteral("code"));
    child.city = r.optionalText(QStringLiteral("city"));
    child.name = r.text(QStringLiteral("name"));
    child.type = r.optionalText(QStringLiteral("type"));
    child.stationCount = catalogueCount(object, QStringLiteral("stationcount"));
    return child;
}

PlaceNode PlaceNode::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("PlaceNode"));
    PlaceNode node;
    node.name = r.text(QStringLiteral("name"));
    node.stationCount = catalogueCount(object, QStringLiteral("stationcount"));
    node.other = catalogueCount(object, QStringLiteral("other"));
    // Checked for their type, not kept.
    (void)r.optionalText(QStringLiteral("countrycode"));
    (void)r.optionalText(QStringLiteral("code"));
    if (const auto children = r.optionalArray(QStringLiteral("children"))) {
        node.children.reserve(children->size());
        for (const QJsonValue &entry : *children) {
            if (!entry.isObject())
                r.fail(QStringLiteral("children"), QStringLiteral("a list of objects"));
            node.children.append(PlaceChild::fromJson(entry.toObject()));
        }
    }
    return node;
}

QVariantList PlaceNode::childrenVariant() const
{
    QVariantList out;
    out.reserve(children.size());
    for (const PlaceChild &child : children)
        out.append(QVariant::fromValue(child));
    return out;
}

} // namespace wavorly
