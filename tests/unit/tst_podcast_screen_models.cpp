// The rules of the podcast screens as tables: the rows around the catalogue (subscribed, chart with its
// categories, "Browse"; the directory results beside the catalogue matches), show and episode texts,
// the add-by-URL check, the import summary and the OPML file read, an episode's mark and progress bar,
// and the search field's pause before the search text follows it.
#include "core/Clock.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/PodcastScreenRules.h"
#include "providers/podcasts/PodcastsScreenModel.h"
#include "services/PodcastApi.h"

#include "StandinServer.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {
// Unless a feed is given, it is derived from the id. The same id in two lists therefore means the
// same feed, and different ids mean different feeds, which the tables rely on when a show is to be
// recognised in both lists.
Podcast show(const QString &id, const QString &feed = {})
{
    Podcast p;
    p.showId = id;
    p.title = u"Show "_qs + id;
    p.feedUrl = feed.isEmpty() ? u"http://127.0.0.1:9/feeds/"_qs + id + u".xml"_qs : feed;
    return p;
}

// Keeps the order of the ids, as the expected rows depend on it.
QList<Podcast> shows(const QStringList &ids)
{
    QList<Podcast> out;
    for (const QString &id : ids)
        out << show(id);
    return out;
}

// A category is made of its name alone.
QList<PodcastCategory> categories(const QStringList &names)
{
    QList<PodcastCategory> out;
    for (const QString &name : names)
        out << PodcastCategory{name};
    return out;
}

// One line per row: "header:Subscribed", "show:a", "directory:b", "chips:All,Arts*", "spinner", "text:…".
QStringList describe(const QList<PodcastListRow> &rows)
{
    // Flattening the rows to text lets a whole screen be compared at once, and a failing QCOMPARE
    // names the first line that differs.
    QStringList out;
    for (const PodcastListRow &row : rows) {
        // There is no default branch: a new kind of row would add no line here, so it needs its
        // own case before a table can see it.
        switch (row.kind) {
        case PodcastListRow::Kind::Header:
            out << u"header:"_qs + row.text;
            break;
        case PodcastListRow::Kind::Show:
            out << u"show:"_qs + row.show.showId;
            break;
        case PodcastListRow::Kind::Directory:
            // Shows from a directory print their id just like catalogue shows; the prefix is what
            // tells the two kinds apart.
            out << u"directory:"_qs + row.show.showId;
            break;
        case PodcastListRow::Kind::Chips: {
            QStringList chips;
            // The star marks the selected chip, so "All,Arts,Comedy*" means that Comedy is chosen.
            for (const CategoryChip &chip : row.chips)
                chips << chip.label + (chip.selected ? u"*"_qs : QString());
            out << u"chips:"_qs + chips.join(u',');
            break;
        }
        case PodcastListRow::Kind::Spinner:
            out << u"spinner"_qs;
            break;
        case PodcastListRow::Kind::Text:
            out << u"text:"_qs + row.text;
            break;
        }
    }
    return out;
}

// Keeps the offset written in the text, which the date rows of episodeSubtitle depend on. A text
// that does not parse gives an invalid date and time, not an error.
QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}
} // namespace

// Nearly all tests are tables over plain functions in podcastrules: inputs are built with the
// helpers above, the result is compared, and nothing is kept between rows. The last test is
// different and drives a screen model with its providers on a clock moved by hand.
class TestPodcastScreenModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultRows_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("subscribed");
        QTest::addColumn<QStringList>("trending");
        QTest::addColumn<bool>("trendingLoading");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("categoryNames");
        QTest::addColumn<QStringList>("rows");
        const QStringList none;
        // Show "a" is both subscribed and charting. It stays under Subscribed and is taken out of
        // the chart, which leaves "b".
        QTest::newRow("a subscribed show that charts is listed once")
            << true << QStringList{u"a"_qs} << QStringList{u"a"_qs, u"b"_qs} << false << QString() << none
            << QStringList{u"header:Subscribed"_qs, u"show:a"_qs, u"header:Top podcasts"_qs, u"directory:b"_qs,
                           u"header:Browse"_qs};
        // "Browse" sets the catalogue apart from what precedes it; with nothing before it the
        // heading is left out.
        QTest::newRow("nothing around the catalogue: no Browse") << true << none << none << false << QString() << none
                                                                 << QStringList();
        // The subscriptions are passed in but ignored, so nothing leads the catalogue and "Browse"
        // goes too.
        QTest::newRow("signed out, the subscriptions are not shown")
            << false << QStringList{u"a"_qs} << none << false << QString() << none << QStringList();
        // With the chart emptied by the subscriptions and no category chosen, its heading and
        // chips disappear, although there are categories.
        QTest::newRow("everything charting is subscribed")
            << true << QStringList{u"a"_qs} << QStringList{u"a"_qs} << false << QString() << QStringList{u"Arts"_qs}
            << QStringList{u"header:Subscribed"_qs, u"show:a"_qs, u"header:Browse"_qs};
        // A chosen category keeps heading and chips even when its chart is empty. Without the
        // chips there would be nothing left to tap to get out of that category again.
        QTest::newRow("a chosen category with nothing charting")
            << false << none << none << false << u"Comedy"_qs << QStringList{u"Arts"_qs, u"Comedy"_qs}
            << QStringList{u"header:Top podcasts"_qs, u"chips:All,Arts,Comedy*"_qs,
                           u"text:Nothing charting here right now"_qs, u"header:Browse"_qs};
        // While loading, the spinner stands where the chart will be, below the chips. No choice is
        // an empty string and selects "All".
        QTest::newRow("the chart loading")
            << false << none << none << true << QString() << QStringList{u"Arts"_qs}
            << QStringList{u"header:Top podcasts"_qs, u"chips:All*,Arts"_qs, u"spinner"_qs, u"header:Browse"_qs};
        // The chart keeps the order it was given in.
        QTest::newRow("no categories: no chip row")
            << false << none << QStringList{u"b"_qs, u"c"_qs} << false << QString() << none
            << QStringList{u"header:Top podcasts"_qs, u"directory:b"_qs, u"directory:c"_qs, u"header:Browse"_qs};
    }
    void defaultRows()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, subscribed);
        QFETCH(QStringList, trending);
        QFETCH(bool, trendingLoading);
        QFETCH(QString, chosen);
        QFETCH(QStringList, categoryNames);
        QFETCH(QStringList, rows);
        // The values go in by position. Subscriptions and chart have the same type, so swapping
        // them would compile and quietly test something else.
        DefaultViewInputs in{signedIn, shows(subscribed), shows(trending), trendingLoading, chosen,
                             categories(categoryNames)};
        QCOMPARE(describe(podcastrules::defaultLeadingRows(in)), rows);
    }

    // The chart drops a subscribed show by its feed, whatever its id.
    void subscribedFeedIsDroppedFromTheChart()
    {
        DefaultViewInputs in;
        in.signedIn = true;
        // "mine" and "index-7" share one feed address under different ids, so a comparison by id
        // would leave "index-7" in the chart. "other" has its derived feed and stays.
        in.subscriptions = {show(u"mine"_qs, u"http://127.0.0.1:9/one.xml"_qs)};
        in.trending = {show(u"index-7"_qs, u"http://127.0.0.1:9/one.xml"_qs), show(u"other"_qs)};
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(describe(podcastrules::defaultLeadingRows(in)),
                 (QStringList{u"header:Subscribed"_qs, u"show:mine"_qs, u"header:Top podcasts"_qs,
                              u"directory:other"_qs, u"header:Browse"_qs}));
    }

    void categoryTaps_data()
    {
        // An empty string stands for "All", both as the current choice and as the tapped chip.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<QString>("after");
        QTest::newRow("choose one") << QString() << u"Arts"_qs << u"Arts"_qs;
        // A tap on the selected chip works as a switch: "Arts" on "Arts" gives the empty choice,
        // the same as tapping "All".
        QTest::newRow("the chosen again clears it") << u"Arts"_qs << u"Arts"_qs << QString();
        QTest::newRow("another one") << u"Arts"_qs << u"News"_qs << u"News"_qs;
        QTest::newRow("All clears it") << u"Arts"_qs << QString() << QString();
        QTest::newRow("All while all") << QString() << QString() << QString();
    }
    void categoryTaps()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, tapped);
        QFETCH(QString, after);
        QCOMPARE(podcastrules::categoryAfterTap(chosen, tapped), after);
    }

    void directorySection_data()
    {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<QStringList>("rows");
        // "b" is left after "a", a catalogue match, is removed. The heading appears because
        // something remains.
        QTest::newRow("a result already in the catalogue is not repeated")
            << QStringList{u"a"_qs, u"b"_qs} << false << QStringList{u"a"_qs}
            << QStringList{u"header:Discover"_qs, u"directory:b"_qs};
        // The heading depends on what is left after the removal, not on the raw results: one
        // result, already matched, gives no rows at all.
        QTest::newRow("every result in the catalogue, done: nothing") << QStringList{u"a"_qs} << false
                                                                      << QStringList{u"a"_qs} << QStringList();
        // The spinner comes without a heading as long as there is nothing to show.
        QTest::newRow("still searching") << QStringList() << true << QStringList() << QStringList{u"spinner"_qs};
        // Once there are results they are listed, and a search still running adds no spinner to
        // them.
        QTest::newRow("results win over the spinner") << QStringList{u"b"_qs} << true << QStringList()
                                                      << QStringList{u"header:Discover"_qs, u"directory:b"_qs};
        QTest::newRow("no results") << QStringList() << false << QStringList{u"a"_qs} << QStringList();
    }
    void directorySection()
    {
        QFETCH(QStringList, results);
        QFETCH(bool, searching);
        QFETCH(QStringList, matches);
        QFETCH(QStringList, rows);
        // Results and matches have the same type, so their order matters: first what the directory
        // found, last what the catalogue already shows.
        QCOMPARE(describe(podcastrules::directorySection(shows(results), searching, shows(matches))), rows);
    }

    // Feed descriptions read as words: no tags, breaks where the markup had them, entities decoded, and
    // a "<" that is no tag kept.
    void plainDescriptions_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain stays") << u"Just words."_qs << u"Just words."_qs;
        QTest::newRow("bold and breaks") << u"<b>Weekly</b> news<br/>from the <i>garden</i>.<br>Enjoy!"_qs
                                         << u"Weekly news\nfrom the garden.\nEnjoy!"_qs;
        // The end of one paragraph, the newline in the source and the start of the next give
        // exactly one blank line between them, not several.
        QTest::newRow("paragraphs") << u"<p>One.</p>\n<p>Two &amp; three.</p>"_qs << u"One.\n\nTwo & three."_qs;
        // Each item gets a bullet and a line of its own, with no empty line before the first or
        // after the last.
        QTest::newRow("list") << u"<ul><li>a</li><li>b</li></ul>"_qs << u"\u2022 a\n\u2022 b"_qs;
        // "&lt;tag&gt;" must come out as "<tag>" and survive, so decoded text must not be searched
        // for tags again. Numbers work in decimal and hex: 8212 is U+2014, x263A is U+263A. A name
        // that is not decoded, here "&eacute;", stays as written.
        QTest::newRow("entities") << u"Caf&eacute;? &lt;tag&gt; &#8212; &#x263A; &quot;q&quot;&nbsp;&#39;s"_qs
                                  << u"Caf&eacute;? <tag> \u2014 \u263A \"q\" 's"_qs;
        // The "<" is followed by a blank and so opens no tag, even though a ">" comes later.
        // Cutting between the two would leave "1  2".
        QTest::newRow("a lone less-than") << u"1 < 2 and 3 > 2"_qs << u"1 < 2 and 3 > 2"_qs;
        // A script goes with its content, not just its tags, or "alert(1)" would end up in the
        // text.
        QTest::newRow("script and comment") << u"Hi<script>alert(1)</script><!-- x --> there"_qs << u"Hi there"_qs;
        // The link keeps its words and loses its address, the image leaves nothing, and the blank
        // between them is trimmed from the end.
        QTest::newRow("image and link") << u"<a href=\"https://x.test\">Site</a> <img src=\"https://x.test/a.png\">"_qs
                                        << u"Site"_qs;
        // 99999999 lies above the last Unicode code point, 0x10FFFF, so the reference stays as
        // written, and so does "&amp" without its semicolon. 0xD800 is half of a surrogate pair,
        // no character by itself, and leaves nothing in the result.
        QTest::newRow("broken entity") << u"&#99999999; &#xD800; &amp"_qs << u"&#99999999; &amp"_qs;
    }
    void plainDescriptions()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QCOMPARE(podcastrules::plainDescription(html), plain);
    }

    void showSubtitle_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("subtitle");
        // The bullet joins two parts and appears when both are present; the next rows show each
        // part alone without it.
        QTest::newRow("both") << u"Ada"_qs << qint64(6) << u"Ada \u2022 6 episodes"_qs;
        QTest::newRow("author only") << u"Ada"_qs << qint64(0) << u"Ada"_qs;
        // There is no singular form: a count of 1 still reads "1 episodes".
        QTest::newRow("count only") << QString() << qint64(1) << u"1 episodes"_qs;
        QTest::newRow("neither") << QString() << qint64(0) << QString();
        // A count below zero is treated like zero, as not known.
        QTest::newRow("a negative count") << QString() << qint64(-3) << QString();
    }
    void showSubtitle()
    {
        QFETCH(QString, author);
        QFETCH(qint64, count);
        QFETCH(QString, subtitle);
        // The title set by show() must not turn up in the subtitle.
        Podcast p = show(u"x"_qs);
        p.author = author;
        p.episodeCount = count;
        QCOMPARE(podcastrules::showSubtitle(p), subtitle);
    }

    void feedUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << u"https://example.com/feed.xml"_qs << true;
        QTest::newRow("http") << u"http://127.0.0.1:8080/feeds/a.xml"_qs << true;
        QTest::newRow("capitals") << u"HTTPS://EXAMPLE.COM/FEED.XML"_qs << true;
        QTest::newRow("mixed case") << u"Http://example.com/feed"_qs << true;
        QTest::newRow("ftp") << u"ftp://example.com/feed.xml"_qs << false;
        QTest::newRow("no scheme") << u"example.com/feed.xml"_qs << false;
        // A text that starts with "http" is not enough; the scheme has to end there.
        QTest::newRow("a scheme that only begins alike") << u"httpx://example.com"_qs << false;
        // Both slashes are required. A lenient URL parser might accept this text, so the row fixes
        // the stricter reading.
        QTest::newRow("one slash") << u"https:/example.com"_qs << false;
        QTest::newRow("feed scheme") << u"feed://example.com/rss"_qs << false;
    }
    void feedUrls()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        // No value means that the address is accepted; otherwise the value is the message for the
        // user.
        const std::optional<QString> problem = podcastrules::feedUrlProblem(text);
        QCOMPARE(!problem.has_value(), accepted);
        // Rejected rows share one message. The guard is needed because reading an empty optional
        // is undefined.
        if (problem)
            QCOMPARE(*problem, u"Enter a valid http(s) URL"_qs);
    }

    void importSummary_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none failed") << QByteArray(R"({"added":3,"failed":0})") << u"Imported 3 podcast(s)"_qs;
        QTest::newRow("some failed") << QByteArray(R"({"added":3,"failed":2})") << u"Imported 3 podcast(s), 2 failed"_qs;
        // A missing number counts as 0. "added" is still named in the summary, while a "failed" of
        // 0 drops its half of the sentence.
        QTest::newRow("added missing") << QByteArray(R"({"failed":1})") << u"Imported 0 podcast(s), 1 failed"_qs;
        // 1.5 is not rounded to 1 or 2 but counts as no number of failures; the text "2" and the
        // value -1 in the next rows end the same way.
        QTest::newRow("failed a fraction") << QByteArray(R"({"added":1,"failed":1.5})") << u"Imported 1 podcast(s)"_qs;
        QTest::newRow("failed as text") << QByteArray(R"({"added":1,"failed":"2"})") << u"Imported 1 podcast(s)"_qs;
        QTest::newRow("failed negative") << QByteArray(R"({"added":1,"failed":-1})") << u"Imported 1 podcast(s)"_qs;
        QTest::newRow("empty answer") << QByteArray("{}") << u"Imported 0 podcast(s)"_qs;
    }
    void importSummary()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, summary);
        QCOMPARE(podcastrules::importSummary(QJsonDocument::fromJson(answer).object()), summary);
    }

    void opmlFiles_data()
    {
        // The cap is a column so that its edge can be tested with files of a few bytes.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QVariant>("text"); // null: nothing to import
        QTest::addColumn<QString>("problem");
        QTest::newRow("read as UTF-8") << QByteArray("<opml>K\xC3\xB6ln</opml>") << qint64(64)
                                       << QVariant(u"<opml>K\u00F6ln</opml>"_qs) << QString();
        // Each of the two invalid bytes becomes one U+FFFD and the rest is kept, so a file with a
        // bad byte is still read.
        QTest::newRow("malformed bytes are replaced") << QByteArray("<a>\xFF\xFE</a>") << qint64(64)
                                                      << QVariant(u"<a>\uFFFD\uFFFD</a>"_qs) << QString();
        // An empty file gives neither text nor problem, and a caller must expect both to be
        // missing.
        QTest::newRow("empty: nothing, silently") << QByteArray() << qint64(64) << QVariant() << QString();
        // The cap is inclusive: 8 bytes pass with a cap of 8, and the 9 bytes of the next row do
        // not.
        QTest::newRow("at the cap") << QByteArray(8, 'x') << qint64(8) << QVariant(u"xxxxxxxx"_qs) << QString();
        QTest::newRow("over the cap") << QByteArray(9, 'x') << qint64(8) << QVariant()
                                      << u"That file is too large to import (over 8 bytes)"_qs;
        // One byte more than the real cap. The message writes this size as "4 MiB", whereas the
        // small cap above is written in bytes.
        QTest::newRow("over the app's cap")
            << QByteArray(podcastrules::kMaxOpmlFileBytes + 1, 'x') << podcastrules::kMaxOpmlFileBytes << QVariant()
            << u"That file is too large to import (over 4 MiB)"_qs;
    }
    void opmlFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, cap);
        QFETCH(QVariant, text);
        QFETCH(QString, problem);
        // The directory and the file in it are removed when this goes out of scope, also when a
        // check fails and returns early.
        QTemporaryDir dir;
        QFile file(dir.filePath(u"list.opml"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what is still buffered; the function below opens the file by name and
        // would otherwise miss it.
        file.close();
        const podcastrules::OpmlFile read = podcastrules::readOpmlFile(file.fileName(), cap);
        QCOMPARE(read.problem, problem);
        // Compares presence first, so that a missing text cannot pass for an empty one.
        QCOMPARE(read.text.has_value(), !text.isNull());
        if (read.text)
            QCOMPARE(*read.text, text.toString());
    }

    void missingOpmlFileIsReported()
    {
        // The cap is left to its default. A file that cannot be opened has its own message, unlike
        // the silent empty file.
        const podcastrules::OpmlFile read = podcastrules::readOpmlFile(u"/nonexistent/list.opml"_qs);
        QVERIFY(!read.text);
        QCOMPARE(read.problem, u"Could not read that file"_qs);
    }

    void episodeSubtitle_data()
    {
        QTest::addColumn<QDateTime>("published");
        QTest::addColumn<qint64>("seconds"); // 0: none
        QTest::addColumn<QString>("subtitle");
        // 45 * 60 is 2700 seconds, shown in minutes alone because it is less than an hour.
        QTest::newRow("date and minutes") << at("2024-03-07T10:00:00Z") << qint64(45 * 60) << u"2024-03-07 \u2022 45m"_qs;
        // 3900 seconds are one hour and 300 seconds; the 5 minutes are padded to two digits after
        // an hour.
        QTest::newRow("an hour and more") << at("2024-03-07T10:00:00Z") << qint64(3900) << u"2024-03-07 \u2022 1h 05m"_qs;
        // 22:30 at five hours behind UTC is 03:30 UTC on the next day, so the 8th is shown, not
        // the 7th as written.
        QTest::newRow("the UTC date of a zoned time")
            << at("2024-03-07T22:30:00-05:00") << qint64(0) << u"2024-03-08"_qs;
        // The opposite case: 01:30 at two hours ahead is 23:30 UTC on the day before.
        QTest::newRow("east of UTC, the day before") << at("2024-03-08T01:30:00+02:00") << qint64(0) << u"2024-03-07"_qs;
        // Without a zone the date is the one written, whatever the device's zone (this test runs east of UTC).
        QTest::newRow("no zone, just after midnight")
            << *PodcastEpisode::fromJson(QJsonObject{{u"published_at"_qs, u"2024-03-08T00:30:00"_qs}}).publishedAt
            << qint64(0) << u"2024-03-08"_qs;
        // The time goes through toJson and back, which must not add or shift a zone. At 23:30 a
        // conversion to a zone further east would move the date to the 9th, as half past midnight
        // would slip back to the 7th in the other direction.
        QTest::newRow("no zone, read back after writing")
            << *PodcastEpisode::fromJson(PodcastEpisode::fromJson(QJsonObject{{u"published_at"_qs, u"2024-03-08T23:30:00"_qs}})
                                             .toJson()
                                             .toQJsonObject())
                    .publishedAt
            << qint64(0) << u"2024-03-08"_qs;
        // Minutes are rounded down, so 59 seconds read "0m" and not "1m".
        QTest::newRow("duration only") << QDateTime() << qint64(59) << u"0m"_qs;
        QTest::newRow("neither") << QDateTime() << qint64(0) << QString();
    }
    void episodeSubtitle()
    {
        QFETCH(QDateTime, published);
        QFETCH(qint64, seconds);
        QFETCH(QString, subtitle);
        PodcastEpisode e;
        // The optional fields are left unset for "none", so the rows test a missing value rather
        // than an invalid date or a length of 0.
        if (published.isValid())
            e.publishedAt = published;
        if (seconds > 0)
            e.durationSeconds = seconds;
        QCOMPARE(podcastrules::episodeSubtitle(e), subtitle);
    }

    void progressBar_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration"); // 0: none
        QTest::addColumn<bool>("completed");
        QTest::addColumn<double>("fill"); // -1: no bar
        QTest::newRow("no progress") << false << qint64(0) << qint64(0) << false << -1.0;
        // The limit is exclusive: 1 of 100 is exactly 0.01 and gives no bar, 2 of 100 gives one
        // filled to 0.02.
        QTest::newRow("exactly 1 %") << true << qint64(1) << qint64(100) << false << -1.0;
        QTest::newRow("just above 1 %") << true << qint64(2) << qint64(100) << false << 0.02;
        QTest::newRow("half") << true << qint64(50) << qint64(100) << false << 0.5;
        QTest::newRow("completed") << true << qint64(50) << qint64(100) << true << -1.0;
        // 250 of 100 would be 2.5 and is limited to 1.
        QTest::newRow("past the end is full") << true << qint64(250) << qint64(100) << false << 1.0;
        QTest::newRow("a negative position") << true << qint64(-100) << qint64(100) << false << -1.0;
        // Without a duration there is nothing to divide by, so there is no bar whatever the
        // position.
        QTest::newRow("no duration") << true << qint64(50) << qint64(0) << false << -1.0;
    }
    void progressBar()
    {
        QFETCH(bool, known);
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, completed);
        QFETCH(double, fill);
        // Stays empty for the "no progress" row, which is a different input from progress at
        // position 0.
        std::optional<EpisodeProgress> progress;
        if (known) {
            progress.emplace();
            progress->positionSeconds = position;
            if (duration > 0)
                progress->durationSeconds = duration;
            progress->completed = completed;
        }
        const std::optional<double> bar = podcastrules::progressBarFraction(progress);
        QCOMPARE(bar.has_value(), fill >= 0);
        if (bar) {
            QCOMPARE(*bar, fill);
            // QCOMPARE allows a tiny difference between doubles, so a fill slightly above 1 could
            // pass it. This check holds the range exactly.
            QVERIFY(*bar >= 0 && *bar <= 1);
        }
    }

    void episodeMarks_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("mark");
        QTest::newRow("held") << true << false << u"held"_qs;
        // When both flags are set, "held" is the one shown.
        QTest::newRow("held wins over completed") << true << true << u"held"_qs;
        QTest::newRow("completed") << false << true << u"completed"_qs;
        QTest::newRow("neither") << false << false << u"play"_qs;
    }
    void episodeMarks()
    {
        QFETCH(bool, held);
        QFETCH(bool, completed);
        QFETCH(QString, mark);
        // The mark is compared by its name, so this line tests the choice and the naming together.
        QCOMPARE(podcastrules::markName(podcastrules::episodeMark(held, completed)), mark);
    }

    // Keys typed quickly set the search text once, 180 ms after the last, trimmed; leaving the search
    // clears the field and the text at once, also a key still waiting for its pause.
    void searchFollowsTheFieldAfterItsPause()
    {
        StandinServer server;
        QVERIFY(server.start());
        auto api = std::make_shared<PodcastApi>(server.baseUrl(), nullptr);
        // The providers get two functions, one handing out the client and one giving an empty
        // optional string.
        PodcastProviders providers({[api] { return api; }, [] { return std::optional<QString>(); }});
        auto clock = std::make_shared<ManualClock>();
        PodcastsScreenModel model;
        // With this clock the pause ends when the test advances it, not with real time, so the
        // result does not depend on how fast the machine is.
        model.setClock(clock);
        model.setPodcasts(&providers);
        QSignalSpy changes(&providers, &PodcastProviders::searchTextChanged);

        model.toggleSearch();
        QVERIFY(model.searching());
        // The keys come at 0, 100, 200 and 300 ms. Each arrives before the 180 ms of the previous
        // one are over and starts the pause anew, so nothing has been set by 400 ms.
        for (const QString &text : {u"s"_qs, u"si"_qs, u"sig "_qs, u" sign "_qs}) {
            model.searchChanged(text);
            clock->advance(100ms);
        }
        QCOMPARE(changes.count(), 0);
        // Now it is 480 ms, exactly 180 after the last key. The text is set once, and " sign " has
        // lost its blanks.
        clock->advance(80ms);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(providers.searchText(), u"sign"_qs);
        QCOMPARE(model.emptyText(), u"No matches"_qs);
        QCOMPARE(model.catalogHeader(), u"In catalog"_qs);

        // This key is still waiting when the search is closed. The 500 ms that follow are well
        // past its pause, so "signal" would appear in the providers if closing did not drop it.
        model.searchChanged(u"signal"_qs);
        model.toggleSearch();
        clock->advance(500ms);
        QVERIFY(!model.searching());
        QCOMPARE(model.searchText(), QString());
        QCOMPARE(providers.searchText(), QString());
        QCOMPARE(model.emptyText(), u"No podcasts yet \u2014 add one with +"_qs);
    }
};

// A QCoreApplication is enough, as the model is tested without a window. The .moc include has to
// follow, since the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestPodcastScreenModels)
#include "tst_podcast_screen_models.moc"
