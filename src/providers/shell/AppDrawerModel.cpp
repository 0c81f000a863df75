/*
 * Derives the drawer's rows and the effect of a tap from a few inputs. The two static functions
 * hold the rules and depend on their arguments alone; entries() and tap() feed them the current
 * inputs and turn the results into maps for the view. Nothing derived is stored, so a setter only
 * has to change its field and signal.
 */
#include "providers/shell/AppDrawerModel.h"

#include <QMetaEnum>

namespace wavorly {

namespace {
// These ids tie the parts together: drawerIds and current are compared with them, rows carry them,
// and tapFor gets them back. A changed id must change in the configuration as well.
const QString kRadio = QStringLiteral("radio");
const QString kPodcasts = QStringLiteral("podcasts");
const QString kSettings = QStringLiteral("settings");
const QString kAbout = QStringLiteral("about");
const QString kAdmin = QStringLiteral("admin");
const QString kAlarms = QStringLiteral("alarms");
const QString kLogin = QStringLiteral("login");
const QString kLogout = QStringLiteral("logout");
} // namespace

// Configured rows keep the order of drawerIds, and an id listed twice gives two rows; the account
// rows always follow. For drawerIds settings, radio with current radio, signed in, alarms on and
// no admin, the result is Settings, Radio (selected), Alarms, Logout.
QList<AppDrawerModel::Entry> AppDrawerModel::entriesFor(const QStringList &drawerIds, bool podcastsEnabled,
                                                        bool isAdmin, bool signedIn, const QString &current,
                                                        bool alarmsEnabled)
{
    QList<Entry> out;
    for (const QString &id : drawerIds) {
        if (id == kRadio)
            out.append({kRadio, QStringLiteral("Radio"), QStringLiteral("radio"), current == kRadio});
        else if (id == kPodcasts && podcastsEnabled)
            out.append({kPodcasts, QStringLiteral("Podcasts"), QStringLiteral("podcasts"), current == kPodcasts});
        else if (id == kSettings)
            out.append({kSettings, QStringLiteral("Settings"), QStringLiteral("settings"), false});
        else if (id == kAbout)
            out.append({kAbout, QStringLiteral("About"), QStringLiteral("info"), false});
        // Anything else, and podcasts while their flag is off, takes no row at all.
    }
    // The screens that keep this account's alarms in step with the user's phone.
    if (signedIn && alarmsEnabled)
        out.append({kAlarms, QStringLiteral("Alarms"), QStringLiteral("alarm"), false});
    if (isAdmin)
        out.append({kAdmin, QStringLiteral("Admin"), QStringLiteral("admin_panel_settings"), current == kAdmin});
    if (signedIn)
        out.append({kLogout, QStringLiteral("Logout"), QStringLiteral("logout"), false});
    else
        out.append({kLogin, QStringLiteral("Login"), QStringLiteral("login"), false});
    return out;
}

// A default Tap is CloseOnly with an empty route, which is also the answer for an unknown id.
AppDrawerModel::Tap AppDrawerModel::tapFor(const QString &entryId, const QString &current)
{
    // Radio is the home screen, so it is reached by removing the routes above it; pushing it would
    // stack a second one.
    if (entryId == kRadio)
        return {current == kRadio ? Action::CloseOnly : Action::PopToHome, {}};
    if (entryId == kPodcasts)
        return current == kPodcasts ? Tap{} : Tap{Action::PushRoute, QStringLiteral("/podcasts")};
    // Settings, About and Alarms push without a look at current, in line with their rows, which
    // are never selected.
    if (entryId == kSettings)
        return {Action::PushRoute, QStringLiteral("/settings")};
    if (entryId == kAbout)
        return {Action::PushRoute, QStringLiteral("/about")};
    if (entryId == kAlarms)
        return {Action::PushRoute, QStringLiteral("/alarms")};
    if (entryId == kAdmin)
        return current == kAdmin ? Tap{} : Tap{Action::PushRoute, QStringLiteral("/admin")};
    if (entryId == kLogin)
        return {Action::SignIn, {}};
    if (entryId == kLogout)
        return {Action::ConfirmSignOut, {}};
    return {};
}

// Each setter goes through set(), which emits only on a real change, so assigning an equal value
// makes no view rebuild its rows.
void AppDrawerModel::setCurrent(const QString &current) { set(current_, current); }
void AppDrawerModel::setDrawerIds(const QStringList &ids) { set(drawerIds_, ids); }
void AppDrawerModel::setPodcastsEnabled(bool enabled) { set(podcastsEnabled_, enabled); }
void AppDrawerModel::setAlarmsEnabled(bool enabled) { set(alarmsEnabled_, enabled); }
void AppDrawerModel::setIsAdmin(bool isAdmin) { set(isAdmin_, isAdmin); }
void AppDrawerModel::setSignedIn(bool signedIn) { set(signedIn_, signedIn); }
void AppDrawerModel::setUsername(const QString &username) { set(username_, username); }

QVariantList AppDrawerModel::entries() const
{
    QVariantList out;
    const QList<Entry> rows = entriesFor(drawerIds_, podcastsEnabled_, isAdmin_, signedIn_, current_, alarmsEnabled_);
    for (const Entry &e : rows)
        out.append(QVariantMap{{QStringLiteral("id"), e.id},
                               {QStringLiteral("label"), e.label},
                               {QStringLiteral("icon"), e.icon},
                               {QStringLiteral("selected"), e.selected}});
    return out;
}

QVariantMap AppDrawerModel::tap(const QString &entryId) const
{
    const Tap t = tapFor(entryId, current_);
    // The view gets the enumerator's own name, so renaming an Action also changes the string it
    // has to compare with.
    const char *action = QMetaEnum::fromType<Action>().valueToKey(int(t.action));
    return {{QStringLiteral("action"), QString::fromLatin1(action)}, {QStringLiteral("route"), t.route}};
}

} // namespace wavorly
