// The alarms' wiring: this device's list, its synchronisation and the ringing alarm.
#include "app/Container.h"

#include "core/Preferences.h"
#include "providers/alarms/AlarmPlatform.h"
#include "providers/alarms/AlarmRingModel.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "quillon/providers/Quillon.h"
#include "quillon/services/AuthClient.h"
#include "providers/alarms/AlarmEditModel.h"
#include "providers/alarms/AlarmsScreenModel.h"
#include "services/AlarmSyncApi.h"

#include <QPointer>

namespace wavorly {

namespace {
QCoro::Task<std::optional<QString>> deviceIdOf(AsyncValue<DeviceIdentity> *identity)
{
    try {
        const DeviceIdentity device = co_await identity->get();
        co_return device.deviceId;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> stopPlayer(QPointer<AudioNotifier> audio)
{
    if (audio)
        co_await audio->stop();
}
} // namespace

std::shared_ptr<AlarmSyncApi> Container::alarmSyncApi()
{
    auto api = std::make_shared<AlarmSyncApi>(apiBaseUrl_, quillon().authClient());
    api->setBearerToken(quillon().store().state().accessToken);
    return api;
}

OtherDeviceAlarms &Container::otherDeviceAlarms()
{
    if (!otherDeviceAlarms_)
        otherDeviceAlarms_ = new OtherDeviceAlarms(this);
    return *otherDeviceAlarms_;
}

RingingAlarm &Container::ringingAlarm()
{
    if (!ringingAlarm_)
        ringingAlarm_ = new RingingAlarm(this);
    return *ringingAlarm_;
}

AlarmsNotifier &Container::alarms()
{
    if (!alarms_) {
        QuillonNotifier *store = &quillon().store();
        AudioNotifier *audio = &audioPlayer();
        AsyncValue<DeviceIdentity> *identity = &deviceIdentity();
        AlarmsNotifier::Dependencies deps;
        deps.preferences = preferences();
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.account = [store] { return store->account(); };
        deps.api = [this] { return alarmSyncApi(); };
        deps.deviceId = [identity] { return deviceIdOf(identity); };
        deps.ringing = &ringingAlarm();
        deps.others = &otherDeviceAlarms();
        deps.stopPlayback = [audio = QPointer<AudioNotifier>(audio)] { return stopPlayer(audio); };
        // Playback starts no alarm timers or alarm tone on this build.
        deps.playbackAlarmActivity = [] { return false; };
        // Inert on this build: nothing is booked, shown or asked of the platform.
        deps.notifications = std::make_shared<AlarmNotifications>();
        deps.scheduler = std::make_shared<AlarmScheduler>();
        alarms_ = new AlarmsNotifier(std::move(deps), this);
        AlarmsNotifier *alarms = alarms_;
        onAccountChange(alarms, &AlarmsNotifier::onAccountChanged);
        // Where the listener starts from: only a later change to stopped ends a ringing alarm.
        alarms->startFromPlayer(audio->state());
        connect(audio, &AudioNotifier::stateChanged, alarms, [alarms, audio] { alarms->onPlayerChanged(audio->state()); });
    }
    return *alarms_;
}

AlarmsScreenModel *Container::beginAlarmList(QObject *owner)
{
    return new AlarmsScreenModel(&alarms(), &otherDeviceAlarms(), std::make_shared<AlarmNotifications>(), owner);
}

AlarmEditModel *Container::beginAlarmEdit(const QVariant &alarm, QObject *owner)
{
    std::optional<Alarm> editing;
    if (alarm.metaType() == QMetaType::fromType<Alarm>())
        editing = alarm.value<Alarm>();
    return new AlarmEditModel(std::move(editing), &alarms(), std::make_shared<AlarmNotifications>(), owner);
}

AlarmRingModel *Container::beginAlarmRing(QObject *owner)
{
    // The shell opens the ring screen for the alarm ringing now; it keeps showing that one.
    Alarm ringing = ringingAlarm().alarm().value_or(Alarm());
    return new AlarmRingModel(std::move(ringing), &alarms(), clock(), owner);
}

} // namespace wavorly
