/*
 * Backs the settings screen by reading its values live from the injected dependencies and passing
 * the user's choices on to them. Apart from the deletion flag it stores no state of its own, so
 * views depend on the change signals to read again. Deletion and rename run as detached coroutines
 * that catch their failures and report them as short messages. The dependencies checked here may
 * be absent, in which case a getter falls back to a default and an action does nothing or signals
 * the view.
 */
#include "providers/shell/SettingsModel.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "platform/UrlOpener.h"
#include "providers/shell/AppMessenger.h"
#include "providers/DerivedValue.h"

#include <QUrl>

namespace wavorly {

using Consent = RemoteControlSettings::Consent;

SettingsModel::SettingsModel(SettingsDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
    // The remote-control block depends on the sign-in too.
    connect(this, &SettingsModel::accountChanged, this, &SettingsModel::remoteControlChanged);
    // The flag and the settings object are each optional. Both feed the one signal, since a change
    // in either can alter what the block shows.
    if (deps_.remoteControlFlag)
        connect(deps_.remoteControlFlag, &DerivedValueBase::changed, this, &SettingsModel::remoteControlChanged);
    if (deps_.remoteControl)
        connect(deps_.remoteControl, &RemoteControlSettings::changed, this, &SettingsModel::remoteControlChanged);
}

void SettingsModel::onAccountChanged() { Q_EMIT accountChanged(); }

QString SettingsModel::themeMode() const { return deps_.themeMode ? deps_.themeMode() : QStringLiteral("system"); }

bool SettingsModel::signedIn() const { return deps_.signedIn && deps_.signedIn(); }

bool SettingsModel::showRemoteControl() const
{
    return signedIn() && deps_.remoteControlFlag && deps_.remoteControlFlag->variant().toBool() && deps_.remoteControl;
}

bool SettingsModel::remoteControlAllowed() const
{
    return deps_.remoteControl && deps_.remoteControl->consent() == Consent::Allowed;
}

QString SettingsModel::remoteControlSubtitle() const
{
    // Without a settings object the answer is the same as for a consent not yet given.
    switch (deps_.remoteControl ? deps_.remoteControl->consent() : Consent::Unset) {
    case Consent::Allowed:
        return QStringLiteral("Your assistant can play, stop and set the volume here.");
    case Consent::Denied:
        return QStringLiteral("Requests to control this device are refused.");
    case Consent::Unset:
        break;
    }
    return QStringLiteral("You'll be asked the first time an assistant tries.");
}

QString SettingsModel::deviceName() const
{
    if (!deps_.remoteControl)
        return QString();
    return deps_.remoteControl->deviceName().value_or(QString());
}

QString SettingsModel::deviceNameSubtitle() const
{
    const QString name = deviceName();
    return name.isEmpty() ? QStringLiteral("Set once the app has connected") : name;
}

// True as well when there is no settings object, not only when polling is off.
bool SettingsModel::showPollingNote() const { return !(deps_.remoteControl && deps_.remoteControl->polling()); }

void SettingsModel::chooseThemeMode(const QString &mode)
{
    // Other words are dropped before they reach the setter. No signal goes out from here: the view
    // reads the new mode once onAccountChanged() is called.
    if (mode != u"system" && mode != u"light" && mode != u"dark")
        return;
    if (deps_.setThemeMode)
        deps_.setThemeMode(mode);
}

// The path brings its own leading slash, so the base URL has to come without a trailing one.
QString SettingsModel::changePasswordUrl() const { return deps_.signInBaseUrl + QStringLiteral("/ui/console/users/me/password"); }

QString SettingsModel::securitySettingsUrl() const { return deps_.signInBaseUrl + QStringLiteral("/ui/console/users/me?id=security"); }

void SettingsModel::openChangePassword() { open(changePasswordUrl()); }

void SettingsModel::openSecuritySettings() { open(securitySettingsUrl()); }

void SettingsModel::open(const QString &url)
{
    // A missing opener and a failed open end the same way, with the address handed to the view.
    if (!deps_.urlOpener || !deps_.urlOpener->open(QUrl(url, QUrl::StrictMode)))
        Q_EMIT browserMissing(url);
}

void SettingsModel::deleteAccount()
{
    // The flag is raised before the coroutine starts, so a second tap during a deletion does not
    // start another.
    if (deleting_ || !deps_.deleteAccount)
        return;
    deleting_ = true;
    Q_EMIT deletingChanged();
    detach(runDeletion(), QStringLiteral("account deletion"));
}

QCoro::Task<void> SettingsModel::runDeletion()
{
    const QPointer<SettingsModel> self(this);
    // A copy held by the coroutine: the callable and what it captures stay alive even if the
    // screen is destroyed while the deletion runs.
    auto remove = deps_.deleteAccount;
    std::exception_ptr failure;
    try {
        auto pending = remove();
        co_await std::move(pending);
    } catch (...) {
        // Only kept here, because co_await is not allowed inside a handler and the clean-up below
        // is needed for both outcomes.
        failure = std::current_exception();
    }
    // From here on members are touched, which is allowed only while the model still exists.
    if (!self)
        co_return;
    deleting_ = false;
    Q_EMIT deletingChanged();
    if (failure) {
        say(QStringLiteral("Account deletion failed: ") + errorText(failure));
        co_return;
    }
    // Shown first: the screen goes with the navigation.
    say(QStringLiteral("Your account has been deleted."));
    Q_EMIT accountDeleted();
}

void SettingsModel::setRemoteControl(bool on)
{
    if (!deps_.remoteControl)
        return;
    detach(deps_.remoteControl->setConsent(on ? Consent::Allowed : Consent::Denied), QStringLiteral("remote control consent"));
}

void SettingsModel::rename(const QString &answer)
{
    const QString current = deviceName();
    const QString name = answer.trimmed();
    // With "Kitchen" as the current name, the answer " Kitchen " trims to the same text and
    // nothing is sent. While no name is known a rename is refused, in line with canRename().
    if (current.isEmpty() || name.isEmpty() || name == current || !deps_.remoteControl)
        return;
    detach(runRename(name), QStringLiteral("device rename"));
}

QCoro::Task<void> SettingsModel::runRename(QString name)
{
    const QPointer<SettingsModel> self(this);
    const QPointer<RemoteControlSettings> remote = deps_.remoteControl;
    std::exception_ptr failure;
    try {
        auto pending = remote->renameDevice(name);
        co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success shows no message.
    if (failure && self)
        say(QStringLiteral("Rename failed: ") + errorText(failure));
}

void SettingsModel::say(const QString &text)
{
    // The signal is the fallback for when there is no messenger or showText() returns false; both
    // paths use four seconds.
    if (deps_.messenger && deps_.messenger->showText(text, 4000))
        return;
    Q_EMIT notice(text, 4000);
}

} // namespace wavorly
