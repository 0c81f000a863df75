#include "providers/catalogue/PlaceScreenModel.h"

#include "providers/catalogue/Places.h"

#include <QRegularExpression>
#include <QVariantMap>
#include <algorithm>

namespace wavorly {

void PlaceScreenModel::setPlace(const QVariant &place)
{
    place_ = place.value<PlaceRef>();
    Q_EMIT changed();
}

void PlaceScreenModel::setTitle(const QString &title)
{
    if (std::exchange(title_, title) != title)
        Q_EMIT changed();
}

void PlaceScreenModel::setParentNames(const QStringList &names)
{
    if (std::exchange(parentNames_, names) != names)
        Q_EMIT changed();
}

QObject *PlaceScreenModel::level() const { return level_; }

void PlaceScreenModel::setLevel(QObject *level)
{
    auto *typed = qobject_cast<PlaceLevel *>(level);
    if (level_ == typed)
        return;
    disconnect(levelConnection_);
    level_ = typed;
    if (typed)
        levelConnection_ = connect(typed, &PlaceLevel::stateChanged, this, &PlaceScreenModel::changed);
    Q_EMIT changed();
}

void PlaceScreenModel::setFilterText(const QString &text)
{
    if (std::exchange(filterText_, text) != text)
        Q_EMIT changed();
}

void PlaceScreenModel::setExpandedKey(const QString &key)
{
    if (std::exchange(expandedKey_, key) != key)
        Q_EMIT changed();
}

void PlaceScreenModel::toggle(const QString &key) { setExpandedKey(expandedKey_ == key ? QString() : key); }

const PlaceNode *PlaceScreenModel::node() const
{
    return level_ && level_->node() ? &*level_->node() : nullptr;
}

bool PlaceScreenModel::isTree(const PlaceNode &node)
{
    return node.children.size() > 1 || (node.children.size() == 1 && node.other > 0);
}

bool PlaceScreenModel::validCountry(const QString &cc)
{
    return cc.size() == 2 && std::all_of(cc.begin(), cc.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

QString PlaceScreenModel::mode() const
{
    // Such a place has no level to wait for: the server would never be asked.
    if (!validCountry(place_.cc))
        return QStringLiteral("error");
    if (!place_.canDrill())
        return QStringLiteral("collection");
    if (!level_ || level_->isLoading())
        return QStringLiteral("loading");
    if (const PlaceNode *n = node())
        return isTree(*n) ? QStringLiteral("tree") : QStringLiteral("collection");
    return QStringLiteral("error");
}

QString PlaceScreenModel::errorText() const
{
    if (!validCountry(place_.cc))
        return QStringLiteral("Not a country code: \u201C%1\u201D").arg(place_.cc);
    return level_ ? level_->errorText() : QString();
}

QString PlaceScreenModel::screenTitle() const
{
    const QString shown = mode();
    if (shown == u"tree" || shown == u"collection")
        return displayName();
    return title_.isEmpty() ? place_.cc : title_;
}

QString PlaceScreenModel::displayName() const
{
    if (!place_.canDrill()) {
        if (!title_.isEmpty())
            return title_;
        return place_.city ? *place_.city : place_.cc;
    }
    if (const PlaceNode *n = node(); n && !n->name.isEmpty())
        return n->name;
    return title_.isEmpty() ? place_.cc : title_;
}

QStringList PlaceScreenModel::omitNames() const
{
    // A city or a "-" region leaves out its parents only: its own title is not a place name of rows.
    return place_.canDrill() ? trail() : parentNames_;
}

qint64 PlaceScreenModel::stationCount() const
{
    const PlaceNode *n = node();
    return n ? n->stationCount : 0;
}

bool PlaceScreenModel::showFilter() const
{
    const PlaceNode *n = node();
    return n && n->children.size() >= kFilterFrom;
}

QString PlaceScreenModel::childKey(const PlaceChild &child)
{
    if (child.code)
        return *child.code;
    if (child.city)
        return *child.city;
    return child.name;
}

QString PlaceScreenModel::regionSubtitle(const PlaceChild &child)
{
    if (!child.isRegion() || !child.type || *child.type == u"State" || *child.type == u"Province")
        return {};
    return *child.type;
}

QVariantList PlaceScreenModel::visibleChildren() const
{
    QVariantList out;
    const PlaceNode *n = node();
    if (!n)
        return out;
    const QString query = filterText_.trimmed().toLower();
    for (const PlaceChild &child : n->children) {
        if (!query.isEmpty() && !child.name.toLower().contains(query))
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("key"), childKey(child));
        row.insert(QStringLiteral("name"), child.name);
        row.insert(QStringLiteral("subtitle"), regionSubtitle(child));
        row.insert(QStringLiteral("stationCount"), child.stationCount);
        row.insert(QStringLiteral("isRegion"), child.isRegion());
        row.insert(QStringLiteral("code"), child.codeText());
        row.insert(QStringLiteral("city"), child.city ? *child.city : child.name);
        out.append(row);
    }
    return out;
}

bool PlaceScreenModel::showOther() const
{
    // Only a tree has them beside its children; a list shows every station of the place anyway.
    const PlaceNode *n = node();
    return n && isTree(*n) && n->other > 0 && filterText_.trimmed().isEmpty();
}

QString PlaceScreenModel::otherLabel() const
{
    return place_.isRegion() ? QStringLiteral("Other") : QStringLiteral("Other places");
}

qint64 PlaceScreenModel::otherCount() const
{
    const PlaceNode *n = node();
    return n ? n->other : 0;
}

QVariant PlaceScreenModel::otherPlace() const
{
    const PlaceRef other = place_.isRegion() ? place_.child({}, PlaceRef::none) : place_.child(PlaceRef::none);
    return QVariant::fromValue(other);
}

QVariant PlaceScreenModel::childRegion(const QString &code) const { return QVariant::fromValue(place_.child(code)); }

QVariant PlaceScreenModel::childCity(const QString &city) const
{
    return QVariant::fromValue(place_.child({}, city));
}

std::optional<PlaceScreenModel::StationPlace> PlaceScreenModel::placeOf(const RadioStation &station)
{
    static const QRegularExpression regionCode(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{2}-[A-Z0-9]{1,3}")));
    const QString cc = station.countryCode.trimmed().toUpper();
    if (cc.size() != 2)
        return std::nullopt;
    const QString region = station.isoCode.trimmed().toUpper();
    const bool validRegion = regionCode.match(region).hasMatch();
    const QString city = station.city.trimmed().toLower();
    StationPlace out;
    if (validRegion && !city.isEmpty()) {
        out.place = PlaceRef(cc, region, city);
        out.title = station.city.trimmed();
        if (!station.region.isEmpty())
            out.parentNames << station.region;
        out.parentNames << station.country;
    } else if (validRegion) {
        out.place = PlaceRef(cc, region);
        out.title = station.region.isEmpty() ? region : station.region;
        out.parentNames << station.country;
    } else {
        out.place = PlaceRef(cc);
        out.title = station.country;
    }
    return out;
}

QVariantMap PlaceScreenModel::placeOfStation(const QVariant &station) const
{
    QVariantMap out;
    const auto found = placeOf(station.value<RadioStation>());
    out.insert(QStringLiteral("valid"), found.has_value());
    if (found) {
        out.insert(QStringLiteral("place"), QVariant::fromValue(found->place));
        out.insert(QStringLiteral("title"), found->title);
        out.insert(QStringLiteral("parentNames"), found->parentNames);
    }
    return out;
}

} // namespace wavorly
