#pragma once
// What the user sees of the configuration's version gate: a one-time nudge in a snack bar while an
// update is recommended, and the texts and actions of the full-window overlay while one is required.
// The app root shows the overlay while `required` holds, and its listener of the update severity hands
// every new severity to nudge().

#include "models/VersionGate.h"
#include "providers/DerivedValue.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace wavorly {

class AppMessenger;
class RemoteConfigNotifier;
class UrlOpener;

struct UpdateGateDependencies
{
    RemoteConfigNotifier *config = nullptr;
    DerivedValue<UpdateSeverity> *severity = nullptr;
    AppMessenger *messenger = nullptr;
    std::shared_ptr<UrlOpener> urlOpener;
    QString platform;      // the store URL's platform name and the hint's platform
    QString websiteDomain; // named in the desktop hint
};

class UpdateGate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int severity READ severityValue NOTIFY severityChanged)
    Q_PROPERTY(bool required READ required NOTIFY severityChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY gateChanged)
    Q_PROPERTY(QString platformHint READ platformHint CONSTANT)
    Q_PROPERTY(bool canGetUpdate READ canGetUpdate NOTIFY gateChanged)

public:
    static constexpr std::chrono::milliseconds nudgeDuration{8000};

    explicit UpdateGate(UpdateGateDependencies deps, QObject *parent = nullptr);

    // "Download the latest Wavorly from <domain>." on the desktops; the other platforms' own wording.
    static QString platformHintFor(const QString &platform, const QString &websiteDomain);
    // The gate's message in place of the whole default text, hint included.
    static QString nudgeText(const VersionGate &gate, const QString &hint);
    // The gate's message in place of the default line; the hint follows it either way.
    static QString overlayMessage(const VersionGate &gate);

    UpdateSeverity severity() const;
    int severityValue() const { return int(severity()); }
    bool required() const { return severity() == UpdateSeverity::Required; }
    QString title() const { return QStringLiteral("Update required"); }
    QString message() const { return overlayMessage(gate_); }
    QString platformHint() const { return platformHintFor(deps_.platform, deps_.websiteDomain); }
    // Only a store URL that passes the link rule is offered.
    bool canGetUpdate() const { return storeUrl().has_value(); }
    std::optional<QString> storeUrl() const { return gate_.openableStoreUrlFor(deps_.platform); }

    // The nudge, for each new severity: shown once per recommended version, with "Update" when there is
    // a store URL. The version counts as nudged even when the window has no messenger to show it.
    void nudge(UpdateSeverity severity);
    // The same for QML, with the severity's number (UpdateSeverity).
    Q_INVOKABLE void nudgeFor(int severity) { nudge(UpdateSeverity(severity)); }

    // "Get the update": the store page in the browser; a failure goes only to the crash reporter.
    Q_INVOKABLE void getUpdate();
    // "Check again": a refresh of the configuration; a new gate moves the severity, and the app root
    // drops the overlay when it is no longer required.
    Q_INVOKABLE void checkAgain();

Q_SIGNALS:
    void severityChanged();
    void gateChanged();

private:
    void openStore(const QString &url) const;
    void onConfigChanged();

    UpdateGateDependencies deps_;
    VersionGate gate_;
};

} // namespace wavorly
