#pragma once
// The settings screen's view of remote control, served by the command inbox: its consent, the name the
// server keeps for this device, and whether a poll loop runs.

#include "providers/inbox/RemoteControlSettings.h"

#include <QPointer>

namespace wavorly {

class CommandInboxService;

class InboxRemoteControlSettings : public RemoteControlSettings
{
    Q_OBJECT
public:
    explicit InboxRemoteControlSettings(CommandInboxService *inbox, QObject *parent = nullptr);

    Consent consent() const override;
    std::optional<QString> deviceName() const override;
    bool polling() const override;
    QCoro::Task<void> setConsent(Consent consent) override;
    QCoro::Task<void> renameDevice(QString name) override;

private:
    QPointer<CommandInboxService> inbox_;
};

} // namespace wavorly
