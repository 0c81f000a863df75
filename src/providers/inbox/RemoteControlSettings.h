#pragma once
// What the settings screen needs of the command inbox: the consent to remote control of this device,
// the device's name on the server, and whether requests are being received. The command inbox provides
// it (InboxRemoteControlSettings); tests give their own.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace wavorly {

class RemoteControlSettings : public QObject
{
    Q_OBJECT
public:
    enum class Consent { Unset, Allowed, Denied };
    Q_ENUM(Consent)

    using QObject::QObject;

    virtual Consent consent() const = 0;
    // None until the server has told this device its name.
    virtual std::optional<QString> deviceName() const = 0;
    // A poll loop runs: requests reach this device.
    virtual bool polling() const = 0;
    // Takes effect here at once; telling the server may fail without undoing it.
    virtual QCoro::Task<void> setConsent(Consent consent) = 0;
    // Sends the trimmed name; its failures reach the caller and leave the name as it was.
    virtual QCoro::Task<void> renameDevice(QString name) = 0;

Q_SIGNALS:
    // Any of consent, deviceName or polling changed.
    void changed();
};

} // namespace wavorly
