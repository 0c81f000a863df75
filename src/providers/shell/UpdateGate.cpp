/*
 * Turns the configuration's version gate into what the user sees: a snack bar for a recommended
 * update, and the texts and actions for a required one. The gate is copied from the configuration
 * and replaced when a new document changes it, which is what the overlay's properties read. The
 * severity comes from a separate derived value and is passed on as it changes. Store pages open
 * through one helper, whether the user starts from the snack bar or the overlay.
 */
#include "providers/shell/UpdateGate.h"

#include "core/CrashReporter.h"
#include "platform/UrlOpener.h"
#include "providers/shell/AppMessenger.h"
#include "providers/shell/RemoteConfigNotifier.h"

namespace wavorly {

UpdateGate::UpdateGate(UpdateGateDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
    if (deps_.config) {
        // Taken at once, since stateChanged reports only documents applied after this point.
        gate_ = deps_.config->state().version;
        connect(deps_.config, &RemoteConfigNotifier::stateChanged, this, &UpdateGate::onConfigChanged);
    }
    if (deps_.severity)
        connect(deps_.severity, &DerivedValueBase::changed, this, &UpdateGate::severityChanged);
}

QString UpdateGate::platformHintFor(const QString &platform, const QString &websiteDomain)
{
    if (platform == u"android")
        return QStringLiteral("Update Wavorly from the Play Store.");
    if (platform == u"ios")
        return QStringLiteral("Update Wavorly from the App Store.");
    if (platform == u"web")
        return QStringLiteral("Reload this page to get the latest version.");
    return QStringLiteral("Download the latest Wavorly from ") + websiteDomain + u'.';
}

QString UpdateGate::nudgeText(const VersionGate &gate, const QString &hint)
{
    // A custom message replaces the hint too, so it has to say by itself how to update.
    if (gate.message)
        return *gate.message;
    return QStringLiteral("A new version of Wavorly is available. ") + hint;
}

QString UpdateGate::overlayMessage(const VersionGate &gate)
{
    if (gate.message)
        return *gate.message;
    return QStringLiteral("This version of Wavorly is no longer supported. Please update to keep listening.");
}

UpdateSeverity UpdateGate::severity() const
{
    return deps_.severity ? deps_.severity->value() : UpdateSeverity::None;
}

void UpdateGate::nudge(UpdateSeverity severity)
{
    if (severity != UpdateSeverity::Recommended || !deps_.config)
        return;
    // Read from the configuration, not from gate_, so the result does not depend on whether
    // onConfigChanged() has already run for this document.
    const VersionGate gate = deps_.config->state().version;
    if (!gate.recommended)
        return;
    // Asked only once a recommended version is known, and before the messenger check: the order
    // decides which versions count as nudged.
    if (!deps_.config->shouldNudge(*gate.recommended))
        return;
    const std::optional<QString> url = gate.openableStoreUrlFor(deps_.platform);
    if (!deps_.messenger || !deps_.messenger->exists())
        return;
    AppMessenger::SnackBar snackBar;
    snackBar.text = nudgeText(gate, platformHint());
    snackBar.duration = nudgeDuration;
    if (url) {
        // With the action it waits for the user: no time limit.
        snackBar.duration = std::chrono::milliseconds(0);
        snackBar.actionLabel = QStringLiteral("Update");
        // The snack bar can outlive this object, so its action holds a guarded pointer and its own
        // copy of the address.
        const QPointer<UpdateGate> self(this);
        const QString target = *url;
        snackBar.action = [self, target] {
            if (self)
                self->openStore(target);
        };
    }
    deps_.messenger->show(std::move(snackBar));
}

void UpdateGate::getUpdate()
{
    if (const std::optional<QString> url = storeUrl())
        openStore(*url);
}

void UpdateGate::checkAgain()
{
    if (deps_.config)
        deps_.config->requestRefresh();
}

void UpdateGate::openStore(const QString &url) const
{
    // A missing opener counts as a failure too.
    const bool opened = deps_.urlOpener && deps_.urlOpener->open(QUrl(url, QUrl::StrictMode));
    if (!opened) {
        if (CrashReporter *reporter = CrashReporter::instance())
            reporter->report(QStringLiteral("UrlOpenFailed"), QStringLiteral("could not open the store page ") + url);
    }
}

void UpdateGate::onConfigChanged()
{
    VersionGate next = deps_.config->state().version;
    // stateChanged also comes for a document equal to the last, so the gates are compared by value
    // to spare the views a needless update.
    if (next == gate_)
        return;
    gate_ = std::move(next);
    Q_EMIT gateChanged();
}

} // namespace wavorly
