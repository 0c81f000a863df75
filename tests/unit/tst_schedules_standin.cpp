// Scheduled recordings over the stand-in: what each call puts on the wire (UTC with ".000Z", the day
// mask, the zone name), the holder's reloads and its signed-out behaviour, errors as the screens get them.
#include "core/Clock.h"
#include "providers/recordings/ScheduleScreenModels.h"
#include "providers/recordings/ScheduledRecordingsNotifier.h"
#include "services/RecordingsApi.h"

#include "StandinSchedules.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime); }

// Gives "METHOD target" in order of arrival, with the query string included, so one comparison
// covers which calls were made, their order and their number.
QByteArrayList targets(const QList<RecordedRequest> &requests)
{
    QByteArrayList out;
    for (const RecordedRequest &r : requests)
        out.append(r.method + ' ' + r.target);
    return out;
}

} // namespace

// The server, the token and the holder are shared by the slots; init() resets what one test could
// leave for the next.
class TestSchedulesStandin : public QObject
{
    Q_OBJECT

    StandinServer server;
    // Declared after the server because its initialiser installs routes there, and members are
    // built in order of declaration. The lambda gives the station name for an id: "u-fip" becomes
    // "FIP", anything else an empty name.
    StandinSchedules data = installScheduleRoutes(server, {[](const QString &uuid) {
        return uuid == u"u-fip" ? QStringLiteral("FIP") : QString();
    }});
    // No value means signed out. deps() captures the object and not a copy of the token, so a
    // change here is seen by the holder's next call.
    std::optional<QString> token;
    std::unique_ptr<ScheduledRecordingsNotifier> holder;

    // Each call builds a new clock, so a test that wants to move time must take the clock from the
    // holder and not from a second deps().
    ScheduledRecordingsDependencies deps()
    {
        ScheduledRecordingsDependencies d;
        // Makes a new API for each request for one, carrying the token of that moment.
        d.api = [this] {
            auto api = std::make_shared<RecordingsApi>(server.baseUrl(), nullptr);
            api->setBearerToken(token);
            return api;
        };
        d.accessToken = [this] { return token; };
        d.clock = std::make_shared<ManualClock>(local(2026, 1, 5, 12, 0).toUTC());
        return d;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(server.start()); }
    void init()
    {
        static int user = 0;
        token = QStringLiteral("schedules-%1").arg(++user);
        server.clearRequests();
        server.clearScripts();
        holder = std::make_unique<ScheduledRecordingsNotifier>(deps());
    }
    // Drops the holder before the next init() changes the token and the scripts under it.
    void cleanup() { holder.reset(); }

    // 15:00 in Berlin in January is 14:00 UTC; the body's keys in their order; the list reloads.
    void createSendsUtcAndTheZone()
    {
        // The await ends after the reload, so both requests are already recorded when the next
        // line reads them.
        const ScheduledRecording made =
            await(holder->create(u"u-fip"_qs, local(2026, 1, 5, 15, 0), std::chrono::minutes(90), 0));
        const QList<RecordedRequest> sent = server.requests();
        QCOMPARE(targets(sent), (QByteArrayList{"POST /api/recordings/schedules", "GET /api/recordings/schedules"}));
        QCOMPARE(sent[0].body, QByteArray(R"({"stationuuid":"u-fip","startsAt":"2026-01-05T14:00:00.000Z",)"
                                          R"("durationS":5400,"repeatDays":0,"timeZone":"Europe/Berlin"})"));
        QCOMPARE(sent[0].header("Content-Type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(sent[0].header("Authorization"), std::optional<QByteArray>("Bearer " + token->toUtf8()));
        QCOMPARE(made.stationName, u"FIP"_qs);
        // The record comes back in local time: the 14:00 UTC sent above is 15:00 again.
        QCOMPARE(made.startsAt, local(2026, 1, 5, 15, 0));
        QCOMPARE(holder->count(), 1);
        // The list was filled by the GET, so the same id here shows that the new record was read
        // back from the server.
        QCOMPARE(holder->state().schedules.first().id, made.id);
    }

    // Chosen days go out as the mask and come back as the same days, also after a change.
    void weeklyScheduleRoundTripsItsDays()
    {
        // Monday, Wednesday and Friday are 1 + 4 + 16 = 21 on the wire.
        const QSet<int> days{1, 3, 5};
        const ScheduledRecording made = await(holder->create(u"u-fip"_qs, local(2026, 3, 30, 7, 0),
                                                             std::chrono::minutes(60), ScheduledRecording::maskFor(days)));
        QCOMPARE(QJsonDocument::fromJson(server.requests().first().body).object().value(u"repeatDays").toInt(), 21);
        QCOMPARE(made.days(), days);
        QCOMPARE(holder->state().schedules.first().days(), days);

        // Forgets the POST and its reload, so that the comparison below starts at the PATCH.
        server.clearRequests();
        await(holder->update(made.id, local(2026, 3, 30, 7, 0), std::chrono::minutes(60),
                             ScheduledRecording::maskFor({6, 7})));
        const QList<RecordedRequest> sent = server.requests();
        QCOMPARE(targets(sent), (QByteArrayList{"PATCH /api/recordings/schedules/" + made.id.toUtf8(),
                                                "GET /api/recordings/schedules"}));
        // All four values every time; 07:00 in summer time is 05:00 UTC.
        QCOMPARE(sent[0].body, QByteArray(R"({"startsAt":"2026-03-30T05:00:00.000Z","durationS":3600,)"
                                          R"("repeatDays":96,"timeZone":"Europe/Berlin"})"));
        // Read from the reloaded list and not from the call's own result; mask 96 is 32 + 64,
        // Saturday and Sunday.
        QCOMPARE(holder->state().schedules.first().days(), (QSet<int>{6, 7}));
        QCOMPARE(holder->state().schedules.first().startsAt, local(2026, 3, 30, 7, 0));
    }

    // The two forms differ in the query alone: without "series=1" the server skips one occurrence.
    void cancelOneOrTheSeries_data()
    {
        QTest::addColumn<bool>("series");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("one") << false << QByteArray("DELETE /api/recordings/schedules/sch-x");
        QTest::newRow("series") << true << QByteArray("DELETE /api/recordings/schedules/sch-x?series=1");
    }
    void cancelOneOrTheSeries()
    {
        QFETCH(bool, series);
        QFETCH(QByteArray, target);
        // Seeds the server directly, without a request. The holder has not loaded this record, so
        // cancel() must work from the id alone.
        data.add(*token, QJsonObject{{u"id"_qs, u"sch-x"_qs}, {u"startsAt"_qs, u"2026-03-30T05:00:00.000Z"_qs},
                                     {u"repeatDays"_qs, 31}, {u"timeZone"_qs, u"Europe/Berlin"_qs}});
        await(holder->cancel(u"sch-x"_qs, series));
        QCOMPARE(targets(server.requests()), (QByteArrayList{target, "GET /api/recordings/schedules"}));
        const ScheduledRecording after = holder->state().schedules.first();
        if (series) {
            // A canceled series stays in the list with its new status; it is not removed.
            QCOMPARE(after.status, u"canceled"_qs);
        } else {
            // Skipping one occurrence moves the series to its next day (Monday to Tuesday).
            QCOMPARE(after.status, u"pending"_qs);
            QCOMPARE(after.startsAt, local(2026, 3, 31, 7, 0));
        }
    }

    // An answer without "canceled" counts 0 and still reloads; a refusal raises the body form and
    // leaves the list as it was.
    void cancelAnswers()
    {
        // A script serves one request, which is why it is set again for the second call below.
        server.script("DELETE", "/api/recordings/schedules/*", StandinResponse::json("{}"));
        await(holder->cancel(u"gone"_qs, false));
        // Counts the list address alone; the DELETE went to an address ending in "gone", so the
        // one hit is the reload.
        QCOMPARE(server.requestsTo("/api/recordings/schedules").size(), 1);

        // Calls the API without the holder to see the number it makes of an answer that has no
        // "canceled".
        auto api = deps().api();
        server.script("DELETE", "/api/recordings/schedules/*", StandinResponse::json("{}"));
        QCOMPARE(await(api->cancelSchedule(token, u"gone"_qs, false)), qint64(0));

        server.clearRequests();
        data.add(*token, QJsonObject{{u"id"_qs, u"keep"_qs}, {u"startsAt"_qs, u"2026-03-30T05:00:00.000Z"_qs}});
        await(holder->load());
        QCOMPARE(holder->count(), 1);
        ScheduledRecordingsScreenModel screen;
        screen.setSchedules(holder.get());
        // The spy must be in place before cancel(), or the notice could be missed.
        QSignalSpy notices(&screen, &ScheduledRecordingsScreenModel::notice);
        server.script("DELETE", "/api/recordings/schedules/*", StandinResponse::json(R"({"error":"Busy"})", 503));
        // The second argument is the dialog's answer: "one" for this occurrence, an empty text for
        // dismissed.
        screen.cancel(u"keep"_qs, u"one"_qs);
        // cancel() returns before the server has answered, so the test waits for the notice
        // instead of reading it at once.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"Could not cancel: Exception: HTTP 503: {\"error\":\"Busy\"}"_qs);
        QCOMPARE(holder->count(), 1);
        // Dismissing the dialog sends nothing.
        server.clearRequests();
        screen.cancel(u"keep"_qs, QString());
        // A request that must not come can only be shown by waiting a little; checking at once
        // could pass before it was sent.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);

        // A refusal that arrives after another account signed in is not told to that account.
        StandinResponse slow = StandinResponse::json(R"({"error":"Busy"})", 503);
        // The delay leaves room to change the account while the refusal is still on its way.
        slow.delay = std::chrono::milliseconds(300);
        server.script("DELETE", "/api/recordings/schedules/*", slow);
        notices.clear();
        screen.cancel(u"keep"_qs, u"one"_qs);
        // Waits until the server has the request, so the change below surely falls between request
        // and answer.
        QTRY_COMPARE(server.requestsTo("/api/recordings/schedules/keep").size(), 1);
        holder->onAccountChanged();
        // Twice the answer's delay, so the refusal has had time to arrive before the notices are
        // counted.
        QTest::qWait(600);
        QCOMPARE(notices.size(), 0);
    }

    // Left open across midnight, the list's "Tomorrow" becomes "Today".
    void dayLabelsMoveOnAtMidnight()
    {
        data.add(*token, QJsonObject{{u"id"_qs, u"a"_qs}, {u"startsAt"_qs, local(2026, 1, 6, 9, 0).toUTC().toString(Qt::ISODate)}});
        await(holder->load());
        ScheduledRecordingsScreenModel screen;
        screen.setSchedules(holder.get());
        // Rows come in several kinds, so this looks for the first schedule and reads its text
        // afresh on each call; an empty result means there was none.
        const auto whenLine = [&screen] {
            for (const QVariant &row : screen.rows())
                if (row.toMap().value(u"kind"_qs).toString() == u"schedule")
                    return row.toMap().value(u"whenLine"_qs).toString();
            return QString();
        };
        QVERIFY2(whenLine().startsWith(u"Tomorrow at "_qs), qPrintable(whenLine()));
        // The holder hands out the clock by its base type; the cast gets back the ManualClock made
        // in deps(), the one the screen follows.
        auto *clock = dynamic_cast<ManualClock *>(holder->clock().get());
        QVERIFY(clock);
        QSignalSpy changed(&screen, &ScheduledRecordingsScreenModel::changed);
        clock->advance(std::chrono::hours(11) + std::chrono::minutes(30)); // 23:30
        QCOMPARE(changed.size(), 0); // the same day: nothing to redraw
        // 23:30 plus 31 minutes is 00:01. The signal is counted right after advance(), so the
        // change has to be reported before that call returns.
        clock->advance(std::chrono::minutes(31)); // 00:01
        QCOMPARE(changed.size(), 1);
        QVERIFY2(whenLine().startsWith(u"Today at "_qs), qPrintable(whenLine()));
    }

    // An empty error column means the wording is not checked, just that there is an error. The
    // last row is valid JSON, but its numeric id is refused by the record reader.
    void listFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("status") << QByteArray(R"({"error":"down"})") << 500 << u"Exception: HTTP 500"_qs;
        QTest::newRow("not json") << QByteArray("[{") << 200 << QString();
        QTest::newRow("wrong shape") << QByteArray(R"([{"id":1}])") << 200 << QString();
    }
    void listFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        data.add(*token, QJsonObject{{u"id"_qs, u"a"_qs}, {u"startsAt"_qs, u"2026-03-30T05:00:00.000Z"_qs}});
        // A good load first: the count has to fall from 1 to 0 below, which shows that a failed
        // load also clears the old list.
        await(holder->load());
        QCOMPARE(holder->count(), 1);
        server.script("GET", "/api/recordings/schedules", StandinResponse::json(body, status));
        // A failed load does not throw; it ends normally and leaves the error in the holder.
        await(holder->load());
        QVERIFY(holder->hasError());
        QCOMPARE(holder->count(), 0);
        if (!error.isEmpty())
            QCOMPARE(holder->errorText(), error);
        ScheduledRecordingsScreenModel screen;
        screen.setSchedules(holder.get());
        QVERIFY(screen.errorText().startsWith(u"Error: "_qs));
        QVERIFY(screen.rows().isEmpty());
        // The next good load replaces the error.
        await(holder->load());
        // The script is used up, so this load reached the normal route and its seeded record.
        QVERIFY(!holder->hasError());
        QCOMPARE(holder->count(), 1);
    }

    // Signed out: an empty list without a request, "Not logged in" for a save, nothing for a cancel.
    void signedOut()
    {
        data.add(*token, QJsonObject{{u"id"_qs, u"a"_qs}, {u"startsAt"_qs, u"2026-03-30T05:00:00.000Z"_qs}});
        await(holder->load());
        QCOMPARE(holder->count(), 1);
        // The holder is not told: it must notice the missing token by itself on its next call.
        token.reset();
        server.clearRequests();
        await(holder->load());
        QCOMPARE(holder->count(), 0);
        QVERIFY(!holder->hasError());
        try {
            await(holder->create(u"u-fip"_qs, local(2026, 3, 30, 7, 0), std::chrono::minutes(60), 0));
            // Reached if create() does not throw; without it the test would pass although nothing
            // was refused.
            QFAIL("created while signed out");
        } catch (const WavorlyException &e) {
            QCOMPARE(e.message(), u"Not logged in"_qs);
        }
        // Unlike create(), this returns quietly without a token. The count below covers the load,
        // the create and the cancel together.
        await(holder->cancel(u"a"_qs, true));
        QCOMPARE(server.requests().size(), 0);

        ScheduleEditorModel editor;
        editor.setSchedules(holder.get());
        editor.initialise();
        RadioStation station;
        station.stationUuid = u"u-fip"_qs;
        station.name = u"FIP"_qs;
        editor.setStationVariant(QVariant::fromValue(station));
        QSignalSpy notices(&editor, &ScheduleEditorModel::notice);
        QSignalSpy saved(&editor, &ScheduleEditorModel::saved);
        editor.save();
        QTRY_COMPARE(notices.size(), 1);
        // The editor turns the exception into a notice with its own prefix, and the checks below
        // show that it neither reports a save nor stays busy.
        QCOMPARE(notices.first().first().toString(), u"Could not save: Not logged in"_qs);
        QCOMPARE(saved.size(), 0);
        QVERIFY(!editor.saving());
    }

    // A list that arrives after the account changed is not shown.
    void lateListOfAnotherAccount()
    {
        data.add(*token, QJsonObject{{u"id"_qs, u"old"_qs}, {u"startsAt"_qs, u"2026-03-30T05:00:00.000Z"_qs}});
        StandinResponse slow = StandinResponse::json(
            R"([{"id":"old","startsAt":"2026-03-30T05:00:00.000Z"}])");
        slow.delay = std::chrono::milliseconds(300);
        server.script("GET", "/api/recordings/schedules", slow);
        auto pending = holder->load();
        // The request must have left with the old token before the token changes; otherwise this
        // would test a load by the new account.
        QVERIFY(server.waitForRequests(1));
        token = u"someone-else"_qs;
        // This call marks the change of account. A new token alone does not, as
        // lateListAfterARefresh() shows.
        holder->onAccountChanged(); // as the container tells it
        // The load still finishes normally; its answer is dropped and not raised as an error.
        await(std::move(pending));
        QTest::qWait(400);
        QCOMPARE(holder->count(), 0);
    }

    // A token refresh while the list is on its way: the answer is the same account's, and shows.
    void lateListAfterARefresh()
    {
        data.add(*token, QJsonObject{{u"id"_qs, u"mine"_qs}, {u"startsAt"_qs, u"2026-03-30T05:00:00.000Z"_qs}});
        StandinResponse slow = StandinResponse::json(
            R"([{"id":"mine","startsAt":"2026-03-30T05:00:00.000Z"}])");
        slow.delay = std::chrono::milliseconds(300);
        server.script("GET", "/api/recordings/schedules", slow);
        auto pending = holder->load();
        QVERIFY(server.waitForRequests(1));
        // Same timing as in lateListOfAnotherAccount(), but without onAccountChanged(), so the
        // holder keeps the answer although the token differs from the one sent.
        token = *token + u"-refreshed"_qs;
        await(std::move(pending));
        QCOMPARE(holder->count(), 1);
    }

    // The editor's save: a refusal with the server's "error" shows that text alone and keeps the editor.
    void editorShowsTheServersReason()
    {
        ScheduleEditorModel editor;
        editor.setSchedules(holder.get());
        editor.initialise();
        RadioStation station;
        station.stationUuid = u"u-fip"_qs;
        station.name = u"FIP"_qs;
        editor.setStationVariant(QVariant::fromValue(station));
        QSignalSpy notices(&editor, &ScheduleEditorModel::notice);
        QSignalSpy saved(&editor, &ScheduleEditorModel::saved);
        // Refuses the first save only; the second one below finds the normal route and succeeds.
        server.script("POST", "/api/recordings/schedules",
                      StandinResponse::json(R"({"error" : "Two recordings already run then"})", 409));
        editor.save();
        // Read straight after save(), before the event loop runs again: the busy state is set at
        // once, and canSave() being false holds back a second save meanwhile.
        QVERIFY(editor.saving());
        QCOMPARE(editor.saveLabel(), u"Saving…"_qs);
        QVERIFY(!editor.canSave());
        QTRY_COMPARE(notices.size(), 1);
        // No "Could not save" prefix here, unlike the signed-out case: a reason given by the
        // server is shown as it stands.
        QCOMPARE(notices.first().first().toString(), u"Two recordings already run then"_qs);
        QVERIFY(!editor.saving());
        // Works without entering anything again, since the refusal left the station and the times
        // in the editor.
        editor.save();
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(holder->count(), 1);
        // The proposal of noon plus an hour, in UTC.
        QCOMPARE(holder->state().schedules.first().startsAt, local(2026, 1, 5, 13, 0));
    }
};

// Provides the QCoreApplication whose event loop the network calls, the awaits and the timed waits
// need, without a GUI.
QTEST_GUILESS_MAIN(TestSchedulesStandin)
#include "tst_schedules_standin.moc"
