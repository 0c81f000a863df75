#include "providers/catalogue/BrowseModel.h"

#include "models/NavConfig.h"
#include "models/RadioCountry.h"
#include "models/RadioTag.h"

#include <QVariantMap>

namespace wavorly {

void BrowseModel::setSections(const QVariantList &sections)
{
    sections_ = sections;
    Q_EMIT sectionsChanged();
}

QVariantList BrowseModel::tabs() const
{
    QList<BrowseSection> list;
    for (const QVariant &v : sections_)
        if (v.canConvert<BrowseSection>())
            list << v.value<BrowseSection>();
    if (list.isEmpty())
        list = NavConfig::defaultBrowseSections();
    QVariantList out;
    for (const BrowseSection &s : list) {
        QVariantMap tab;
        tab.insert(QStringLiteral("id"), s.id());
        tab.insert(QStringLiteral("kind"), s.kind);
        tab.insert(QStringLiteral("label"), s.label());
        tab.insert(QStringLiteral("source"), s.sourceText());
        out << tab;
    }
    return out;
}

QString BrowseModel::tabKey() const
{
    QStringList ids;
    for (const QVariant &tab : tabs())
        ids << tab.toMap().value(QStringLiteral("id")).toString();
    return ids.join(u'|');
}

QVariantList BrowseModel::countryRows(const QVariantList &countries) const
{
    QVariantList out;
    for (const QVariant &v : countries) {
        const auto c = v.value<RadioCountry>();
        if (c.stationCount <= 0)
            continue;
        out << QVariantMap{{QStringLiteral("label"), c.name},
                           {QStringLiteral("count"), c.stationCount},
                           {QStringLiteral("code"), c.countryCode},
                           {QStringLiteral("key"), c.countryCode.isEmpty() ? c.name : c.countryCode}};
    }
    return out;
}

QVariantList BrowseModel::tagRows(const QVariantList &tags) const
{
    QVariantList out;
    for (const QVariant &v : tags) {
        const auto t = v.value<RadioTag>();
        if (t.stationCount <= 0 || t.name.isEmpty())
            continue;
        out << QVariantMap{{QStringLiteral("label"), t.name},
                           {QStringLiteral("count"), t.stationCount},
                           {QStringLiteral("key"), t.name}};
    }
    return out;
}

} // namespace wavorly
