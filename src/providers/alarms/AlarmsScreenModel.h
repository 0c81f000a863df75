#pragma once
// The alarm list screen: this device's alarms, the other devices' alarms, the battery card's question
// and what the rows' switches and buttons do.

#include "models/Alarm.h"
#include "providers/KeyedListModel.h"
#include "services/AlarmSyncApi.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <memory>
#include <optional>

namespace wavorly {

class AlarmNotifications;
class AlarmsNotifier;
class OtherDeviceAlarms;

// The other devices' alarms as list rows (rowId, timeText, subtitle, favicon, alarmOn) in the server's
// order. A new list changes only the rows that differ, and a row's texts are made when it shows: tens of
// thousands of rows never make the view build every row again.
class RemoteAlarmRows : public KeyedListModel
{
    Q_OBJECT
public:
    enum Role { RowIdRole = Qt::UserRole + 1, TimeTextRole, SubtitleRole, FaviconRole, EnabledRole };
    using KeyedListModel::KeyedListModel;
    void setRows(const QList<RemoteAlarm> &rows);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Rows are the same when what they show is: comparing whole alarms (their stations as JSON) costs
    // more than the list is worth.
    static bool sameRow(const RemoteAlarm &a, const RemoteAlarm &b);
    // Shares its rows with the list it was given: opening the screen copies nothing.
    QList<RemoteAlarm> rows_;
};

class AlarmsScreenModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList localRows READ localRows NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel *remoteRows READ remoteRowsModel CONSTANT)
    Q_PROPERTY(bool hasRemoteRows READ hasRemoteRows NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool showBatteryWarning READ showBatteryWarning NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // The one line at the top of the list: where alarms ring, and what this computer does with them.
    Q_PROPERTY(QString note READ note CONSTANT)

public:
    static inline const QString kCancelled =
        QStringLiteral("Alarm cancelled. The other device stops it when it next checks in.");
    // This build rings no alarm; the user's phone does.
    static inline const QString kNote = QStringLiteral("Alarms ring on your phone; this computer keeps them in step.");
    static QString note() { return kNote; }

    AlarmsScreenModel(AlarmsNotifier *alarms, OtherDeviceAlarms *others,
                      std::shared_ptr<AlarmNotifications> notifications, QObject *parent = nullptr);

    // {id, timeText, subtitle, enabled} in list order.
    QVariantList localRows() const;
    RemoteAlarmRows *remoteRowsModel() const { return remoteRows_; }
    bool hasRemoteRows() const { return remoteRows_->rowCount() > 0; }
    bool empty() const;
    // Only when the platform says alarms are held back (never on this build, which gives no answer).
    bool showBatteryWarning() const;
    bool refreshing() const { return refreshing_; }

    static QString localTimeText(const Alarm &alarm);
    static QString remoteTimeText(const Alarm &alarm);

    Q_INVOKABLE QVariant alarm(int id) const;
    Q_INVOKABLE void setEnabled(int id, bool enabled);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void cancelRemote(const QString &rowId);
    Q_INVOKABLE void requestBatteryExemption();

Q_SIGNALS:
    void changed();
    void refreshingChanged();
    void notice(const QString &text, int durationMs);

private:
    QCoro::Task<void> askBattery();
    QCoro::Task<void> runRefresh();
    QCoro::Task<void> runCancel(QString rowId);

    QPointer<AlarmsNotifier> alarms_;
    QPointer<OtherDeviceAlarms> others_;
    std::shared_ptr<AlarmNotifications> notifications_;
    RemoteAlarmRows *remoteRows_;
    std::optional<bool> batteryExempt_;
    bool refreshing_ = false;
};

} // namespace wavorly
