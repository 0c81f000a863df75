// Two of the user's devices on the stand-in: each a real container with its own preferences (and so its
// own device id), signed in to the same account. What one cancels the other drops at its next
// synchronisation, and a push of an alarm cancelled elsewhere removes it.
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "quillon/providers/Quillon.h"

#include "SampleValues.h"
#include "StandinAlarms.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {
const QString kAccount = u"two-devices-token"_s;

std::unique_ptr<Container> deviceOn(const QString &baseUrl, const QString &prefsPath)
{
    ContainerOverrides o;
    o.apiBaseUrl = baseUrl;
    o.preferences = std::make_shared<Preferences>(prefsPath);
    o.secureStore = std::make_shared<InMemorySecureStore>();
    o.signInBaseUrl = u"http://127.0.0.1:9"_s;
    o.audioOutput = u"null"_s;
    auto container = std::make_unique<Container>(std::move(o));
    container->quillon().store().setOidcTokens(kAccount, QDateTime::currentDateTimeUtc().addSecs(3600), std::nullopt);
    return container;
}

QList<int> savedIds(Container &c)
{
    QList<int> ids;
    const QString text = c.preferences()->text(AlarmsNotifier::kListKey).value_or(QString());
    for (const QJsonValue &a : QJsonDocument::fromJson(text.toUtf8()).array())
        ids << a.toObject().value(u"id").toInt();
    return ids;
}

Alarm wakeUp(AlarmsNotifier &alarms, int hour)
{
    Alarm a;
    a.id = alarms.allocateId();
    a.hour = hour;
    a.setDays({1, 2, 3, 4, 5});
    a.station = station(u"s1"_s, u"Loopback FM"_s, u"http://127.0.0.1:9/live"_s);
    return a;
}
} // namespace

class TestAlarmDevices : public QObject
{
    Q_OBJECT

    StandinServer server_;
    std::optional<StandinAlarms> set_;
    QTemporaryDir dir_;
    std::unique_ptr<Container> a_;
    std::unique_ptr<Container> b_;

private slots:
    void initTestCase()
    {
        QVERIFY(server_.start());
        set_ = installAlarmRoutes(server_);
        a_ = deviceOn(server_.baseUrl(), dir_.filePath(u"a.ini"_s));
        b_ = deviceOn(server_.baseUrl(), dir_.filePath(u"b.ini"_s));
    }
    void cleanupTestCase()
    {
        b_.reset();
        a_.reset();
    }

    void aCancelOnOneDeviceDropsTheAlarmOnTheOther()
    {
        AlarmsNotifier &a = a_->alarms();
        AlarmsNotifier &b = b_->alarms();
        const Alarm first = wakeUp(a, 6);
        const Alarm second = wakeUp(a, 7);
        await(a.save(first));
        await(a.save(second));
        QTRY_VERIFY(a.find(first.id)->remoteId && a.find(second.id)->remoteId);
        QCOMPARE(savedIds(*a_), (QList<int>{first.id, second.id}));

        // The other device hears of the change through its inbox's revision and lists both.
        b.onRevision(set_->revision(kAccount));
        QTRY_COMPARE(b_->otherDeviceAlarms().count(), 2);
        QCOMPARE(b.count(), 0); // another device's alarms are never made its own
        const QList<RemoteAlarm> rows = b_->otherDeviceAlarms().rows();
        const RemoteAlarm row = rows.first().alarm.id == first.id ? rows.first() : rows.last();
        QCOMPARE(row.alarm.id, first.id);
        QCOMPARE(row.alarm.hour, 6);
        QCOMPARE(row.deviceId, a_->deviceIdentity().current()->deviceId);

        QCOMPARE(await(b.cancelRemote(row.id)), std::nullopt);
        QCOMPARE(b_->otherDeviceAlarms().count(), 1);

        // The owner drops it at the revision the cancel made, and rewrites its saved list.
        a.onRevision(set_->revision(kAccount));
        QTRY_COMPARE(a.count(), 1);
        QCOMPARE(a.state().first().id, second.id);
        QTRY_COMPARE(savedIds(*a_), QList<int>{second.id});
    }

    void aPushOfAnAlarmCancelledElsewhereRemovesIt()
    {
        AlarmsNotifier &a = a_->alarms();
        AlarmsNotifier &b = b_->alarms();
        const Alarm alarm = wakeUp(a, 8);
        await(a.save(alarm));
        QTRY_VERIFY(a.find(alarm.id)->remoteId);
        const QString rowId = *a.find(alarm.id)->remoteId;

        b.onRevision(set_->revision(kAccount));
        QTRY_VERIFY(std::any_of(b_->otherDeviceAlarms().rows().begin(), b_->otherDeviceAlarms().rows().end(),
                                [&](const RemoteAlarm &r) { return r.id == rowId; }));
        QCOMPARE(await(b.cancelRemote(rowId)), std::nullopt);

        // Switched off here before this device synchronised: the server answers 410 and it goes.
        await(a.save(a.find(alarm.id)->copyWith(false)));
        QTRY_VERIFY(!a.find(alarm.id));
        QTRY_VERIFY(!savedIds(*a_).contains(alarm.id));
        QVERIFY(a.unpushed().isEmpty());
    }
};

QTEST_MAIN(TestAlarmDevices)
#include "tst_alarm_devices.moc"
