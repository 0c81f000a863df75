// The rules of scheduled recordings without a server: weekday sets and their labels, the record read
// from the server's JSON, the screens' texts, the editor's proposals and the time-zone name. CTest runs
// this under TZ=Europe/Berlin, so that days on which the clocks change are real ones.
#include "core/Clock.h"
#include "models/ScheduledRecording.h"
#include "providers/alarms/Weekdays.h"
#include "providers/recordings/DeviceTimeZone.h"
#include "providers/recordings/ScheduleScreenModels.h"
#include "providers/recordings/ScheduleTexts.h"
#include "providers/recordings/ScheduledRecordingsNotifier.h"

#include "LogCapture.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

using Days = QSet<int>;
// Feeds fixed day sets, masks, JSON texts and wall-clock times into the schedule rules and
// compares the exact strings, dates and flags that come back. A slot ending in _data fills a
// table, and Qt Test runs the slot of the same name once for each row. The two editor slots drive
// a ScheduleEditorModel over a ManualClock reached through a holder that has no API and no token,
// so they depend on neither a server nor today's date. Expected times are local ones, which is why
// initTestCase() checks the zone's offsets before the rest runs. This declaration lets a set of
// day numbers travel through the test tables as a QVariant.
Q_DECLARE_METATYPE(Days)

namespace {

// The result depends on the process's time zone: in Berlin, noon on 28 March 2026 is 11:00 UTC,
// while noon on 30 March is 10:00 UTC.
QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime); }

// Malformed text gives a null document and so an empty object; a typo in a literal therefore shows
// up as a missing id, not as a parse error.
QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

// Builds a record directly, without the JSON reader, so that a test can vary status, mask and
// counts alone. The start is a Monday, and failReason stays unset until a caller fills it.
ScheduledRecording schedule(const QString &status, int repeatDays = 0, qint64 tracks = 0, qint64 bytes = 0)
{
    ScheduledRecording s;
    s.id = QStringLiteral("s1");
    s.stationName = QStringLiteral("Radio Eins");
    s.startsAt = local(2026, 3, 2, 15, 0);
    s.status = status;
    s.repeatDays = repeatDays;
    s.tracks = tracks;
    s.bytesWritten = bytes;
    return s;
}

} // namespace

// Holds no fields, so the slots share nothing but the process-wide default locale that
// initTestCase() sets.
class TestScheduleRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this first and does not go on to the other slots if it fails, so a wrong time
    // zone is reported here once instead of as many wrong labels.
    void initTestCase()
    {
        // Time of day in a fixed 24-hour form, whatever the machine's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The two days lie on either side of the change on 29 March: one hour ahead of UTC before
        // it, two hours after it. Under TZ=UTC both offsets would be 0 and the run would stop
        // here.
        QCOMPARE(local(2026, 3, 28, 12, 0).offsetFromUtc(), 3600);
        QCOMPARE(local(2026, 3, 30, 12, 0).offsetFromUtc(), 7200);
    }

    // Days are numbered from 1 for Monday to 7 for Sunday. A group name needs exactly its own set
    // of days; any other choice is listed by short names in week order.
    void daysLabels_data()
    {
        QTest::addColumn<Days>("days");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << Days{} << u"Once"_qs;
        QTest::newRow("weekdays") << Days{1, 2, 3, 4, 5} << u"Weekdays"_qs;
        // Five days, as many as Monday to Friday, but Saturday stands in for Friday: counting the
        // days is not enough to say "Weekdays".
        QTest::newRow("four and saturday") << Days{1, 2, 3, 4, 6} << u"Mon, Tue, Wed, Thu, Sat"_qs;
        QTest::newRow("four") << Days{1, 2, 3, 4} << u"Mon, Tue, Wed, Thu"_qs;
        QTest::newRow("weekend") << Days{7, 6} << u"Weekends"_qs;
        // Contains the whole weekend, yet the extra Friday turns the label into a plain list.
        QTest::newRow("long weekend") << Days{5, 6, 7} << u"Fri, Sat, Sun"_qs;
        QTest::newRow("sunday") << Days{7} << u"Sun"_qs;
        // A set has no order of its own, so the label has to sort: 3 and 1 come out as Monday,
        // then Wednesday.
        QTest::newRow("in any order") << Days{3, 1} << u"Mon, Wed"_qs;
        QTest::newRow("all") << Days{7, 3, 1, 5, 2, 6, 4} << u"Every day"_qs;
    }
    void daysLabels()
    {
        QFETCH(Days, days);
        QFETCH(QString, label);
        QCOMPARE(daysLabel(days), label);
        // The QML face reads the same lists.
        WeekdayRules rules;
        // Takes the route through the variant list, so the C++ and the QML entry points must give
        // the same text for the same days.
        QCOMPARE(rules.label(weekdaySetToVariant(days)), label);
    }

    // A toggle hands on a new set and leaves the given one alone, also when nothing changes.
    void chipToggles()
    {
        // The last argument is the state the chip should have, not an order to flip it. That makes
        // a repeated call harmless: asking for day 3 when it is already there returns the same
        // set.
        const Days given{1, 3};
        QCOMPARE(toggledDays(given, 5, true), (Days{1, 3, 5}));
        QCOMPARE(toggledDays(given, 3, false), (Days{1}));
        QCOMPARE(toggledDays(given, 3, true), given);
        QCOMPARE(toggledDays(given, 6, false), given);
        QCOMPARE(given, (Days{1, 3}));
        // Taking away the last day leaves the empty set, which the labels read as "Once".
        QCOMPARE(toggledDays(Days{4}, 4, false), Days{});
        WeekdayRules rules;
        const QVariantList list{3, 1};
        // The list form also comes back in week order: 3, 1 with 2 added gives 1, 2, 3.
        QCOMPARE(rules.toggled(list, 2, true), (QVariantList{1, 2, 3}));
        QCOMPARE(list, (QVariantList{3, 1}));
        // Names start at Monday, so the name of day n stands at index n - 1.
        QCOMPARE(rules.shortNames(), (QStringList{u"Mon"_qs, u"Tue"_qs, u"Wed"_qs, u"Thu"_qs, u"Fri"_qs, u"Sat"_qs, u"Sun"_qs}));
    }

    // Day n is bit n - 1 of the mask. Monday is 1 and Sunday 64; Monday to Friday is 1 + 2 + 4 + 8
    // + 16 = 31, and the weekend is 32 + 64 = 96. A mask of 0 means no repeat.
    void repeatMask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<Days>("days");
        QTest::newRow("once") << 0 << Days{};
        QTest::newRow("monday") << 1 << Days{1};
        QTest::newRow("sunday") << 64 << Days{7};
        QTest::newRow("weekdays") << 31 << Days{1, 2, 3, 4, 5};
        QTest::newRow("weekend") << 96 << Days{6, 7};
        QTest::newRow("every day") << 127 << Days{1, 2, 3, 4, 5, 6, 7};
    }
    void repeatMask()
    {
        QFETCH(int, mask);
        QFETCH(Days, days);
        ScheduledRecording s;
        s.repeatDays = mask;
        // Checks both directions against the same row, so days() and maskFor() have to stay
        // inverses: a change of the bit order in one alone fails here.
        QCOMPARE(s.days(), days);
        QCOMPARE(ScheduledRecording::maskFor(days), mask);
    }

    void readsTheServersRecord()
    {
        // JSON has one number type, so whole values may arrive with a fraction part: 5400.9
        // seconds is cut to 5400, not rounded up, and 2.0 tracks is read as 2.
        const ScheduledRecording s = ScheduledRecording::fromJson(parse(
            R"({"id":"a1","stationuuid":"u1","stationName":"FIP","startsAt":"2026-03-29T08:00:00.000Z",
                "durationS":5400.9,"repeatDays":96,"seriesId":"a0","timeZone":"Europe/Berlin","tracks":2.0,
                "bytesWritten":1024})"));
        QCOMPARE(s.id, u"a1"_qs);
        QCOMPARE(s.duration, std::chrono::seconds(5400));
        QCOMPARE(s.days(), (Days{6, 7}));
        // Converted to local time: 08:00 UTC is 10:00 in Berlin once the clocks went forward.
        QCOMPARE(s.startsAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(s.startsAt, local(2026, 3, 29, 10, 0));
        QCOMPARE(s.tracks, qint64(2));
        // Without "status": pending, live, not running.
        QCOMPARE(s.status, u"pending"_qs);
        // A record still waiting counts as live but not as running, so the two flags are not the
        // same question.
        QVERIFY(s.isLive());
        QVERIFY(!s.isRunning());
        QVERIFY(!s.failReason);
    }

    // Rows spoil one field each. The id and the start must be present and readable; the other
    // fields used here are refused when they hold the wrong type, even though a record may leave
    // some of them out, as the "no id" and "no start" rows show for the name and the duration.
    void refusesWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no id") << QByteArray(R"({"startsAt":"2026-01-05T14:00:00Z"})");
        // A number is not turned into text: id 5 is an error, not "5".
        QTest::newRow("numeric id") << QByteArray(R"({"id":5,"startsAt":"2026-01-05T14:00:00Z"})");
        QTest::newRow("no start") << QByteArray(R"({"id":"a"})");
        QTest::newRow("unreadable start") << QByteArray(R"({"id":"a","startsAt":"next Monday"})");
        QTest::newRow("text duration") << QByteArray(R"({"id":"a","startsAt":"2026-01-05T14:00:00Z","durationS":"60"})");
        QTest::newRow("numeric name") << QByteArray(R"({"id":"a","startsAt":"2026-01-05T14:00:00Z","stationName":7})");
        QTest::newRow("numeric series") << QByteArray(R"({"id":"a","startsAt":"2026-01-05T14:00:00Z","seriesId":7})");
        QTest::newRow("numeric zone") << QByteArray(R"({"id":"a","startsAt":"2026-01-05T14:00:00Z","timeZone":1})");
    }
    void refusesWrongTypes()
    {
        QFETCH(QByteArray, json);
        // The texts are all valid JSON, so the JsonError has to come from the record's own field
        // checks and not from the parser.
        QVERIFY_THROWS_EXCEPTION(json::JsonError, ScheduledRecording::fromJson(QJsonDocument::fromJson(json).object()));
    }

    // The label depends on the status first, then on the track count, the bytes or the reason. An
    // empty label means there is no status line to show, as for a pending record.
    void statusLabels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("tracks");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("label");
        QTest::newRow("pending") << u"pending"_qs << 0ll << 0ll << QString() << QString();
        // A running capture already has a track here, yet the count stays out of the label until
        // the recording has ended.
        QTest::newRow("capturing") << u"capturing"_qs << 1ll << 0ll << QString() << u"Recording now"_qs;
        QTest::newRow("dispatched") << u"dispatched"_qs << 0ll << 0ll << QString() << u"Recording now"_qs;
        // Sizes count in steps of 1024: 3670016 / 1048576 = 3.5 MB, and in the next row 20480 /
        // 1024 = 20 KB.
        QTest::newRow("done, one") << u"done"_qs << 1ll << 3670016ll << QString() << u"Saved 1 track · 3.5 MB"_qs;
        QTest::newRow("done, small") << u"done"_qs << 1ll << 20480ll << QString() << u"Saved 1 track · 20 KB"_qs;
        QTest::newRow("done, none") << u"done"_qs << 0ll << 0ll << QString() << u"Done — nothing saved"_qs;
        // Zero bytes reads "0.0 MB", not "0 KB": the KB form is for small sizes above zero.
        QTest::newRow("done, several") << u"done"_qs << 3ll << 0ll << QString() << u"Saved 3 tracks · 0.0 MB"_qs;
        QTest::newRow("failed") << u"failed"_qs << 0ll << 0ll << QString() << u"Failed"_qs;
        QTest::newRow("failed, reason") << u"failed"_qs << 0ll << 0ll << u"Stream gone"_qs << u"Failed: Stream gone"_qs;
        QTest::newRow("canceled") << u"canceled"_qs << 0ll << 0ll << QString() << u"Canceled"_qs;
        // The same status as the row above, but with tracks kept: a count above zero turns
        // "Canceled" into "Stopped".
        QTest::newRow("stopped") << u"canceled"_qs << 2ll << 0ll << QString() << u"Stopped — kept 2 tracks"_qs;
        QTest::newRow("stopped, one") << u"canceled"_qs << 1ll << 0ll << QString() << u"Stopped — kept 1 track"_qs;
        // A status the client does not know gives no label, even with tracks present, so a new
        // server status shows nothing instead of a wrong text.
        QTest::newRow("unknown") << u"archived"_qs << 4ll << 0ll << QString() << QString();
    }
    void statusLabels()
    {
        QFETCH(QString, status);
        QFETCH(qint64, tracks);
        QFETCH(qint64, bytes);
        QFETCH(QString, reason);
        QFETCH(QString, label);
        ScheduledRecording s = schedule(status, 0, tracks, bytes);
        // An empty column leaves failReason unset, so the plain "failed" row tests an absent
        // reason and not an empty one.
        if (!reason.isEmpty())
            s.failReason = reason;
        QCOMPARE(scheduleStatusLabel(s), label);
    }

    // A part that is zero is left out: 15 has no hours, 60 has no minutes, and 90 splits into 1 h
    // and 30 min.
    void durations_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("15") << 15 << u"15 min"_qs;
        QTest::newRow("60") << 60 << u"1 h"_qs;
        QTest::newRow("90") << 90 << u"1 h 30 min"_qs;
        QTest::newRow("240") << 240 << u"4 h"_qs;
    }
    void durations()
    {
        QFETCH(int, minutes);
        QFETCH(QString, label);
        QCOMPARE(scheduleDurationLabel(minutes), label);
    }

    // Day labels count calendar days: across the night the clocks change, a day is 23 or 25 hours long,
    // and "Tomorrow" must still read "Tomorrow". Times read in local time.
    void whenLabelsAcrossDaylightSaving_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<Days>("days");
        QTest::addColumn<QString>("label");
        // Spring: Sunday 29 March 2026 has 23 hours in Berlin.
        QTest::newRow("spring, tomorrow") << local(2026, 3, 28, 18, 0) << local(2026, 3, 29, 9, 0) << Days{}
                                          << u"Tomorrow at 09:00"_qs;
        // From the 23-hour day to the next: 23 hours between the midnights, still one calendar day.
        QTest::newRow("spring, tomorrow after the short day") << local(2026, 3, 29, 10, 0) << local(2026, 3, 30, 8, 0)
                                                              << Days{} << u"Tomorrow at 08:00"_qs;
        // Both times are on 29 March although the clocks change between them, so the label depends
        // on the date and not on the offset.
        QTest::newRow("spring, today after the change") << local(2026, 3, 29, 1, 30) << local(2026, 3, 29, 23, 0)
                                                        << Days{} << u"Today at 23:00"_qs;
        // The start lies 20.5 hours back, less than a full day, but on the previous date, so it
        // reads "Yesterday".
        QTest::newRow("spring, yesterday") << local(2026, 3, 30, 0, 30) << local(2026, 3, 29, 4, 0) << Days{}
                                           << u"Yesterday at 04:00"_qs;
        // 23:30 on Saturday is 22:30 UTC and 00:15 on Monday is 22:15 UTC the day after: 23 hours
        // and 45 minutes apart, yet two dates on. Dividing elapsed time by 24 hours would say
        // "Today". The date reads month/day even under the German locale.
        QTest::newRow("spring, in two days") << local(2026, 3, 28, 23, 30) << local(2026, 3, 30, 0, 15) << Days{}
                                             << u"Mon 3/30 at 00:15"_qs;
        // Autumn: Sunday 25 October 2026 has 25 hours.
        QTest::newRow("autumn, tomorrow") << local(2026, 10, 24, 0, 10) << local(2026, 10, 25, 23, 50) << Days{}
                                          << u"Tomorrow at 23:50"_qs;
        QTest::newRow("autumn, yesterday") << local(2026, 10, 26, 23, 0) << local(2026, 10, 25, 0, 30) << Days{}
                                           << u"Yesterday at 00:30"_qs;
        // A start the server gave in UTC shows the local time of day.
        QTest::newRow("from utc") << local(2026, 3, 28, 18, 0)
                                  << QDateTime(QDate(2026, 3, 29), QTime(7, 30), Qt::UTC) << Days{}
                                  << u"Tomorrow at 09:30"_qs;
        // Repeat days take the place of the day: without them this start, two days ahead, would
        // read "Mon 3/30 at 06:00".
        QTest::newRow("series") << local(2026, 3, 28, 18, 0) << local(2026, 3, 30, 6, 0) << Days{1, 2, 3, 4, 5}
                                << u"Weekdays at 06:00"_qs;
    }
    // Asks twice for the same instant, the second time in UTC. 00:30 on 30 March in Berlin is
    // 22:30 UTC on the 29th, so taking the date before converting to local time would turn
    // "Yesterday" into "Today".
    void whenLabelsAcrossDaylightSaving()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, start);
        QFETCH(Days, days);
        QFETCH(QString, label);
        QCOMPARE(scheduleWhenLabel(start, days, now), label);
        // "Now" may come in UTC too (the clock's own form).
        QCOMPARE(scheduleWhenLabel(start, days, now.toUTC()), label);
    }

    // Whether the recording runs is decided before whether it repeats. Only a waiting series is
    // offered the choice between one occurrence and all of them.
    void cancelPrompts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("repeatDays");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mainLabel");
        QTest::addColumn<bool>("series");
        QTest::newRow("one-off") << u"pending"_qs << 0 << u"Cancel recording?"_qs
                                 << u"Remove the scheduled recording of Radio Eins?"_qs << u"Cancel recording"_qs << false;
        // The text uses the day label in lower case: mask 31 gives "weekdays".
        QTest::newRow("series") << u"pending"_qs << 31 << u"Cancel recording?"_qs
                                << u"Skip just this occurrence, or stop the whole weekdays schedule?"_qs
                                << u"Skip this one"_qs << true;
        // Mask 96 makes this a series, but it is capturing, so the prompt is about stopping the
        // capture and offersSeries stays false.
        QTest::newRow("running series") << u"capturing"_qs << 96 << u"Stop recording?"_qs
                                        << u"Stops the capture of Radio Eins now. Tracks already saved are kept."_qs
                                        << u"Stop"_qs << false;
        QTest::newRow("dispatched") << u"dispatched"_qs << 0 << u"Stop recording?"_qs
                                    << u"Stops the capture of Radio Eins now. Tracks already saved are kept."_qs
                                    << u"Stop"_qs << false;
    }
    void cancelPrompts()
    {
        QFETCH(QString, status);
        QFETCH(int, repeatDays);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, mainLabel);
        QFETCH(bool, series);
        const CancelPrompt p = cancelPromptFor(schedule(status, repeatDays));
        QCOMPARE(p.title, title);
        QCOMPARE(p.text, text);
        QCOMPARE(p.mainLabel, mainLabel);
        QCOMPARE(p.offersSeries, series);
    }

    // The editor opened at 23:30 proposes midnight of the next day, 60 minutes, no repeat; repeat days
    // hide the date and lift the past-start block.
    void editorProposals()
    {
        // The clock keeps UTC: 23:30 in Berlin on 28 March goes in as 22:30 UTC, and the editor
        // must turn it back before it proposes a start.
        auto clock = std::make_shared<ManualClock>(local(2026, 3, 28, 23, 30).toUTC());
        ScheduledRecordingsNotifier holder({{}, [] { return std::optional<QString>(); }, {}, clock});
        ScheduleEditorModel editor;
        // The editor reaches the clock through the holder, so the holder has to be set before
        // initialise() works out the proposal.
        editor.setSchedules(&holder);
        editor.initialise();
        // The proposal is the next full hour, here across midnight, so the date moves on with the
        // time.
        QCOMPARE(editor.startsAt(), local(2026, 3, 29, 0, 0));
        QCOMPARE(editor.dateLabel(), u"Sun 3/29/2026"_qs);
        QCOMPARE(editor.timeLabel(), u"00:00"_qs);
        QCOMPARE(editor.minutes(), 60);
        QVERIFY(editor.days().isEmpty());
        QVERIFY(editor.showDate());
        QCOMPARE(editor.title(), u"Schedule Recording"_qs);
        QCOMPARE(editor.saveLabel(), u"Schedule"_qs);
        QCOMPARE(editor.stationLabel(), u"Choose a station"_qs);
        QVERIFY(!editor.canSave()); // no station yet
        // The picker's range counts from the clock's date, 28 March, and not from the proposed
        // 29th: one day back gives 27 March, 60 days on gives 27 May.
        QCOMPARE(editor.firstDate(), QDate(2026, 3, 27));
        QCOMPARE(editor.lastDate(), QDate(2026, 5, 27));

        RadioStation station;
        station.stationUuid = u"u-1"_qs;
        station.name = u"FIP"_qs;
        editor.setStationVariant(QVariant::fromValue(station));
        QVERIFY(editor.canSave());
        // Back to a time already gone: blocked, unless the schedule repeats.
        editor.setTime(23, 0);
        // 23:00 on the 28th is half an hour before the clock's 23:30.
        editor.setDate(QDate(2026, 3, 28));
        QVERIFY(editor.isPast());
        QVERIFY(!editor.canSave());
        // With repeat days the date no longer says when recording happens, so it is hidden and a
        // past start does not block saving.
        editor.setDays(QVariantList{6, 7});
        QVERIFY(!editor.showDate());
        QVERIFY(!editor.isPast());
        QVERIFY(editor.canSave());
        QCOMPARE(editor.repeatText(), u"Weekends at 23:00, until you stop it."_qs);
        // Clearing the days brings the block back: the chosen date was kept while it was hidden.
        editor.setDays(QVariantList{});
        QVERIFY(editor.isPast());
        QCOMPARE(editor.repeatText(), u"Records once on the chosen day."_qs);
        // Time passing makes a future one-off a past one.
        editor.setDate(QDate(2026, 3, 29));
        editor.setTime(0, 0);
        QVERIFY(!editor.isPast());
        // The start is 00:00 and the clock goes from 23:30 to 00:01. No setter is called in
        // between, so isPast() must compare with the clock when it is asked.
        clock->advance(std::chrono::minutes(31));
        QVERIFY(editor.isPast());
    }

    // Edit mode starts from the schedule; a length the list does not offer shows as 60 but stays.
    void editorOfAPendingSchedule()
    {
        auto clock = std::make_shared<ManualClock>(local(2026, 3, 28, 12, 0).toUTC());
        ScheduledRecordingsNotifier holder({{}, [] { return std::optional<QString>(); }, {}, clock});
        // Mask 21 is 1 + 4 + 16, so Monday, Wednesday and Friday; 3000 seconds are 50 minutes;
        // 05:45 UTC is 07:45 in Berlin summer time.
        ScheduledRecording s = ScheduledRecording::fromJson(parse(
            R"({"id":"e1","stationuuid":"u9","stationName":"Jazz FM","startsAt":"2026-03-30T05:45:00.000Z",
                "durationS":3000,"repeatDays":21})"));
        ScheduleEditorModel editor;
        editor.setSchedules(&holder);
        // Given before initialise(), so that the editor starts from the record's values and not
        // from the next full hour.
        editor.setScheduleVariant(QVariant::fromValue(s));
        editor.initialise();
        QVERIFY(editor.editMode());
        QCOMPARE(editor.title(), u"Edit Scheduled Recording"_qs);
        QCOMPARE(editor.saveLabel(), u"Save Changes"_qs);
        QCOMPARE(editor.stationLabel(), u"Jazz FM"_qs);
        QVERIFY(!editor.canPickStation());
        QCOMPARE(editor.stationFavicon(), QString());
        QCOMPARE(editor.startsAt(), local(2026, 3, 30, 7, 45));
        QCOMPARE(editor.days(), (Days{1, 3, 5}));
        // minutes() holds the real length, while lengthIndex() merely points at the entry shown.
        // Taking the length from the index would turn 50 minutes into 60.
        QCOMPARE(editor.minutes(), 50);
        QCOMPARE(ScheduleEditorModel::kLengths[editor.lengthIndex()], 60);
        // A pick cannot change a schedule's station.
        RadioStation other;
        // The editor still accepts the call but ignores the station, matching canPickStation().
        other.stationUuid = u"u-2"_qs;
        other.name = u"Other"_qs;
        editor.setStationVariant(QVariant::fromValue(other));
        QCOMPARE(editor.stationLabel(), u"Jazz FM"_qs);
    }

    // A platform name with a slash is used as it is; otherwise the offset in seconds decides. The
    // sign in Etc/GMT names is reversed: 10 hours ahead of UTC is Etc/GMT-10, and 5 hours behind
    // is Etc/GMT+5. A "*" stands for a zone whose name is not fixed by the test.
    void timeZoneNames_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected"); // "*" + zone offset check
        QTest::newRow("iana name") << u"America/St_Johns"_qs << -12600 << u"America/St_Johns"_qs;
        QTest::newRow("no slash, utc") << u"GMT"_qs << 0 << u"UTC"_qs;
        QTest::newRow("empty, ahead") << QString() << 10 * 3600 << u"Etc/GMT-10"_qs;
        QTest::newRow("abbreviation, behind") << u"EST"_qs << -5 * 3600 << u"Etc/GMT+5"_qs;
        QTest::newRow("plus two") << u"CEST"_qs << 2 * 3600 << u"Etc/GMT-2"_qs;
        // 19800 seconds are 5.5 hours, which no Etc/GMT name can express because those have whole
        // hours.
        QTest::newRow("half hour ahead") << u"IST"_qs << 19800 << u"*"_qs;
        QTest::newRow("half hour behind") << u"NST"_qs << -12600 << u"*"_qs;
        QTest::newRow("three quarters") << QString() << 20700 << u"*"_qs;
    }
    void timeZoneNames()
    {
        QFETCH(QString, platform);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        // A fixed winter instant, since a zone's offset changes over the year: St. John's is 3.5
        // hours behind UTC in January but 2.5 in July.
        const QDateTime at(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
        const QString name = deviceTimeZoneFrom([platform] { return platform; }, offset, at);
        if (expected != u"*") {
            QCOMPARE(name, expected);
            return;
        }
        // A part-hour offset is never sent as "UTC": a real zone that has this offset now.
        QVERIFY2(name.contains(u'/') && !name.startsWith(u"Etc/"), qPrintable(name));
        // Checks the offset at the same instant the name was chosen for; another date could give a
        // different one.
        QCOMPARE(QTimeZone(name.toLatin1()).offsetFromUtc(at), offset);
    }

    void timeZoneLookupFailure()
    {
        // Has to exist before the call, because the line it looks for is logged during the lookup.
        LogCapture log;
        const QString name = deviceTimeZoneFrom([]() -> QString { throw std::runtime_error("no zone service"); },
                                                -3 * 3600, QDateTime::currentDateTimeUtc());
        // The exception does not reach the caller: the name falls back to the offset, and 3 hours
        // behind UTC is Etc/GMT+3.
        QCOMPARE(name, u"Etc/GMT+3"_qs);
        QVERIFY(log.lines().contains(u"deviceTimeZone: platform lookup failed: no zone service"_qs));
    }

    // This machine's own zone (TZ=Europe/Berlin) reaches the server by its IANA name.
    void platformZone() { QCOMPARE(QCoro::waitFor(deviceTimeZone()), u"Europe/Berlin"_qs); }
};

// Creates a QCoreApplication without a GUI; platformZone() waits on a coroutine and needs its
// event loop.
QTEST_GUILESS_MAIN(TestScheduleRules)
#include "tst_schedule_rules.moc"
