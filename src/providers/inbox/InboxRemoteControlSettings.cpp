#include "providers/inbox/InboxRemoteControlSettings.h"

#include "providers/inbox/CommandInboxService.h"

namespace wavorly {

namespace {

RemoteControlSettings::Consent toSettings(RemoteControlConsent consent)
{
    switch (consent) {
    case RemoteControlConsent::allowed:
        return RemoteControlSettings::Consent::Allowed;
    case RemoteControlConsent::denied:
        return RemoteControlSettings::Consent::Denied;
    case RemoteControlConsent::unset:
        break;
    }
    return RemoteControlSettings::Consent::Unset;
}

RemoteControlConsent fromSettings(RemoteControlSettings::Consent consent)
{
    switch (consent) {
    case RemoteControlSettings::Consent::Allowed:
        return RemoteControlConsent::allowed;
    case RemoteControlSettings::Consent::Denied:
        return RemoteControlConsent::denied;
    case RemoteControlSettings::Consent::Unset:
        break;
    }
    return RemoteControlConsent::unset;
}

} // namespace

InboxRemoteControlSettings::InboxRemoteControlSettings(CommandInboxService *inbox, QObject *parent)
    : RemoteControlSettings(parent), inbox_(inbox)
{
    if (inbox_)
        connect(inbox_, &CommandInboxService::stateChanged, this, &RemoteControlSettings::changed);
}

RemoteControlSettings::Consent InboxRemoteControlSettings::consent() const
{
    return inbox_ ? toSettings(inbox_->state().consent) : Consent::Unset;
}

std::optional<QString> InboxRemoteControlSettings::deviceName() const
{
    return inbox_ ? inbox_->state().deviceName : std::nullopt;
}

bool InboxRemoteControlSettings::polling() const { return inbox_ && inbox_->state().polling; }

QCoro::Task<void> InboxRemoteControlSettings::setConsent(Consent consent)
{
    if (!inbox_)
        co_return;
    auto pending = inbox_->setConsent(fromSettings(consent));
    co_await std::move(pending);
}

QCoro::Task<void> InboxRemoteControlSettings::renameDevice(QString name)
{
    if (!inbox_)
        co_return;
    auto pending = inbox_->renameDevice(std::move(name));
    co_await std::move(pending);
}

} // namespace wavorly
