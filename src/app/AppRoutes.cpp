#include "app/AppRoutes.h"

#include "models/PlaceRef.h"

#include <QFile>

namespace wavorly {

namespace {

struct Named
{
    const char16_t *route;
    const char16_t *screen; // empty: the subsystem is not in this build
    const char16_t *title;
};

// The admin titles are the admin console's own section names.
constexpr Named kNamedRoutes[] = {
    {u"/about", u"AboutScreen", u"About"},
    {u"/settings", u"SettingsScreen", u"Settings"},
    {u"/alarms", u"AlarmsScreen", u"Alarms"},
    {u"/admin", u"admin/AdminHomeScreen", u"Admin home"},
    {u"/admin/dups", u"admin/DupQueueScreen", u"Duplicates"},
    {u"/admin/candidates", u"admin/CandidateQueueScreen", u"FCC wikidata"},
    {u"/admin/stations", u"admin/EditorialListsScreen", u"Editorial lists"},
    {u"/admin/config", u"admin/ClientConfigScreen", u"Client config"},
    {u"/podcasts", u"PodcastsScreen", u"Podcasts"},
    {u"/recordings", u"RecordingsScreen", u"Recordings"},
};

const QString kNotAvailable = QStringLiteral("NotAvailableScreen");

} // namespace

bool appHasScreen(const QString &screen)
{
    return QFile::exists(QStringLiteral(":/qt/qml/Wavorly/screens/") + screen + QStringLiteral(".qml"));
}

AppRoute resolveRoute(const QString &name, const std::function<bool(const QString &)> &hasScreen)
{
    for (const Named &named : kNamedRoutes) {
        if (name != QStringView(named.route))
            continue;
        const QString screen = QString::fromUtf16(named.screen);
        const QString title = QString::fromUtf16(named.title);
        if (!screen.isEmpty() && hasScreen(screen))
            return {screen, {}};
        return {kNotAvailable, {{QStringLiteral("title"), title}}};
    }
    if (const std::optional<PlaceRef> place = PlaceRef::fromRoute(name))
        return {QStringLiteral("PlaceScreen"),
                {{QStringLiteral("place"), QVariant::fromValue(*place)},
                 {QStringLiteral("title"), QString()},
                 {QStringLiteral("parentNames"), QVariantList()}}};
    return {};
}

} // namespace wavorly
