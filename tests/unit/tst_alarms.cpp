// The alarm record, this device's list (storage, ids, ringing), the inert platform pieces, and the
// synchronisation with the stand-in's alarm set, the sound forms of its failures included.
#include "core/Clock.h"
#include "core/Preferences.h"
#include "providers/alarms/AlarmPlatform.h"
#include "providers/alarms/AlarmRingModel.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/alarms/AlarmsScreenModel.h"
#include "services/AlarmSyncApi.h"

#include "LogCapture.h"
#include "SampleValues.h"
#include "StandinAlarms.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {
const QString kDevice = u"11111111-2222-4333-8444-555555555555"_s;
const QString kOther = u"99999999-2222-4333-8444-555555555555"_s;

QJsonObject parse(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

Alarm alarmAt(int id, int hour, int minute, Alarm::Days days = {})
{
    Alarm a;
    a.id = id;
    a.hour = hour;
    a.minute = minute;
    a.setDays(std::move(days));
    a.station = station(u"s-%1"_s.arg(id), u"Station %1"_s.arg(id), u"http://127.0.0.1:9/live"_s);
    return a;
}

QJsonObject remoteRow(const QString &device, int localId, int hour, int minute, const QJsonArray &days = {})
{
    return QJsonObject{{u"deviceId"_s, device}, {u"localId"_s, localId}, {u"hour"_s, hour}, {u"minute"_s, minute},
                       {u"days"_s, days}, {u"station"_s, QJsonObject{{u"name"_s, u"Far FM"_s}}},
                       {u"enabled"_s, true}, {u"updatedAt"_s, u"2026-12-01T06:00:00.000Z"_s}};
}
} // namespace

// One device's alarm list on the stand-in, with its own preferences.
struct Device
{
    QTemporaryDir dir;
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_s));
    std::optional<QString> token;
    QString baseUrl;
    QString deviceId = kDevice;
    RingingAlarm ringing;
    OtherDeviceAlarms others;
    int stops = 0;
    std::unique_ptr<AlarmsNotifier> alarms;

    explicit Device(QString url, std::optional<QString> account = u"alarm-account"_s)
        : token(std::move(account)), baseUrl(std::move(url))
    {
    }
    void build()
    {
        AlarmsNotifier::Dependencies deps;
        deps.preferences = prefs;
        deps.accessToken = [this] { return token; };
        deps.account = [this] { return token; }; // made-up tokens are their own accounts, as on the stand-in
        deps.api = [this] {
            auto api = std::make_shared<AlarmSyncApi>(baseUrl, nullptr);
            api->setBearerToken(token);
            return api;
        };
        deps.deviceId = [id = deviceId]() -> QCoro::Task<std::optional<QString>> { co_return QString(id); };
        deps.ringing = &ringing;
        deps.others = &others;
        deps.stopPlayback = [this]() -> QCoro::Task<void> {
            ++stops;
            co_return;
        };
        alarms = std::make_unique<AlarmsNotifier>(std::move(deps));
    }
    QJsonArray saved() const { return QJsonDocument::fromJson(prefs->text(AlarmsNotifier::kListKey).value_or(QString()).toUtf8()).array(); }
};

class TestAlarms : public QObject
{
    Q_OBJECT

    StandinServer server_;
    std::optional<StandinAlarms> set_;
    int accounts_ = 0;
    QString account_;

    std::unique_ptr<Device> device(bool signedIn = true)
    {
        auto d = std::make_unique<Device>(server_.baseUrl(), signedIn ? std::optional(account_) : std::nullopt);
        d->build();
        return d;
    }
    qsizetype posts() const
    {
        const QList<RecordedRequest> sent = server_.requestsTo("/api/alarms");
        return std::count_if(sent.begin(), sent.end(), [](const RecordedRequest &r) { return r.method == "POST"; });
    }
    // Waits until no request is in flight: the count of logged requests stops moving.
    void settle()
    {
        qsizetype seen = -1;
        for (int i = 0; i < 50 && seen != server_.requests().size(); ++i) {
            seen = server_.requests().size();
            QTest::qWait(60);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server_.start());
        set_ = installAlarmRoutes(server_);
    }
    void init()
    {
        account_ = u"alarm-account-%1"_s.arg(++accounts_);
        server_.clearScripts();
        server_.clearRequests();
    }

    // ---- the record

    void theRecordReadsItsDefaultsAndRefusesWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error"); // a part of the error text, or empty for none
        QTest::newRow("defaults") << QByteArray(R"({"id":5000,"station":{}})") << QString();
        QTest::newRow("no id") << QByteArray(R"({"station":{}})") << u"\"id\""_s;
        QTest::newRow("text hour") << QByteArray(R"({"id":1,"hour":"7","station":{}})") << u"\"hour\""_s;
        QTest::newRow("real day") << QByteArray(R"({"id":1,"days":[1.5],"station":{}})") << u"\"days\""_s;
        QTest::newRow("day 8") << QByteArray(R"({"id":1,"days":[1,8],"station":{}})") << u"1 to 7"_s;
        QTest::newRow("day 0") << QByteArray(R"({"id":1,"days":[0],"station":{}})") << u"1 to 7"_s;
        QTest::newRow("no station") << QByteArray(R"({"id":1})") << u"\"station\""_s;
    }
    void theRecordReadsItsDefaultsAndRefusesWrongTypes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            const Alarm a = Alarm::fromJson(json::parseObject(json));
            QVERIFY2(error.isEmpty(), "read without an error");
            QCOMPARE(a.hour, 0);
            QCOMPARE(a.snoozeMinutes, 9);
            QCOMPARE(a.rampSeconds, 60);
            QVERIFY(a.enabled);
            QVERIFY(a.days->empty());
            QCOMPARE(a.remoteId, std::nullopt);
        } catch (const std::exception &e) {
            QVERIFY2(!error.isEmpty() && errorText(e).contains(error), qPrintable(errorText(e)));
        }
    }

    void theRecordWritesItsKeysInOrderAndCopiesKeepTheServerId()
    {
        Alarm a = alarmAt(5002, 6, 30, {7, 1, 3});
        QCOMPARE(a.snoozeId(), 5003);
        const QByteArray text = a.toJson().toJson();
        QVERIFY(text.startsWith(R"({"id":5002,"hour":6,"minute":30,"days":[1,3,7],"station":{)"));
        QVERIFY(text.endsWith(R"("enabled":true,"snoozeMinutes":9,"rampSeconds":60})")); // no remoteId
        a.remoteId = u"row-1"_s;
        QVERIFY(a.toJson().toJson().endsWith(R"("rampSeconds":60,"remoteId":"row-1"})"));
        QCOMPARE(a.copyWith(false).remoteId, std::optional(u"row-1"_s));
        QCOMPARE(a.copyWith(std::nullopt, std::nullopt).remoteId, std::optional(u"row-1"_s));
        QVERIFY(!a.copyWith(false).enabled);
        QCOMPARE(a.copyWith(false).days.get(), a.days.get()); // shared, not copied
        QCOMPARE(Alarm::fromJson(a.toJson().toQJsonObject()), a);
    }

    void aServerRowReadsLeniently()
    {
        const RemoteAlarm row = RemoteAlarm::fromJson(parse(
            R"({"id":"r1","deviceName":"   ","deleted":"true","localId":5004,"days":[6,7],"station":{"name":"X"}})"));
        QCOMPARE(row.deviceName, std::nullopt);
        QVERIFY(!row.deleted);
        QCOMPARE(row.updatedAt.toMSecsSinceEpoch(), 0);
        QCOMPARE(row.alarm.id, 5004);
        QCOMPARE(row.alarm.remoteId, std::optional(u"r1"_s));
        QCOMPARE(row.alarm.snoozeMinutes, 9);
        QCOMPARE(RemoteAlarm::fromJson(parse(R"({"id":"r2","deviceName":" Kitchen ","deleted":true})")).deviceName,
                 std::optional(u"Kitchen"_s));
        QVERIFY_THROWS_EXCEPTION(std::exception, RemoteAlarm::fromJson(parse(R"({"id":"r3","localId":"5"})")));
        QVERIFY_THROWS_EXCEPTION(std::exception, RemoteAlarm::fromJson(parse(R"({"id":4})")));
    }

    // ---- this device's list

    void idsAreEvenAndNeverReused()
    {
        auto d = device();
        QCOMPARE(d->alarms->allocateId(), 5000);
        QCOMPARE(d->alarms->allocateId(), 5002);
        d->build(); // another run reads the counter back
        QCOMPARE(d->alarms->allocateId(), 5004);
        QCOMPARE(d->prefs->integer(AlarmsNotifier::kNextIdKey), std::optional<qint64>(3));
    }

    void saveReplacesInPlaceAndSortsByTimeOfDay()
    {
        auto d = device(false);
        await(d->alarms->save(alarmAt(5000, 7, 0)));
        await(d->alarms->save(alarmAt(5002, 6, 30)));
        await(d->alarms->save(alarmAt(5000, 5, 45)));
        QCOMPARE(d->alarms->count(), 2);
        QCOMPARE(d->alarms->state().at(0).id, 5000);
        QCOMPARE(d->alarms->state().at(1).id, 5002);
        QCOMPARE(d->saved().size(), 2);
        QCOMPARE(d->saved().at(0).toObject().value(u"hour").toInt(), 5);
        // Signed out: nothing was sent, and both are still owed to the server.
        QVERIFY(server_.requests().isEmpty());
        QCOMPARE(d->alarms->unpushed(), (QSet<int>{5000, 5002}));
        // Removing an unknown id changes nothing and sends nothing.
        await(d->alarms->removeAlarm(4242));
        QCOMPARE(d->alarms->count(), 2);
        QVERIFY(server_.requests().isEmpty());
    }

    void anUnreadableSavedAlarmCostsOnlyItself_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("one without id") << uR"([{"id":5000,"hour":7,"station":{}},{"hour":8,"station":{}},{"id":5004,"hour":9,"station":{}}])"_s
                                        << QList<int>{5000, 5004};
        QTest::newRow("one with day 9") << uR"([{"id":5000,"days":[9],"station":{}},{"id":5002,"station":{}}])"_s
                                        << QList<int>{5002};
        QTest::newRow("not an array") << u"{\"id\":5000}"_s << QList<int>{};
        QTest::newRow("not JSON") << u"[{\"id\":50"_s << QList<int>{};
    }
    void anUnreadableSavedAlarmCostsOnlyItself()
    {
        QFETCH(QString, saved);
        QFETCH(QList<int>, kept);
        auto d = device(false);
        d->prefs->setText(AlarmsNotifier::kListKey, saved);
        LogCapture log;
        d->build();
        // Read when the holder is made, so the list screen shows it at once; a bad entry is said once.
        QCOMPARE(d->alarms->count(), kept.size());
        QCOMPARE(log.linesStartingWith(u"alarms: "_s).size() > 0, true);
        await(d->alarms->save(alarmAt(5010, 23, 0)));
        QList<int> ids;
        for (const QJsonValue &a : d->saved())
            ids << a.toObject().value(u"id").toInt();
        QCOMPARE(ids, kept + QList<int>{5010});
        // What could not be read stays in the preferences as it was, for a later version or by hand.
        QCOMPARE(d->prefs->text(AlarmsNotifier::kUnreadableKey), std::optional(saved));
    }

    // Alarms made while signed in are that account's. A change of account puts them aside on this
    // device: the next account neither sees them nor gets them pushed into its server list, and they
    // come back, with their server ids, when their account signs in again, in this run or the next.
    void eachAccountKeepsItsOwnAlarms()
    {
        auto d = device();
        const QString alice = account_;
        const QString bob = account_ + u"-bob"_s;
        const auto signIn = [&](std::optional<QString> who) {
            d->token = std::move(who);
            d->alarms->onAccountChanged();
        };
        const auto ids = [&] {
            QList<int> out;
            for (const Alarm &a : d->alarms->state())
                out << a.id;
            return out;
        };
        await(d->alarms->save(alarmAt(5000, 6, 30)));
        set_->add(alice, remoteRow(kOther, 7000, 8, 0));
        await(d->alarms->syncFromServer());
        settle();
        const QString aliceRow = d->alarms->state().first().remoteIdText();
        QVERIFY(!aliceRow.isEmpty());
        QCOMPARE(d->others.count(), 1);

        signIn(bob);
        QCOMPARE(ids(), QList<int>{}); // at once
        QCOMPARE(d->others.count(), 0);
        QVERIFY(!d->alarms->latestChangeSeen());
        await(d->alarms->syncFromServer());
        settle();
        QCOMPARE(ids(), QList<int>{});
        QCOMPARE(set_->rows(bob).size(), 0);
        await(d->alarms->save(alarmAt(5002, 7, 15)));
        settle();
        QCOMPARE(set_->rows(bob).size(), 1);

        // Signed out, and the next run starts signed out: nobody's alarms show.
        signIn(std::nullopt);
        QCOMPARE(ids(), QList<int>{});
        d->build();
        QCOMPARE(ids(), QList<int>{});

        const qsizetype postsBefore = posts();
        signIn(alice);
        QCOMPARE(ids(), QList<int>{5000});
        QCOMPARE(d->alarms->state().first().remoteIdText(), aliceRow);
        await(d->alarms->syncFromServer());
        settle();
        QCOMPARE(ids(), QList<int>{5000});
        QCOMPARE(posts(), postsBefore); // nothing pushed again, nothing of Bob's pushed here
        QCOMPARE(set_->rows(alice).size(), 2);
        QCOMPARE(d->others.count(), 1);

        signIn(bob);
        QCOMPARE(ids(), QList<int>{5002});
        QCOMPARE(set_->rows(bob).size(), 1);
    }

    // Made while nobody is signed in: this device's, and they join the first account that signs in,
    // with what that account had put aside here; an edit owed to an account's server stays owed to it.
    void alarmsMadeSignedOutJoinTheFirstAccount()
    {
        auto d = device(false);
        const QString alice = account_;
        await(d->alarms->save(alarmAt(5000, 6, 30)));
        d->token = alice;
        d->alarms->onAccountChanged();
        QCOMPARE(d->alarms->count(), 1);
        server_.script("POST", "/api/alarms", StandinResponse::json("{}", 503));
        await(d->alarms->save(alarmAt(5002, 9, 0))); // its push fails: still owed to Alice's server
        settle();
        QCOMPARE(d->alarms->unpushed().contains(5002), true);

        d->token.reset();
        d->alarms->onAccountChanged();
        QCOMPARE(d->alarms->count(), 0);
        await(d->alarms->save(alarmAt(5004, 5, 0)));
        d->token = alice;
        d->alarms->onAccountChanged();
        QCOMPARE(d->alarms->count(), 3);
        QCOMPARE(d->alarms->state().first().id, 5004);
        QCOMPARE(d->alarms->unpushed(), (QSet<int>{5000, 5002, 5004}));
        await(d->alarms->syncFromServer());
        settle();
        QCOMPARE(set_->rows(alice).size(), 3);
        QVERIFY(d->alarms->unpushed().isEmpty());
    }

    // A list an older version moved to the account signed in then ("alarms.account") is that account's:
    // a holder made while another account is signed in shows and pushes none of it.
    void aListOfAnotherAccountIsNotShownToTheOneSignedIn()
    {
        auto d = device(false);
        const QString alice = account_;
        const QString bob = account_ + u"-bob"_s;
        Alarm hers = alarmAt(5000, 6, 30);
        hers.remoteId = u"row-alice"_s;
        d->prefs->setText(AlarmsNotifier::kListKey, QString::fromUtf8(json::Value::array({hers.toJson()}).toJson()));
        d->prefs->setText(AlarmsNotifier::kAccountKey, alice);
        d->token = bob;
        d->build();
        QCOMPARE(d->alarms->count(), 0);
        await(d->alarms->syncFromServer());
        settle();
        QCOMPARE(set_->rows(bob).size(), 0);
        d->token = alice;
        d->alarms->onAccountChanged();
        QCOMPARE(d->alarms->count(), 1);
        QCOMPARE(d->alarms->state().first().remoteIdText(), u"row-alice"_s);
    }

    void stoppingPlaybackOrDismissingEndsTheRinging()
    {
        auto d = device(false);
        PlayerState playing;
        playing.status = PlayStatus::playing;
        PlayerState stopped;
        stopped.status = PlayStatus::stopped;

        d->alarms->onPlayerChanged(stopped);
        d->ringing.set(alarmAt(5000, 7, 0));
        d->alarms->onPlayerChanged(stopped); // stopped to stopped: still rings
        QVERIFY(d->ringing.ringing());
        d->alarms->onPlayerChanged(playing);
        d->alarms->onPlayerChanged(stopped);
        QVERIFY(!d->ringing.ringing());

        d->ringing.set(alarmAt(5000, 7, 0));
        await(d->alarms->dismiss());
        QVERIFY(!d->ringing.ringing());
        QCOMPARE(d->stops, 1);
        await(d->alarms->dismiss()); // nothing rings: nothing happens
        QCOMPARE(d->stops, 1);

        // Snooze ends the ringing too, and books nothing on this build.
        d->ringing.set(alarmAt(5002, 7, 0));
        QCOMPARE(await(d->alarms->snooze()), false);
        QVERIFY(!d->ringing.ringing());
        QCOMPARE(d->stops, 2);
        QCOMPARE(await(d->alarms->snooze()), false);
        QCOMPARE(d->stops, 2);
        QVERIFY(!d->alarms->hasTicker());
    }

    void theRingScreensClockRedrawsEveryTwentySeconds()
    {
        auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 1), QTime(6, 59, 50)));
        Alarm a = alarmAt(5000, 7, 0);
        a.snoozeMinutes = 7;
        AlarmRingModel model(a, nullptr, clock);
        QCOMPARE(model.snoozeText(), u"Snooze 7 min"_s);
        QCOMPARE(model.timeText(), timeOfDayText(QTime(6, 59)));
        QVERIFY(!model.timeText().contains(u"50"_s)); // hours and minutes only
        QSignalSpy redraws(&model, &AlarmRingModel::timeChanged);
        clock->advance(19'999);
        QCOMPARE(redraws.size(), 0);
        clock->advance(1);
        QCOMPARE(redraws.size(), 1);
        QCOMPARE(model.timeText(), timeOfDayText(QTime(7, 0)));
        clock->advance(40'000);
        QCOMPARE(redraws.size(), 3);
    }

    void thePlatformPiecesAreInert()
    {
        AlarmNotifications notifications;
        QCOMPARE(await(notifications.isBatteryExempt()), std::nullopt);
        await(notifications.cancel());
        await(notifications.ensurePermission());
        AlarmScheduler scheduler;
        QCOMPARE(await(scheduler.scheduleSnooze(alarmAt(5000, 7, 0))), false);
        QVERIFY(!alarmNotificationBackgroundResponse(std::nullopt));
        QVERIFY(!alarmNotificationBackgroundResponse(7)); // no port registered

        // A fired alarm looks for its port on the clock: 30 lookups 500 ms apart, then gives up.
        auto clock = std::make_shared<ManualClock>();
        LogCapture log;
        bool done = false;
        bool delivered = true;
        auto run = [](std::shared_ptr<Clock> c, bool *d, bool *r) -> QCoro::Task<void> {
            *r = co_await alarmFiredCallback(5000, c);
            *d = true;
        }(clock, &done, &delivered);
        for (int i = 0; i < 28; ++i) {
            clock->advance(500);
            QTest::qWait(1);
        }
        QVERIFY(!done);
        clock->advance(500);
        QTRY_VERIFY(done);
        QVERIFY(!delivered);
        QCOMPARE(log.linesStartingWith(u"alarm 5000 fired"_s).size(), 1);

        // With the port there, the id goes through at once.
        qint64 got = 0;
        AlarmPorts::registerPort(AlarmPorts::kFire, [&got](qint64 id) { got = id; });
        QVERIFY(await(alarmFiredCallback(5002, clock)));
        QCOMPARE(got, 5002);
        AlarmPorts::removePort(AlarmPorts::kFire);
    }

    // ---- synchronisation

    void aPushAdoptsTheRowIdAndTheListShowsOtherDevices()
    {
        auto d = device();
        set_->add(account_, remoteRow(kOther, 5000, 7, 5, {1, 2, 3, 4, 5}));
        set_->add(account_, remoteRow(kOther, 5002, 8, 0, {9})); // would index past the day names
        QJsonObject gone = remoteRow(kOther, 5004, 9, 0);
        gone.insert(u"deleted"_s, true);
        set_->add(account_, gone);

        await(d->alarms->save(alarmAt(5000, 6, 0)));
        QTRY_VERIFY(d->alarms->state().first().remoteId.has_value());
        const QString rowId = *d->alarms->state().first().remoteId;
        QCOMPARE(d->saved().first().toObject().value(u"remoteId").toString(), rowId);
        QVERIFY(d->alarms->unpushed().isEmpty());
        const QJsonObject pushed = parse(server_.requestsTo("/api/alarms").first().body);
        QCOMPARE(pushed.keys().size(), 9);
        QCOMPARE(pushed.value(u"deviceId").toString(), kDevice);
        QCOMPARE(pushed.value(u"localId").toInt(), 5000);

        LogCapture log;
        await(d->alarms->syncFromServer());
        QCOMPARE(d->others.count(), 1);
        QCOMPARE(d->others.rows().first().alarm.minute, 5);
        QCOMPARE(log.linesStartingWith(u"alarm sync: skipped an unreadable row"_s).size(), 1);
        QCOMPARE(d->alarms->latestChangeSeen(), std::optional(set_->revision(account_)));
        QCOMPARE(d->alarms->count(), 1);

        // A revision at or before the newest change seen starts nothing; a later one does.
        QSignalSpy syncs(d->alarms.get(), &AlarmsNotifier::syncStarted);
        d->alarms->onRevision(*d->alarms->latestChangeSeen());
        d->alarms->onRevision(0);
        QTest::qWait(50);
        QCOMPARE(syncs.size(), 0);
        d->alarms->onRevision(*d->alarms->latestChangeSeen() + 1);
        QTRY_COMPARE(syncs.size(), 1);
        settle();
    }

    // A list of some megabytes (read off the UI thread) comes out whole and in the server's order.
    void aLargeListReadsWhole()
    {
        auto d = device();
        for (int i = 0; i < 3000; ++i)
            set_->add(account_, remoteRow(kOther, 5000 + 2 * i, i % 24, i % 60));
        await(d->alarms->syncFromServer());
        QCOMPARE(d->others.count(), 3000);
        QCOMPARE(d->others.rows().at(1234).alarm.id, 5000 + 2 * 1234);
        QCOMPARE(d->others.rows().last().alarm.minute, 2999 % 60);
    }

    // The list screen's rows of the other devices follow each synchronisation row by row: a row that
    // went is removed, a changed one changes, a new one is inserted, and the view is never reset.
    void theOtherDevicesRowsChangeRowByRow()
    {
        auto d = device();
        AlarmsScreenModel screen(d->alarms.get(), &d->others, std::make_shared<AlarmNotifications>());
        RemoteAlarmRows *rows = screen.remoteRowsModel();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        const QString first = set_->add(account_, remoteRow(kOther, 5000, 7, 5, {1, 2, 3, 4, 5}));
        const QString second = set_->add(account_, remoteRow(kOther, 5002, 8, 0));
        QJsonObject named = remoteRow(kOther, 5004, 9, 30);
        named.insert(u"deviceName"_s, u"  Kitchen  "_s);
        const QString third = set_->add(account_, named);

        await(d->alarms->syncFromServer());
        QVERIFY(screen.hasRemoteRows());
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(inserted.size(), 1); // one run of three
        const auto at = [rows](int row, RemoteAlarmRows::Role role) { return rows->data(rows->index(row), role); };
        QCOMPARE(at(0, RemoteAlarmRows::RowIdRole).toString(), first);
        QCOMPARE(at(0, RemoteAlarmRows::TimeTextRole).toString(), u"07:05"_s);
        QVERIFY(at(0, RemoteAlarmRows::SubtitleRole).toString().endsWith(u"Far FM\non another device"_s));
        QVERIFY(at(2, RemoteAlarmRows::SubtitleRole).toString().endsWith(u"\non Kitchen"_s));

        set_->update(account_, first, {{u"deleted"_s, true}});
        set_->update(account_, second, {{u"enabled"_s, false}});
        const QString fourth = set_->add(account_, remoteRow(kOther, 5006, 10, 0));
        inserted.clear();
        await(d->alarms->syncFromServer());
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(at(0, RemoteAlarmRows::RowIdRole).toString(), second);
        QCOMPARE(at(0, RemoteAlarmRows::EnabledRole).toBool(), false);
        QCOMPARE(at(1, RemoteAlarmRows::RowIdRole).toString(), third);
        QCOMPARE(at(2, RemoteAlarmRows::RowIdRole).toString(), fourth);

        // The same list again changes nothing.
        removed.clear();
        inserted.clear();
        changed.clear();
        await(d->alarms->syncFromServer());
        QCOMPARE(removed.size() + inserted.size() + changed.size() + resets.size(), 0);
    }

    void anAnswerWithoutItsListDeletesNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no alarms key") << QByteArray(R"({"items":[]})");
        QTest::newRow("alarms not a list") << QByteArray(R"({"alarms":{}})");
        QTest::newRow("not JSON") << QByteArray(R"({"alarms":[)");
    }
    void anAnswerWithoutItsListDeletesNothing()
    {
        QFETCH(QByteArray, body);
        auto d = device();
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        QTRY_VERIFY(d->alarms->state().first().remoteId.has_value());
        server_.script("GET", "/api/alarms", StandinResponse::json(body));
        LogCapture log;
        await(d->alarms->syncFromServer());
        QCOMPARE(log.linesStartingWith(u"alarm sync failed: "_s).size(), 1);
        QCOMPARE(d->alarms->count(), 1);
        QCOMPARE(d->saved().size(), 1);
    }

    void theMergeTakesDeletionsAndSwitchesFromThisDevicesRows()
    {
        auto d = device();
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        await(d->alarms->save(alarmAt(5002, 7, 0)));
        await(d->alarms->save(alarmAt(5004, 8, 0)));
        QTRY_COMPARE(set_->rows(account_).size(), 3);
        QTRY_VERIFY(std::all_of(d->alarms->state().begin(), d->alarms->state().end(),
                                [](const Alarm &a) { return a.remoteId.has_value(); }));
        settle();
        // Another device cancels the first and switches the second off.
        const QString first = *d->alarms->find(5000)->remoteId;
        const QString second = *d->alarms->find(5002)->remoteId;
        set_->update(account_, first, {{u"deleted"_s, true}});
        set_->update(account_, second, {{u"enabled"_s, false}});
        // A row of this device with no local alarm is not made one.
        set_->add(account_, remoteRow(kDevice, 5100, 5, 0));

        await(d->alarms->syncFromServer());
        QCOMPARE(d->alarms->count(), 2);
        QVERIFY(!d->alarms->find(5000));
        QVERIFY(!d->alarms->find(5002)->enabled);
        QCOMPARE(d->alarms->find(5002)->hour, 7);
        QCOMPARE(d->saved().size(), 2);
        QCOMPARE(d->saved().at(0).toObject().value(u"enabled").toBool(), false);
    }

    // A list without this device's rows is no sign of a cancel: the alarms stay, stored, and the
    // synchronisation makes their rows again; only a deleted row or a cancel sent from here removes one.
    void aListWithoutThisDevicesRowsKeepsThem_data()
    {
        QTest::addColumn<int>("lost"); // of the two rows
        QTest::addColumn<bool>("othersLeft");
        QTest::newRow("empty list") << 2 << false;
        QTest::newRow("only another device's rows") << 2 << true;
        QTest::newRow("one row of two lost") << 1 << false;
    }
    void aListWithoutThisDevicesRowsKeepsThem()
    {
        QFETCH(int, lost);
        QFETCH(bool, othersLeft);
        auto d = device();
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        await(d->alarms->save(alarmAt(5002, 7, 0)));
        QTRY_VERIFY(std::all_of(d->alarms->state().begin(), d->alarms->state().end(),
                                [](const Alarm &a) { return a.remoteId.has_value(); }));
        settle();
        const QStringList before{*d->alarms->find(5000)->remoteId, *d->alarms->find(5002)->remoteId};
        for (int i = 0; i < lost; ++i)
            set_->forget(account_, before[i]);
        if (othersLeft)
            set_->add(account_, remoteRow(kOther, 5000, 9, 0));
        server_.clearRequests();

        await(d->alarms->syncFromServer());
        QCOMPARE(d->alarms->count(), 2);
        QCOMPARE(d->saved().size(), 2);
        QCOMPARE(posts(), qsizetype(lost));
        for (int id : {5000, 5002}) {
            const std::optional<QString> rowId = d->alarms->find(id)->remoteId;
            QVERIFY(rowId);
            const std::optional<QJsonObject> row = set_->row(account_, *rowId);
            QVERIFY2(row && !row->value(u"deleted").toBool(), qPrintable(u"alarm %1"_s.arg(id)));
            QCOMPARE(row->value(u"localId").toInt(), id);
        }
        const QString stored = d->prefs->text(AlarmsNotifier::kListKey).value_or(QString());
        QVERIFY(stored.contains(*d->alarms->find(5000)->remoteId));

        // The rows are back: the next synchronisation owes nothing.
        server_.clearRequests();
        await(d->alarms->syncFromServer());
        QCOMPARE(posts(), qsizetype(0));
        QCOMPARE(d->alarms->count(), 2);

        // A cancel this device sent is a sign, even when the server then forgets the row.
        const QString first = *d->alarms->find(5000)->remoteId;
        QCOMPARE(await(d->alarms->cancelRemote(first)), std::nullopt);
        set_->forget(account_, first);
        server_.clearRequests();
        await(d->alarms->syncFromServer());
        QVERIFY(!d->alarms->find(5000));
        QCOMPARE(d->saved().size(), 1);
        QCOMPARE(posts(), qsizetype(0));
    }

    // A change whose push failed is sent again, and the server's older copy does not revert it.
    void aFailedPushIsRetriedNotReverted()
    {
        auto d = device();
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        QTRY_VERIFY(d->alarms->state().first().remoteId.has_value());
        settle();
        server_.script("POST", "/api/alarms", StandinResponse::empty(503));
        LogCapture log;
        await(d->alarms->save(d->alarms->state().first().copyWith(false)));
        QTRY_COMPARE(log.linesStartingWith(u"alarm push failed (will retry later): "_s).size(), 1);
        QCOMPARE(d->alarms->unpushed(), QSet<int>{5000});
        QCOMPARE(d->prefs->text(AlarmsNotifier::kUnpushedKey), std::optional(u"[5000]"_s));

        // The next run still owes it; its synchronisation keeps the change and sends it.
        d->build();
        await(d->alarms->syncFromServer());
        QVERIFY(!d->alarms->find(5000)->enabled);
        QVERIFY(d->alarms->unpushed().isEmpty());
        const QString rowId = *d->alarms->find(5000)->remoteId;
        QCOMPARE(set_->row(account_, rowId)->value(u"enabled").toBool(), false);
        QCOMPARE(d->prefs->text(AlarmsNotifier::kUnpushedKey), std::nullopt);
    }

    // The list was answered before the push made the row: the alarm that just got its id stays.
    void aListOlderThanAPushKeepsTheNewAlarm()
    {
        auto d = device();
        server_.script("GET", "/api/alarms",
                       [] {
                           StandinResponse r = StandinResponse::json(R"({"alarms":[]})");
                           r.delay = std::chrono::milliseconds(600);
                           return r;
                       }());
        bool synced = false;
        auto sync = [](AlarmsNotifier *a, bool *done) -> QCoro::Task<void> {
            co_await a->syncFromServer();
            *done = true;
        }(d->alarms.get(), &synced);
        QTRY_COMPARE(server_.requestsTo("/api/alarms").size(), 1);
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        QTRY_VERIFY(d->alarms->state().first().remoteId.has_value());
        QTRY_VERIFY(synced);
        QCOMPARE(d->alarms->count(), 1);
        QVERIFY(d->alarms->state().first().remoteId.has_value());
    }

    // Removed before its push answered: the row the push made is deleted, not left live elsewhere.
    void anAlarmRemovedBeforeItsPushAnsweredIsCancelled()
    {
        auto d = device();
        QJsonObject row = remoteRow(kDevice, 5000, 6, 0);
        row.insert(u"id"_s, u"late-row"_s);
        set_->add(account_, row);
        StandinResponse late = StandinResponse::json(QJsonDocument(row).toJson(QJsonDocument::Compact));
        late.delay = std::chrono::milliseconds(400);
        server_.script("POST", "/api/alarms", late);
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        QTRY_COMPARE(server_.requestsTo("/api/alarms").size(), 1);
        await(d->alarms->removeAlarm(5000));
        QTRY_VERIFY(set_->row(account_, u"late-row"_s)->value(u"deleted").toBool());
        QTRY_VERIFY(d->alarms->pendingCancels().isEmpty());
    }

    // A failed cancel says so, stays owed, and the next synchronisation sends it again.
    void aFailedCancelIsReportedAndSentAgain()
    {
        auto d = device();
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        QTRY_VERIFY(d->alarms->state().first().remoteId.has_value());
        settle();
        const QString rowId = *d->alarms->state().first().remoteId;
        // Both the cancel and the synchronisation it starts find the server failing.
        server_.script("DELETE", "/api/alarms/*", StandinResponse::empty(500), 2);
        LogCapture log;
        await(d->alarms->removeAlarm(5000));
        QTRY_COMPARE(log.linesStartingWith(u"alarm cancel failed: "_s).size(), 2);
        settle();
        QCOMPARE(d->alarms->pendingCancels(), QStringList{rowId});
        QVERIFY(d->prefs->text(AlarmsNotifier::kCancelsKey)->contains(rowId));
        QVERIFY(!set_->row(account_, rowId)->value(u"deleted").toBool());

        await(d->alarms->syncFromServer());
        QVERIFY(set_->row(account_, rowId)->value(u"deleted").toBool());
        QVERIFY(d->alarms->pendingCancels().isEmpty());

        // cancelRemote answers how it failed; 404 and 410 count as done.
        server_.script("DELETE", "/api/alarms/*", StandinResponse::empty(502));
        QCOMPARE(await(d->alarms->cancelRemote(u"x"_s)), std::optional(u"Exception: HTTP 502"_s));
        settle();
        QCOMPARE(await(d->alarms->cancelRemote(u"no-such-row"_s)), std::nullopt); // 404
        QCOMPARE(await(d->alarms->cancelRemote(rowId)), std::nullopt);           // 410
    }

    void signedOutNothingIsSent()
    {
        auto d = device(false);
        await(d->alarms->save(alarmAt(5000, 6, 0)));
        await(d->alarms->syncFromServer());
        d->alarms->onRevision(Q_INT64_C(1765000000000));
        QTest::qWait(100);
        QVERIFY(server_.requests().isEmpty());
        QCOMPARE(d->alarms->unpushed(), QSet<int>{5000});
    }
};

QTEST_MAIN(TestAlarms)
#include "tst_alarms.moc"
