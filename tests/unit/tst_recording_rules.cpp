// The recordings list's rules as tables: the four orders and their ties, the filter, the detail line
// of a row and the pieces of a search snippet.
#include "models/ScheduledRecording.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "providers/recordings/RecordingRules.h"

#include <QtTest>

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

Recording rec(const QString &id, const QString &title, const QString &artist = {}, int day = 1)
{
    Recording r;
    r.id = id;
    r.trackTitle = title;
    r.artist = artist;
    r.startedAt = QDateTime(QDate(2026, 3, day), QTime(10, 0), Qt::UTC);
    return r;
}

QStringList ordered(RecordingSort sort, QList<Recording> list)
{
    std::stable_sort(list.begin(), list.end(), [sort](const Recording &a, const Recording &b) {
        return recordingBefore(sort, a, b);
    });
    QStringList out;
    for (const Recording &r : list)
        out << r.id;
    return out;
}

} // namespace

class TestRecordingRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orders_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("ids");
        const int newest = int(RecordingSort::newest), title = int(RecordingSort::title),
                  artist = int(RecordingSort::artist);
        QTest::newRow("newest first, ties by title") << newest << QStringList{u"c"_s, u"a"_s, u"b"_s, u"d"_s, u"e"_s};
        QTest::newRow("title without case") << title << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
        // No artist after all with one; the same artist in title order, then newest first.
        QTest::newRow("artist, empty last") << artist << QStringList{u"b"_s, u"d"_s, u"e"_s, u"a"_s, u"c"_s};
    }
    void orders()
    {
        QFETCH(int, sort);
        QFETCH(QStringList, ids);
        const QList<Recording> list{rec(u"a"_s, u"alpha"_s, {}, 5), rec(u"b"_s, u"Beta"_s, u"miles"_s, 5),
                                    rec(u"c"_s, u"charlie"_s, {}, 9), rec(u"d"_s, u"Delta"_s, u"Miles"_s, 2),
                                    rec(u"e"_s, u"delta"_s, u"MILES"_s, 1)};
        QCOMPARE(ordered(RecordingSort(sort), list), ids);
    }

    void sortNames()
    {
        for (RecordingSort sort : {RecordingSort::newest, RecordingSort::title, RecordingSort::artist, RecordingSort::album})
            QCOMPARE(recordingSortFromName(recordingSortName(sort)), std::optional(sort));
        QCOMPARE(recordingSortLabel(RecordingSort::album), u"Album"_s);
        QCOMPARE(recordingSortFromName(u"Newest"_s), std::nullopt);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("title, other case") << u"NIGHT"_s << true;
        QTest::newRow("tag with capitals") << u"field rec"_s << true;
        QTest::newRow("file name") << u".wav"_s << true;
        QTest::newRow("not trimmed") << u"drive "_s << false;
        QTest::newRow("notes are the server's") << u"gulls"_s << false;
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(bool, matches);
        Recording r = rec(u"x"_s, u"Night Drive"_s);
        r.tags = {u"Field Recording"_s};
        r.originalFilename = u"drive.wav"_s;
        r.description = u"gulls"_s;
        QCOMPARE(recordingMatches(r, filter), matches);
    }

    void detail_data()
    {
        QTest::addColumn<qint64>("lengthMs");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("copy"); // -1: none, else a DownloadStatus
        QTest::addColumn<QString>("text");
        QTest::newRow("75 min 3 s, 2.4 MB") << qint64((75 * 60 + 3) * 1000) << qint64(2'500'000) << -1
                                           << u"75m 3s · 2.4 MB · 2026-03-01 10:00"_s;
        QTest::newRow("no end, no size") << qint64(-1) << qint64(0) << -1 << u"2026-03-01 10:00"_s;
        // Too small for a tenth of a MB, yet not nothing.
        QTest::newRow("30 000 bytes") << qint64(-1) << qint64(30'000) << -1 << u"29 KB · 2026-03-01 10:00"_s;
        QTest::newRow("the last that reads KB") << qint64(-1) << qint64(52'428) << -1 << u"51 KB · 2026-03-01 10:00"_s;
        QTest::newRow("the first that reads 0.1 MB") << qint64(-1) << qint64(52'429) << -1
                                                    << u"0.1 MB · 2026-03-01 10:00"_s;
        QTest::newRow("700 bytes") << qint64(-1) << qint64(700) << -1 << u"700 B · 2026-03-01 10:00"_s;
        QTest::newRow("copy failed") << qint64(-1) << qint64(0) << int(DownloadStatus::Failed)
                                     << u"Offline copy failed · 2026-03-01 10:00"_s;
        QTest::newRow("copy queued") << qint64(-1) << qint64(0) << int(DownloadStatus::Queued)
                                     << u"Downloading… · 2026-03-01 10:00"_s;
        QTest::newRow("copy at 42 %") << qint64(-1) << qint64(0) << int(DownloadStatus::Downloading)
                                      << u"Downloading 42% · 2026-03-01 10:00"_s;
        QTest::newRow("copy done says nothing") << qint64(-1) << qint64(0) << int(DownloadStatus::Downloaded)
                                                << u"2026-03-01 10:00"_s;
    }
    // The test runs in Europe/Berlin: the start of 10:00 UTC still reads 10:00, in the same digits
    // whatever the locale.
    void detail()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QFETCH(qint64, lengthMs);
        QFETCH(qint64, bytes);
        QFETCH(int, copy);
        QFETCH(QString, text);
        Recording r = rec(u"x"_s, u"t"_s);
        if (lengthMs >= 0)
            r.endedAt = r.startedAt.addMSecs(lengthMs);
        r.fileSize = bytes;
        std::optional<RecordingDownload> download;
        if (copy >= 0) {
            download.emplace();
            download->status = DownloadStatus(copy);
            download->progress = 0.42;
        }
        QCOMPARE(recordingDetailText(r, download), text);
    }

    // The start as the server's text gives it: an offset or "Z" reads in UTC, a time without one as
    // written; nothing is moved to the local clock.
    void detailStart_data()
    {
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC, late in the day") << u"2026-03-01T23:30:00Z"_s << u"2026-03-01 23:30"_s;
        QTest::newRow("an offset, the day before in UTC") << u"2026-03-02T00:30:00+02:00"_s << u"2026-03-01 22:30"_s;
        QTest::newRow("summer, milliseconds") << u"2026-07-01T04:05:06.789Z"_s << u"2026-07-01 04:05"_s;
        QTest::newRow("no offset") << u"2026-03-01T23:30:00"_s << u"2026-03-01 23:30"_s;
    }
    void detailStart()
    {
        QFETCH(QString, startedAt);
        QFETCH(QString, shown);
        const Recording r = Recording::fromJson(
            QJsonObject{{u"id"_s, u"r"_s}, {u"startedAt"_s, startedAt}, {u"source"_s, u"stream"_s}});
        QCOMPARE(recordingDetailText(r, std::nullopt), shown);
    }

    void snippets_data()
    {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("pieces");
        QTest::newRow("one bold part") << u"the **sour**dough"_s << u"the |[sour]|dough"_s;
        QTest::newRow("starts bold") << u"**Jazz** at night"_s << u"[Jazz]| at night"_s;
        QTest::newRow("plain") << u"nothing marked"_s << u"nothing marked"_s;
        QTest::newRow("empty pieces dropped") << u"****a"_s << u"a"_s;
    }
    void snippets()
    {
        QFETCH(QString, snippet);
        QFETCH(QString, pieces);
        QStringList shown;
        for (const QVariant &piece : snippetPieces(snippet)) {
            const QVariantMap p = piece.toMap();
            const QString text = p.value(u"text"_s).toString();
            shown << (p.value(u"bold"_s).toBool() ? u'[' + text + u']' : text);
        }
        QCOMPARE(shown.join(u'|'), pieces);
    }

    void scheduleStrip_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("daysAhead");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList{} << 0 << QString();
        QTest::newRow("today") << QStringList{u"pending"_s, u"pending"_s} << 0 << u"2 scheduled · next: Radio A at 21:30"_s;
        QTest::newRow("next month, same day") << QStringList{u"pending"_s} << 31 << u"1 scheduled · next: Radio A 4/1 21:30"_s;
        QTest::newRow("running ones") << QStringList{u"capturing"_s, u"pending"_s, u"dispatched"_s} << 0
                                      << u"Recording Radio A, Radio C now"_s;
    }
    // Times in the locale's short form: the test runs with a 24-hour locale.
    void scheduleStrip()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, daysAhead);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime now(QDate(2026, 3, 1), QTime(9, 0));
        QList<ScheduledRecording> live;
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            ScheduledRecording s;
            s.id = QString::number(i);
            s.stationName = u"Radio "_s + QChar(char16_t(u'A' + i));
            s.status = statuses[i];
            s.startsAt = QDateTime(QDate(2026, 3, 1).addDays(daysAhead), QTime(21, 30)).addSecs(i * 60);
            live << s;
        }
        QCOMPARE(scheduleStripText(live, now), text);
    }

    void counts()
    {
        QCOMPARE(recordingCountText(1), u"1 recording"_s);
        QCOMPARE(recordingCountText(0), u"0 recordings"_s);
        QCOMPARE(recordingCountText(12), u"12 recordings"_s);
    }
};

QTEST_GUILESS_MAIN(TestRecordingRules)
#include "tst_recording_rules.moc"
