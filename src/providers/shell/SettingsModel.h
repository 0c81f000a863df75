#pragma once
// The settings screen's rules: the theme mode, the account pages, the account deletion and the remote
// control block (the consent switch, the device name and its rename). One object per screen: a
// deletion or rename that ends after the screen is gone shows nothing and navigates nowhere.

#include "providers/inbox/RemoteControlSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace wavorly {

class AppMessenger;
class DerivedValueBase;
class UrlOpener;

struct SettingsDependencies
{
    // The account state: whether a token is held, and the theme mode by name ("system", "light", "dark").
    std::function<bool()> signedIn;
    std::function<QString()> themeMode;
    std::function<void(const QString &)> setThemeMode;
    // The server deletion, then the local sign-out; fails with the server's error.
    std::function<QCoro::Task<void>()> deleteAccount;
    DerivedValueBase *remoteControlFlag = nullptr; // the configuration's "remoteControl"
    QPointer<RemoteControlSettings> remoteControl;
    std::shared_ptr<UrlOpener> urlOpener;
    QString signInBaseUrl;
    QPointer<AppMessenger> messenger;
};

class SettingsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY accountChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(bool showRemoteControl READ showRemoteControl NOTIFY remoteControlChanged)
    Q_PROPERTY(bool remoteControlAllowed READ remoteControlAllowed NOTIFY remoteControlChanged)
    Q_PROPERTY(QString remoteControlSubtitle READ remoteControlSubtitle NOTIFY remoteControlChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY remoteControlChanged)
    Q_PROPERTY(QString deviceNameSubtitle READ deviceNameSubtitle NOTIFY remoteControlChanged)
    Q_PROPERTY(bool canRename READ canRename NOTIFY remoteControlChanged)
    Q_PROPERTY(bool showPollingNote READ showPollingNote NOTIFY remoteControlChanged)
    Q_PROPERTY(int deviceNameLimit READ deviceNameLimit CONSTANT)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)

public:
    static constexpr int kDeviceNameLimit = 60;

    explicit SettingsModel(SettingsDependencies deps, QObject *parent = nullptr);

    QString themeMode() const;
    bool signedIn() const;
    // Signed in and the flag "remoteControl" on.
    bool showRemoteControl() const;
    bool remoteControlAllowed() const;
    QString remoteControlSubtitle() const;
    // Empty while no name is known.
    QString deviceName() const;
    QString deviceNameSubtitle() const;
    bool canRename() const { return !deviceName().isEmpty(); }
    bool showPollingNote() const;
    int deviceNameLimit() const { return kDeviceNameLimit; }
    bool deleting() const { return deleting_; }

    // "system", "light" or "dark": the window follows at once and the choice is saved.
    Q_INVOKABLE void chooseThemeMode(const QString &mode);
    // The sign-in provider's account pages in the browser; without one, browserMissing gives the
    // address to open by hand.
    Q_INVOKABLE void openChangePassword();
    Q_INVOKABLE void openSecuritySettings();
    // After "Delete forever": deletes the account on the server, then signs out here.
    Q_INVOKABLE void deleteAccount();
    // The switch: allowed when on, denied when off.
    Q_INVOKABLE void setRemoteControl(bool on);
    // The rename dialog's answer: sent when, trimmed, it is not empty and differs from the current name.
    Q_INVOKABLE void rename(const QString &answer);

    QString changePasswordUrl() const;
    QString securitySettingsUrl() const;

public Q_SLOTS:
    // The account state changed.
    void onAccountChanged();

Q_SIGNALS:
    void accountChanged();
    void remoteControlChanged();
    void deletingChanged();
    // The account is gone: the view returns to the first route.
    void accountDeleted();
    // A snack bar for the screen itself, when the window has no messenger.
    void notice(const QString &text, int durationMs);
    void browserMissing(const QString &url);

private:
    QCoro::Task<void> runDeletion();
    QCoro::Task<void> runRename(QString name);
    void say(const QString &text);
    void open(const QString &url);

    SettingsDependencies deps_;
    bool deleting_ = false;
};

} // namespace wavorly
