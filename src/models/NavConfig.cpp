#include "models/NavConfig.h"

#include <QJsonArray>

namespace wavorly {

QStringList BrowseSection::kinds()
{
    return {QStringLiteral("topVoted"), QStringLiteral("countries"), QStringLiteral("tags"), QStringLiteral("tag"),
            QStringLiteral("country")};
}

std::optional<BrowseSection> BrowseSection::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    if (!kind.isString() || !kinds().contains(kind.toString()))
        return std::nullopt;
    auto trimmed = [&object](const QString &key) -> std::optional<QString> {
        const QJsonValue v = object.value(key);
        if (!v.isString())
            return std::nullopt;
        const QString text = v.toString().trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    BrowseSection section;
    section.kind = kind.toString();
    section.source = trimmed(QStringLiteral("source"));
    if ((section.kind == u"tag" || section.kind == u"country") && !section.source)
        return std::nullopt;
    section.title = trimmed(QStringLiteral("title"));
    return section;
}

json::Value BrowseSection::toJson() const
{
    return json::Object()
        .add(QStringLiteral("kind"), kind)
        .addIf(title.has_value(), QStringLiteral("title"), title)
        .addIf(source.has_value(), QStringLiteral("source"), source)
        .value();
}

QString BrowseSection::id() const { return source ? kind + u':' + *source : kind; }

QString BrowseSection::label() const
{
    if (title)
        return *title;
    if (kind == u"topVoted")
        return QStringLiteral("Top Voted");
    if (kind == u"countries")
        return QStringLiteral("Countries");
    if (kind == u"tags")
        return QStringLiteral("Tags");
    return source.value_or(kind);
}

// ---- NavConfig

QStringList NavConfig::knownDrawer()
{
    return {QStringLiteral("radio"), QStringLiteral("podcasts"), QStringLiteral("settings"), QStringLiteral("about")};
}

QStringList NavConfig::knownHomeTabs()
{
    return {QStringLiteral("browse"), QStringLiteral("myStations"), QStringLiteral("recordings")};
}

QList<BrowseSection> NavConfig::defaultBrowseSections()
{
    return {{QStringLiteral("topVoted"), {}, {}}, {QStringLiteral("countries"), {}, {}},
            {QStringLiteral("tags"), {}, {}}};
}

namespace {

QStringList readIds(const QJsonValue &member, const QStringList &known)
{
    if (!member.isArray())
        return known;
    QStringList out;
    for (const QJsonValue &entry : member.toArray())
        if (entry.isString() && known.contains(entry.toString()) && !out.contains(entry.toString()))
            out.append(entry.toString());
    return out.isEmpty() ? known : out;
}

QList<BrowseSection> readSections(const QJsonValue &member)
{
    if (!member.isArray())
        return NavConfig::defaultBrowseSections();
    QList<BrowseSection> out;
    QStringList ids;
    for (const QJsonValue &entry : member.toArray()) {
        const auto section = BrowseSection::fromJson(entry);
        if (!section || ids.contains(section->id()))
            continue;
        ids.append(section->id());
        out.append(*section);
    }
    return out.isEmpty() ? NavConfig::defaultBrowseSections() : out;
}

} // namespace

NavConfig NavConfig::fromJson(const QJsonValue &value)
{
    NavConfig nav;
    if (!value.isObject())
        return nav;
    const QJsonObject object = value.toObject();
    nav.drawer = readIds(object.value(QStringLiteral("drawer")), knownDrawer());
    nav.homeTabs = readIds(object.value(QStringLiteral("homeTabs")), knownHomeTabs());
    nav.browseSections = readSections(object.value(QStringLiteral("browseSections")));
    return nav;
}

json::Value NavConfig::toJson() const
{
    std::vector<json::Value> sections;
    for (const BrowseSection &s : browseSections)
        sections.push_back(s.toJson());
    return json::Object()
        .addIf(drawer != defaultDrawer(), QStringLiteral("drawer"), json::Value::array(drawer))
        .addIf(homeTabs != defaultHomeTabs(), QStringLiteral("homeTabs"), json::Value::array(homeTabs))
        .addIf(browseSections != defaultBrowseSections(), QStringLiteral("browseSections"),
               json::Value::array(std::move(sections)))
        .value();
}

bool NavConfig::isDefault() const
{
    return drawer == defaultDrawer() && homeTabs == defaultHomeTabs() && browseSections == defaultBrowseSections();
}

QVariantList NavConfig::browseSectionList() const
{
    QVariantList out;
    for (const BrowseSection &s : browseSections)
        out.append(QVariant::fromValue(s));
    return out;
}

} // namespace wavorly
