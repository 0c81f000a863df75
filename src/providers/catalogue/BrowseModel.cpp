#include "providers/catalogue/BrowseModel.h"

#include "models/NavConfig.h"
#include "models/PlaceRef.h"
#include "models/RadioCountry.h"
#include "models/RadioTag.h"

#include <QCollator>
#include <QScopedValueRollback>
#include <QVariantMap>
#include <algorithm>
#include <vector>

namespace wavorly {

namespace {
// The server's lists come in no order a reader knows: by label in the app's language, so "électro"
// stands among the e's and "Österreich" among the o's. Equal labels keep the server's order.
QVariantList byLabel(const QVariantList &rows)
{
    // Each label's sort key once: the tag list runs to thousands of rows.
    const QCollator collator{QLocale()};
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(std::size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        keys.emplace_back(collator.sortKey(rows[i].toMap().value(QStringLiteral("label")).toString()), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    QVariantList out;
    out.reserve(rows.size());
    for (const auto &key : keys)
        out << rows[key.second];
    return out;
}
} // namespace

void BrowseModel::setSections(const QVariantList &sections)
{
    // Any change of the navigation configuration hands the sections in again; the same tabs are no change.
    const QVariantList before = tabs();
    const QStringList idsBefore = tabIds();
    sections_ = sections;
    if (tabs() == before)
        return;
    // Other sections (their number, order, kinds or sources) start again on the first tab; new titles
    // of the same sections keep the one shown.
    if (tabIds() != idsBefore)
        currentId_.clear();
    {
        // The tab bar rebuilds its tabs now and passes through indexes that are nobody's choice.
        const QScopedValueRollback rebuilding(rebuilding_, true);
        Q_EMIT sectionsChanged();
    }
    // Always: the rebuilt tab bar is told the selection again.
    Q_EMIT currentChanged();
}

QStringList BrowseModel::tabIds() const
{
    QStringList ids;
    for (const QVariant &tab : tabs())
        ids << tab.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

int BrowseModel::currentIndex() const
{
    return std::max<int>(0, int(tabIds().indexOf(currentId_)));
}

void BrowseModel::setCurrentIndex(int index)
{
    const QStringList ids = tabIds();
    if (rebuilding_ || index < 0 || index >= ids.size() || index == currentIndex())
        return;
    currentId_ = ids.at(index);
    Q_EMIT currentChanged();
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
    return byLabel(out);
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
    return byLabel(out);
}

QVariantMap BrowseModel::countryTarget(const QVariantMap &row)
{
    const QString label = row.value(QStringLiteral("label")).toString();
    const QString code = row.value(QStringLiteral("code")).toString().trimmed().toUpper();
    if (code.isEmpty())
        return {{QStringLiteral("screen"), QStringLiteral("StationCollectionScreen")},
                {QStringLiteral("properties"), QVariantMap{{QStringLiteral("title"), label},
                                                           {QStringLiteral("sourceKind"), QStringLiteral("country")},
                                                           {QStringLiteral("sourceKey"), row.value(QStringLiteral("key"))}}}};
    // The place is the code as given: the place screen says so when it is not a country's.
    return {{QStringLiteral("screen"), QStringLiteral("PlaceScreen")},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("place"), QVariant::fromValue(PlaceRef(code))},
                                                       {QStringLiteral("title"), label},
                                                       {QStringLiteral("parentNames"), QStringList()}}}};
}

QVariantMap BrowseModel::tagTarget(const QVariantMap &row)
{
    return {{QStringLiteral("screen"), QStringLiteral("StationCollectionScreen")},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("title"), row.value(QStringLiteral("label"))},
                                                       {QStringLiteral("sourceKind"), QStringLiteral("tag")},
                                                       {QStringLiteral("sourceKey"), row.value(QStringLiteral("key"))}}}};
}

} // namespace wavorly
