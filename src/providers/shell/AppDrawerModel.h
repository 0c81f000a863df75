#pragma once
// The rules of the navigation drawer: the header, the entries the navigation configuration names (as
// far as their flags allow), this account's alarms while signed in (while the flag "alarms" is on), the
// admin entry for confirmed administrators, sign-in or sign-out, which entry is the current section, and
// what a tap on each does.

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace wavorly {

class AppDrawerModel : public QObject
{
    Q_OBJECT
    // Inputs.
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY inputsChanged)
    Q_PROPERTY(QStringList drawerIds READ drawerIds WRITE setDrawerIds NOTIFY inputsChanged)
    Q_PROPERTY(bool podcastsEnabled READ podcastsEnabled WRITE setPodcastsEnabled NOTIFY inputsChanged)
    Q_PROPERTY(bool alarmsEnabled READ alarmsEnabled WRITE setAlarmsEnabled NOTIFY inputsChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin WRITE setIsAdmin NOTIFY inputsChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY inputsChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY inputsChanged)
    // What the drawer shows: {id, label, icon, selected} rows in order, and the header's second line.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY inputsChanged)
    Q_PROPERTY(QString headerUsername READ headerUsername NOTIFY inputsChanged)

public:
    enum class Action {
        CloseOnly,     // the current section: nothing else to do
        PopToHome,     // remove every route above the home screen
        PushRoute,     // push `route`
        SignIn,        // the interactive sign-in with its waiting dialog
        ConfirmSignOut // ask first; sign out only on "Logout"
    };
    Q_ENUM(Action)

    struct Entry
    {
        QString id;
        QString label;
        QString icon; // the name of the icon drawn before the label
        bool selected = false;
        bool operator==(const Entry &) const = default;
    };
    struct Tap
    {
        Action action = Action::CloseOnly;
        QString route;
        bool operator==(const Tap &) const = default;
    };

    using QObject::QObject;

    static QList<Entry> entriesFor(const QStringList &drawerIds, bool podcastsEnabled, bool isAdmin, bool signedIn,
                                   const QString &current, bool alarmsEnabled = false);
    static Tap tapFor(const QString &entryId, const QString &current);

    QString current() const { return current_; }
    void setCurrent(const QString &current);
    QStringList drawerIds() const { return drawerIds_; }
    void setDrawerIds(const QStringList &ids);
    bool podcastsEnabled() const { return podcastsEnabled_; }
    void setPodcastsEnabled(bool enabled);
    bool alarmsEnabled() const { return alarmsEnabled_; }
    void setAlarmsEnabled(bool enabled);
    bool isAdmin() const { return isAdmin_; }
    void setIsAdmin(bool isAdmin);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool signedIn);
    QString username() const { return username_; }
    void setUsername(const QString &username);

    QVariantList entries() const;
    // The signed-in user's name; empty when signed out or the record has none.
    QString headerUsername() const { return signedIn_ ? username_ : QString(); }

    // {action: the Action's name ("PushRoute", ...), route: text} for a tap on the entry. The drawer
    // closes in every case.
    Q_INVOKABLE QVariantMap tap(const QString &entryId) const;

Q_SIGNALS:
    void inputsChanged();

private:
    template <typename T> void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT inputsChanged();
    }

    QString current_ = QStringLiteral("radio");
    QStringList drawerIds_ = {QStringLiteral("radio"), QStringLiteral("podcasts"), QStringLiteral("settings"),
                              QStringLiteral("about")};
    bool podcastsEnabled_ = true;
    bool alarmsEnabled_ = true;
    bool isAdmin_ = false;
    bool signedIn_ = false;
    QString username_;
};

} // namespace wavorly
