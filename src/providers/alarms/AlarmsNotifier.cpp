#include "providers/alarms/AlarmsNotifier.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "core/Preferences.h"
#include "providers/alarms/AlarmPlatform.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <algorithm>

namespace wavorly {

namespace {
void print(const QString &line) { qInfo().noquote() << line; }
} // namespace

// ---- the ringing alarm and the other devices' alarms

std::optional<QJsonObject> RingingAlarm::alarmJson() const
{
    if (!alarm_)
        return std::nullopt;
    return alarm_->toJson().toQJsonObject();
}

void RingingAlarm::set(std::optional<Alarm> alarm)
{
    if (alarm == alarm_)
        return;
    alarm_ = std::move(alarm);
    Q_EMIT changed();
}

void OtherDeviceAlarms::set(QList<RemoteAlarm> rows)
{
    QList<RemoteAlarm> previous = std::exchange(rows_, std::move(rows));
    Q_EMIT changed();
    // Freeing tens of thousands of rows holds the UI thread up as long as reading them would.
    if (previous.size() > 1000)
        releaseOnWorkerThread(std::move(previous));
}

void OtherDeviceAlarms::remove(const QString &rowId)
{
    if (rows_.removeIf([&](const RemoteAlarm &row) { return row.id == rowId; }) > 0)
        Q_EMIT changed();
}

// ---- the list

AlarmsNotifier::AlarmsNotifier(Dependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
    if (!deps_.notifications)
        deps_.notifications = std::make_shared<AlarmNotifications>();
    if (!deps_.scheduler)
        deps_.scheduler = std::make_shared<AlarmScheduler>();
    // The list screen shows what this device keeps from its first frame, signed in or not; an account
    // signed in already sees its own alarms only.
    load();
    if (deps_.account && deps_.account())
        followAccount();
}

AlarmsNotifier::~AlarmsNotifier() = default;

std::optional<Alarm> AlarmsNotifier::find(int id) const
{
    for (const Alarm &alarm : alarms_)
        if (alarm.id == id)
            return alarm;
    return std::nullopt;
}

QSet<int> AlarmsNotifier::unpushed() const
{
    QSet<int> ids;
    for (auto it = changed_.cbegin(); it != changed_.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

void AlarmsNotifier::setState(QList<Alarm> next)
{
    alarms_ = std::move(next);
    Q_EMIT stateChanged();
}

void AlarmsNotifier::load()
{
    if (loaded_ || !deps_.preferences)
        return;
    loaded_ = true;
    const Preferences &prefs = *deps_.preferences;
    if (const std::optional<QString> text = prefs.text(kListKey)) {
        bool lostSome = false;
        try {
            const QJsonArray array = json::parseArray(text->toUtf8());
            QList<Alarm> read;
            for (const QJsonValue &entry : array) {
                // One bad entry costs that entry only, not the whole list at the next store.
                try {
                    if (!entry.isObject())
                        throw FormatException(QStringLiteral("a saved alarm is not a JSON object"));
                    read.append(Alarm::fromJson(entry.toObject()));
                } catch (const std::exception &error) {
                    lostSome = true;
                    print(QStringLiteral("alarms: skipped an unreadable saved alarm: ") + errorText(error));
                }
            }
            setState(std::move(read));
        } catch (const std::exception &error) {
            lostSome = true;
            print(QStringLiteral("alarms: failed to parse saved list, starting empty: ") + errorText(error));
        }
        // The next store rewrites the list without what could not be read: keep the text as it was.
        if (lostSome) {
            QString aside = kUnreadableKey;
            for (int n = 2; prefs.text(aside) && prefs.text(aside) != *text && n < 100; ++n)
                aside = kUnreadableKey + u'.' + QString::number(n);
            deps_.preferences->setText(aside, *text);
            print(QStringLiteral("alarms: kept the saved list as it was under ") + aside);
        }
    }
    // What was still to be sent to the server when the app last ran.
    const auto readList = [&](const QString &key) {
        const std::optional<QString> text = prefs.text(key);
        if (!text)
            return QJsonArray();
        try {
            return json::parseArray(text->toUtf8());
        } catch (const std::exception &) {
            return QJsonArray();
        }
    };
    for (const QJsonValue &id : readList(kUnpushedKey))
        if (json::isIntegerLiteral(id) && find(int(id.toInteger())))
            changed_.insert(int(id.toInteger()), ++saves_);
    for (const QJsonValue &id : readList(kCancelsKey))
        if (id.isString() && !pendingCancels_.contains(id.toString()))
            pendingCancels_.append(id.toString());
}

void AlarmsNotifier::persist()
{
    std::vector<json::Value> items;
    for (const Alarm &alarm : alarms_)
        items.push_back(alarm.toJson());
    deps_.preferences->setText(kListKey, QString::fromUtf8(json::Value::array(std::move(items)).toJson()));
}

void AlarmsNotifier::persistPending()
{
    QList<int> ids = unpushed().values();
    std::sort(ids.begin(), ids.end());
    std::vector<json::Value> unpushedItems;
    for (int id : ids)
        unpushedItems.emplace_back(id);
    Preferences &prefs = *deps_.preferences;
    if (unpushedItems.empty())
        prefs.remove(kUnpushedKey);
    else
        prefs.setText(kUnpushedKey, QString::fromUtf8(json::Value::array(std::move(unpushedItems)).toJson()));
    if (pendingCancels_.isEmpty())
        prefs.remove(kCancelsKey);
    else
        prefs.setText(kCancelsKey, QString::fromUtf8(json::Value::array(pendingCancels_).toJson()));
}

void AlarmsNotifier::markChanged(int id)
{
    changed_.insert(id, ++saves_);
    persistPending();
}

QCoro::Task<void> AlarmsNotifier::save(Alarm alarm)
{
    load();
    QList<Alarm> next = alarms_;
    const auto same = std::find_if(next.begin(), next.end(), [&](const Alarm &a) { return a.id == alarm.id; });
    if (same != next.end()) {
        // The editor leaves the server id out ("a push restores it"); keeping it means a removal before
        // that push answers still deletes the server's row.
        if (!alarm.remoteId)
            alarm.remoteId = same->remoteId;
        *same = alarm;
    } else {
        next.append(alarm);
    }
    std::stable_sort(next.begin(), next.end(), [](const Alarm &a, const Alarm &b) {
        return a.minutesAfterMidnight() < b.minutesAfterMidnight();
    });
    setState(std::move(next));
    persist();
    markChanged(alarm.id);
    detach(push(alarm), QStringLiteral("alarm push"));
    co_return;
}

int AlarmsNotifier::allocateId()
{
    const qint64 n = deps_.preferences->integer(kNextIdKey).value_or(0);
    deps_.preferences->setInteger(kNextIdKey, n + 1);
    return int(Alarm::kFirstId + 2 * n);
}

QCoro::Task<void> AlarmsNotifier::removeAlarm(int id)
{
    load();
    const std::optional<Alarm> gone = find(id);
    if (!gone)
        co_return;
    QList<Alarm> next = alarms_;
    next.removeIf([id](const Alarm &a) { return a.id == id; });
    setState(std::move(next));
    changed_.remove(id);
    pushedAt_.remove(id);
    persist();
    if (ticker_)
        ticker_->cancelSnooze(*gone);
    if (gone->remoteId) {
        // Kept until the server confirms, so a failed cancel is sent again by the next synchronisation.
        rememberCancel(*gone->remoteId);
        detach([](QPointer<AlarmsNotifier> self, QString remoteId) -> QCoro::Task<void> {
            if (self)
                co_await self->cancelRemote(std::move(remoteId));
        }(this, *gone->remoteId), QStringLiteral("alarm cancel"));
    } else {
        persistPending();
    }
}

// ---- ringing

void AlarmsNotifier::endRinging()
{
    deps_.ringing->set(std::nullopt);
}

QCoro::Task<void> AlarmsNotifier::dismiss()
{
    if (!deps_.ringing || !deps_.ringing->ringing())
        co_return;
    const QPointer<AlarmsNotifier> self(this);
    const std::shared_ptr<AlarmNotifications> notifications = deps_.notifications;
    const auto stopPlayback = deps_.stopPlayback;
    endRinging();
    co_await notifications->cancel();
    co_await notifications->setLockScreenRinging(false);
    if (stopPlayback)
        co_await stopPlayback();
}

QCoro::Task<bool> AlarmsNotifier::snooze()
{
    if (!deps_.ringing || !deps_.ringing->ringing())
        co_return false;
    const Alarm ringing = *deps_.ringing->alarm();
    const std::shared_ptr<AlarmScheduler> scheduler = deps_.scheduler;
    co_await dismiss();
    co_return co_await scheduler->scheduleSnooze(ringing);
}

void AlarmsNotifier::dismissRinging() { detach(dismiss(), QStringLiteral("alarm dismiss")); }

void AlarmsNotifier::snoozeRinging()
{
    detach([](QPointer<AlarmsNotifier> self) -> QCoro::Task<void> {
        if (self)
            co_await self->snooze();
    }(this), QStringLiteral("alarm snooze"));
}

void AlarmsNotifier::onPlayerChanged(const PlayerState &state)
{
    const std::optional<PlayStatus> previous = std::exchange(lastStatus_, state.status);
    if (!deps_.ringing || !deps_.ringing->ringing())
        return;
    if (state.status != PlayStatus::stopped || previous == PlayStatus::stopped)
        return;
    if (deps_.playbackAlarmActivity && deps_.playbackAlarmActivity())
        return;
    endRinging();
    const std::shared_ptr<AlarmNotifications> notifications = deps_.notifications;
    detach(notifications->cancel(), QStringLiteral("alarm notification cancel"));
    detach(notifications->setLockScreenRinging(false), QStringLiteral("alarm lock-screen ringing"));
}

void AlarmsNotifier::dispose()
{
    // Neither the stream subscription nor the ticker exists on this build.
    if (ticker_) {
        ticker_->stop();
        ticker_.reset();
    }
}

// ---- synchronisation

void AlarmsNotifier::onAccountChanged()
{
    ++account_;
    latestChangeSeen_.reset();
    if (deps_.others)
        deps_.others->set({});
    followAccount();
}

namespace {
QJsonArray idsOf(const QSet<int> &ids)
{
    QList<int> sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    QJsonArray out;
    for (int id : sorted)
        out.append(id);
    return out;
}
} // namespace

QJsonObject AlarmsNotifier::readAside()
{
    Preferences &prefs = *deps_.preferences;
    const std::optional<QString> text = prefs.text(kAsideKey);
    if (!text)
        return {};
    try {
        return json::parseObject(text->toUtf8());
    } catch (const std::exception &error) {
        // The next write would replace it: keep it as it was first.
        print(QStringLiteral("alarms: the alarms of other accounts could not be read, kept under ") +
              kAsideKey + QStringLiteral(".unreadable: ") + errorText(error));
        if (!prefs.text(kAsideKey + QStringLiteral(".unreadable")))
            prefs.setText(kAsideKey + QStringLiteral(".unreadable"), *text);
        return {};
    }
}

void AlarmsNotifier::writeAside(const QJsonObject &aside)
{
    if (aside.isEmpty())
        deps_.preferences->remove(kAsideKey);
    else
        deps_.preferences->setText(kAsideKey,
                                   QString::fromUtf8(QJsonDocument(aside).toJson(QJsonDocument::Compact)));
}

void AlarmsNotifier::followAccount()
{
    if (!deps_.preferences)
        return;
    const std::optional<QString> account = deps_.account ? deps_.account() : std::nullopt;
    Preferences &prefs = *deps_.preferences;
    const std::optional<QString> owner = prefs.text(kAccountKey);
    if (owner == account)
        return;
    load();
    QJsonObject aside = readAside();

    QList<Alarm> next;
    QSet<int> owed;
    QStringList cancels;
    if (owner) {
        // The list is the previous account's: it waits here, with what is still owed to its server.
        QJsonArray alarms;
        for (const Alarm &alarm : std::as_const(alarms_))
            alarms.append(alarm.toJson().toQJsonObject());
        QJsonObject entry = aside.value(*owner).toObject();
        // What an earlier return of the account could not read stays with it.
        for (const QJsonValue &kept : entry.value(u"alarms").toArray())
            alarms.append(kept);
        entry.insert(QStringLiteral("alarms"), alarms);
        entry.insert(QStringLiteral("unpushed"), idsOf(unpushed()));
        entry.insert(QStringLiteral("cancels"), QJsonArray::fromStringList(pendingCancels_));
        aside.insert(*owner, entry);
    } else {
        // Made while nobody was signed in: this device's, and they join the account that signs in now.
        next = alarms_;
        owed = unpushed();
        cancels = pendingCancels_;
    }

    if (account && aside.contains(*account)) {
        const QJsonObject entry = aside.value(*account).toObject();
        QJsonArray unread;
        for (const QJsonValue &value : entry.value(u"alarms").toArray()) {
            try {
                if (!value.isObject())
                    throw FormatException(QStringLiteral("a saved alarm is not a JSON object"));
                const Alarm alarm = Alarm::fromJson(value.toObject());
                if (std::any_of(next.cbegin(), next.cend(), [&](const Alarm &a) { return a.id == alarm.id; }))
                    throw FormatException(QStringLiteral("a saved alarm has the id of another"));
                next.append(alarm);
            } catch (const std::exception &error) {
                print(QStringLiteral("alarms: skipped an unreadable saved alarm: ") + errorText(error));
                unread.append(value);
            }
        }
        for (const QJsonValue &id : entry.value(u"unpushed").toArray())
            if (json::isIntegerLiteral(id))
                owed.insert(int(id.toInteger()));
        for (const QJsonValue &id : entry.value(u"cancels").toArray())
            if (id.isString() && !cancels.contains(id.toString()))
                cancels.append(id.toString());
        if (unread.isEmpty())
            aside.remove(*account);
        else
            aside.insert(*account, QJsonObject{{QStringLiteral("alarms"), unread}});
    }
    std::stable_sort(next.begin(), next.end(), [](const Alarm &a, const Alarm &b) {
        return a.minutesAfterMidnight() < b.minutesAfterMidnight();
    });

    changed_.clear();
    for (const Alarm &alarm : std::as_const(next))
        if (owed.contains(alarm.id))
            changed_.insert(alarm.id, ++saves_);
    pushedAt_.clear();
    pendingCancels_ = cancels;
    // Aside first: a write that fails later leaves the alarms in two places, never in none.
    writeAside(aside);
    setState(std::move(next));
    persist();
    persistPending();
    if (account)
        prefs.setText(kAccountKey, *account);
    else
        prefs.remove(kAccountKey);
}

bool AlarmsNotifier::signedIn() const
{
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    return token && !token->isEmpty();
}

QCoro::Task<std::optional<QString>> AlarmsNotifier::device()
{
    // Copies: QCoro 0.8 moves from an lvalue given to co_return.
    if (deviceId_)
        co_return std::optional<QString>(deviceId_);
    if (!deps_.deviceId)
        co_return std::nullopt;
    const QPointer<AlarmsNotifier> self(this);
    const std::optional<QString> id = co_await deps_.deviceId();
    if (!self)
        co_return std::nullopt;
    if (id && !id->isEmpty())
        deviceId_ = id;
    co_return std::optional<QString>(deviceId_);
}

bool AlarmsNotifier::cancelledHere(const QString &remoteId) const
{
    return cancelsSent_.contains(remoteId) || pendingCancels_.contains(remoteId);
}

void AlarmsNotifier::rememberCancel(const QString &remoteId)
{
    cancelsSent_.insert(remoteId);
    if (!pendingCancels_.contains(remoteId))
        pendingCancels_.append(remoteId);
    persistPending();
}

void AlarmsNotifier::forgetCancel(const QString &remoteId)
{
    if (pendingCancels_.removeAll(remoteId) > 0)
        persistPending();
}

void AlarmsNotifier::onRevision(qint64 revision)
{
    // A revision of 0 or less never starts a synchronisation.
    if (revision <= 0)
        return;
    if (latestChangeSeen_.value_or(0) < revision)
        detach(syncFromServer(), QStringLiteral("alarm sync"));
}

QCoro::Task<void> AlarmsNotifier::syncFromServer()
{
    if (!signedIn())
        co_return;
    const QPointer<AlarmsNotifier> self(this);
    const int account = account_;
    Q_EMIT syncStarted();
    const std::optional<QString> deviceId = co_await device();
    if (!self || !deviceId || account != account_)
        co_return;
    // A sign-out or another account while this ran: what it read is not this account's to apply. A
    // refreshed token is the same account.
    const auto current = [&] { return self && self->account_ == account; };
    try {
        load();
        followAccount();
        const quint64 pushesBefore = pushes_;
        const std::shared_ptr<AlarmSyncApi> api = deps_.api();
        DeviceAlarmList list = co_await api->listFor(*deviceId);
        if (!current())
            co_return;

        // A row that does not read is skipped from the other devices' list; one that may be this
        // device's still counts as live, so its alarm is neither dropped nor changed.
        for (const QString &error : list.unreadable)
            print(QStringLiteral("alarm sync: skipped an unreadable row: ") + error);
        if (deps_.others)
            deps_.others->set(std::move(list.others)); // shared with nothing here, so a later change copies nothing
        if (list.latestChange > latestChangeSeen_.value_or(0))
            latestChangeSeen_ = list.latestChange;

        bool touched = false;
        QList<Alarm> next;
        // Alarms whose row the server no longer has (a reset, a restored backup): sent again below.
        QSet<int> unknown;
        for (const Alarm &alarm : alarms_) {
            // Changed here and not yet pushed, or pushed after the list was asked for: the server's
            // copy is older than this one, so it decides nothing.
            if (changed_.contains(alarm.id) || pushedAt_.value(alarm.id, 0) > pushesBefore || !alarm.remoteId
                || list.unreadableOwn.contains(*alarm.remoteId)) {
                next.append(alarm);
                continue;
            }
            const auto row = list.own.constFind(*alarm.remoteId);
            if (row == list.own.cend() && !cancelledHere(*alarm.remoteId)) {
                // A missing row is no sign of a cancel: a list without it must not delete the alarm.
                unknown.insert(alarm.id);
                next.append(alarm);
                continue;
            }
            if (row == list.own.cend() || row->deleted) {
                touched = true; // cancelled elsewhere, or by this device
                pushedAt_.remove(alarm.id);
                if (ticker_)
                    ticker_->cancelSnooze(alarm);
                continue;
            }
            if (row->enabled != alarm.enabled) {
                touched = true;
                next.append(alarm.copyWith(row->enabled));
            } else {
                next.append(alarm);
            }
        }
        if (touched) {
            setState(std::move(next));
            persist();
        }

        // Whatever this device still owes the server, one after another.
        QList<Alarm> owed;
        for (const Alarm &alarm : alarms_)
            if (!alarm.remoteId || changed_.contains(alarm.id) || unknown.contains(alarm.id))
                owed.append(alarm);
        for (const Alarm &alarm : owed) {
            // As it is now: an earlier push may have removed it or given it its server id.
            const std::optional<Alarm> now = find(alarm.id);
            if (!now)
                continue;
            co_await push(*now);
            if (!current())
                co_return;
        }
        const QStringList cancels = pendingCancels_;
        for (const QString &remoteId : cancels) {
            try {
                co_await api->cancel(remoteId);
                if (!self)
                    co_return;
                forgetCancel(remoteId);
            } catch (...) {
                print(QStringLiteral("alarm cancel failed: ") + errorText(std::current_exception()));
            }
            if (!current())
                co_return;
        }
    } catch (...) {
        print(QStringLiteral("alarm sync failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> AlarmsNotifier::push(Alarm alarm)
{
    if (!signedIn())
        co_return; // stays marked as changed: the next synchronisation sends it
    const QPointer<AlarmsNotifier> self(this);
    const int account = account_;
    const std::optional<QString> deviceId = co_await device();
    if (!self || !deviceId || account != account_)
        co_return;
    followAccount();
    // As it is now: the account's own server id, if it has one.
    if (const std::optional<Alarm> now = find(alarm.id); now && !now->remoteId)
        alarm.remoteId.reset();
    const quint64 save = changed_.value(alarm.id, 0);
    bool cancelledElsewhere = false;
    try {
        const std::shared_ptr<AlarmSyncApi> api = deps_.api();
        const RemoteAlarm row = co_await api->push(alarm, *deviceId);
        if (!self || self->account_ != account)
            co_return;
        pushedAt_.insert(alarm.id, ++pushes_);
        // A later save is still owed; this one is done.
        if (changed_.contains(alarm.id) && changed_.value(alarm.id) <= save) {
            changed_.remove(alarm.id);
            persistPending();
        }
        if (!find(alarm.id)) {
            // Removed while the push was on its way: the row it made must not stay live elsewhere.
            if (!row.deleted && row.id != alarm.remoteId) {
                rememberCancel(row.id);
                co_await cancelRemote(row.id);
            }
            co_return;
        }
        // A push of an alarm the server had lost makes a new row: its id replaces the old one.
        if (alarm.remoteId != row.id)
            co_await applyRemoteId(alarm.id, row.id);
    } catch (const AlarmCancelledRemotely &) {
        cancelledElsewhere = true;
    } catch (...) {
        print(QStringLiteral("alarm push failed (will retry later): ") + errorText(std::current_exception()));
    }
    if (cancelledElsewhere && self) {
        print(QStringLiteral("alarm %1 was cancelled elsewhere; dropping it").arg(alarm.id));
        co_await removeAlarm(alarm.id);
    }
}

QCoro::Task<void> AlarmsNotifier::applyRemoteId(int id, QString remoteId)
{
    QList<Alarm> next = alarms_;
    const auto it = std::find_if(next.begin(), next.end(), [id](const Alarm &a) { return a.id == id; });
    if (it == next.end())
        co_return;
    *it = it->copyWith(std::nullopt, remoteId);
    setState(std::move(next));
    persist();
}

QCoro::Task<std::optional<QString>> AlarmsNotifier::cancelRemote(QString remoteId)
{
    const QPointer<AlarmsNotifier> self(this);
    cancelsSent_.insert(remoteId);
    if (deps_.others)
        deps_.others->remove(remoteId);
    QString failure;
    try {
        const std::shared_ptr<AlarmSyncApi> api = deps_.api();
        co_await api->cancel(remoteId);
        if (self)
            forgetCancel(remoteId);
        co_return std::nullopt;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    print(QStringLiteral("alarm cancel failed: ") + failure);
    if (self)
        detach(syncFromServer(), QStringLiteral("alarm sync"));
    co_return std::optional<QString>(failure);
}

} // namespace wavorly
