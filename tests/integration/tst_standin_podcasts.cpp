// The stand-in's podcast routes over loopback with raw HTTP: catalogue and episode paging, the text
// query, the chart and the directory, subscriptions per account, adding feeds, the OPML import with bad
// and oversized documents, transcripts in each format with their content types, the demo media, and
// the refusal of calls without a token.
#include "models/Podcast.h"
#include "models/PodcastEpisode.h"

#include "StandinMedia.h"
#include "StandinPodcasts.h"
#include "StandinServer.h"

#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace wavorly::test;

namespace {

const QByteArray TokenA = "tok-alice";
const QByteArray TokenB = "tok-bob";

struct Answer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;

    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
};

// One request on its own connection; the answer read by its Content-Length.
Answer call(quint16 port, const QByteArray &method, const QByteArray &target, const QByteArray &token = {},
            const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty() || method == "POST")
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray in;
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (socket.waitForReadyRead(10000)) {
        in += socket.readAll();
        if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
            const QRegularExpression lengthHeader(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
            length = lengthHeader.match(QString::fromLatin1(in.left(headEnd))).captured(1).toLongLong();
        }
        if (headEnd >= 0 && in.size() >= headEnd + 4 + length)
            break;
    }
    if (headEnd < 0)
        return {};
    Answer a;
    const QList<QByteArray> lines = in.left(headEnd).split('\n');
    a.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("content-type:"))
            a.contentType = line.mid(13).trimmed();
    a.body = in.mid(headEnd + 4, length);
    return a;
}

QStringList ids(const QJsonArray &list, const char *key = "show_id")
{
    QStringList out;
    for (const QJsonValue &v : list)
        out << v.toObject().value(QLatin1String(key)).toString();
    return out;
}

QByteArray jsonBody(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QByteArray encoded(const QString &s) { return QUrl::toPercentEncoding(s); }

// Every time stamp of a transcript, in ms: clock stamps in cue and plain text, seconds in JSON.
QList<qint64> stampsOf(const QByteArray &body, bool json)
{
    QList<qint64> out;
    if (json) {
        for (const QJsonValue &s : QJsonDocument::fromJson(body).object().value(u"segments").toArray())
            for (const char *key : {"startTime", "endTime"})
                out << qRound64(s.toObject().value(QLatin1String(key)).toDouble() * 1000);
        return out;
    }
    static const QRegularExpression stamp(QStringLiteral("(?:(\\d+):)?(\\d{1,2}):(\\d{2})(?:[.,](\\d{3}))?"));
    for (auto it = stamp.globalMatch(QString::fromUtf8(body)); it.hasNext();) {
        const auto m = it.next();
        out << ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000 +
                   m.captured(4).toLongLong();
    }
    return out;
}

} // namespace

class TestStandinPodcasts : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandinServer> server;
    std::optional<StandinMedia> media;

    quint16 port() const { return server->port(); }
    QString feedOf(const QString &showId) const
    {
        return server->baseUrl() + QStringLiteral("/feeds/") + showId + QStringLiteral(".xml");
    }
    QStringList subscriptions(const QByteArray &token) const
    {
        return ids(call(port(), "GET", "/api/podcasts/subscriptions", token).array());
    }
    // "{base}" stands for the server's address, also where a row percent-encoded it.
    QString withBase(QString text) const
    {
        text.replace(QStringLiteral("%7Bbase%7D"), QString::fromLatin1(encoded(server->baseUrl())));
        return text.replace(QStringLiteral("{base}"), server->baseUrl());
    }

private Q_SLOTS:
    // Each test gets a fresh server, so what one adds or subscribes does not leak into the next.
    void init()
    {
        server = std::make_unique<StandinServer>();
        media = installMediaRoutes(*server);
        installPodcastRoutes(*server, media);
        QVERIFY(server->start());
    }
    void cleanup()
    {
        server.reset();
        media.reset();
    }

    void catalogueAndEpisodePages_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // ids, comma-separated: all of them, or "first..last (count)"

        QTest::newRow("shows, first two") << QByteArray("/api/podcasts/shows?limit=2&offset=0") << 200
                                          << u"loopback-hour,kitchen-table-science"_s;
        QTest::newRow("shows, a later page")
            << QByteArray("/api/podcasts/shows?limit=2&offset=3") << 200 << u"morskoi-dnevnik,quiet-mornings"_s;
        QTest::newRow("shows, past the end") << QByteArray("/api/podcasts/shows?limit=50&offset=5") << 200 << u""_s;
        QTest::newRow("query by title, any case")
            << QByteArray("/api/podcasts/shows?limit=50&offset=0&q=LOOPBACK") << 200 << u"loopback-hour"_s;
        QTest::newRow("query by author") << QByteArray("/api/podcasts/shows?limit=50&offset=0&q=marsh") << 200
                                         << u"kitchen-table-science"_s;
        QTest::newRow("query in Cyrillic") << QByteArray("/api/podcasts/shows?limit=50&offset=0&q=") +
                                                  encoded(QStringLiteral("МОРСКОЙ"))
                                           << 200 << u"morskoi-dnevnik"_s;
        QTest::newRow("query pages within the matches")
            << QByteArray("/api/podcasts/shows?limit=1&offset=1&q=e") << 200 << u"kitchen-table-science"_s;
        QTest::newRow("a directory show is not in the catalogue")
            << QByteArray("/api/podcasts/shows?limit=50&offset=0&q=Signal") << 200 << u""_s;
        QTest::newRow("negative limit") << QByteArray("/api/podcasts/shows?limit=-1&offset=0") << 400 << u""_s;
        QTest::newRow("offset not a number") << QByteArray("/api/podcasts/shows?limit=5&offset=x") << 400 << u""_s;

        QTest::newRow("episodes, first page of 50, newest first")
            << QByteArray("/api/podcasts/shows/loopback-hour/episodes?limit=50&offset=0") << 200
            << u"loopback-hour-e60..loopback-hour-e11 (50)"_s;
        QTest::newRow("episodes, the short last page")
            << QByteArray("/api/podcasts/shows/loopback-hour/episodes?limit=50&offset=50") << 200
            << u"loopback-hour-e10..loopback-hour-e1 (10)"_s;
        QTest::newRow("episodes of an unknown show")
            << QByteArray("/api/podcasts/shows/nope/episodes?limit=50&offset=0") << 404 << u""_s;
        QTest::newRow("episodes of a show only the directory knows")
            << QByteArray("/api/podcasts/shows/signal-and-noise/episodes?limit=50&offset=0") << 404 << u""_s;
        QTest::newRow("episodes, bad limit")
            << QByteArray("/api/podcasts/shows/loopback-hour/episodes?limit=many") << 400 << u""_s;
    }
    void catalogueAndEpisodePages()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QString, expected);
        const Answer a = call(port(), "GET", target);
        QCOMPARE(a.status, status);
        if (status != 200) {
            QVERIFY2(!a.object().value(u"error").toString().isEmpty(), a.body.constData());
            return;
        }
        const QStringList got = ids(a.array(), target.contains("/episodes") ? "episode_id" : "show_id");
        if (expected.contains(u"..")) {
            QCOMPARE(QStringLiteral("%1..%2 (%3)").arg(got.value(0), got.value(got.size() - 1)).arg(got.size()), expected);
        } else {
            QCOMPARE(got.join(u','), expected);
        }
    }

    void chartDirectoryAndPreview_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");

        QTest::newRow("trending, all categories, in chart order")
            << QByteArray("/api/podcasts/trending?limit=10") << 200
            << u"signal-and-noise,loopback-hour,kitchen-table-science,garden-notes,quiet-mornings,long-read-aloud,"
               "nachtschicht,morskoi-dnevnik"_s;
        QTest::newRow("trending, limited") << QByteArray("/api/podcasts/trending?limit=2") << 200
                                           << u"signal-and-noise,loopback-hour"_s;
        QTest::newRow("trending in a category named as the categories list names it")
            << QByteArray("/api/podcasts/trending?limit=10&cat=") + encoded(QStringLiteral("Health & Fitness")) << 200
            << u"quiet-mornings"_s;
        QTest::newRow("trending in one of several categories of a show")
            << QByteArray("/api/podcasts/trending?limit=10&cat=Technology") << 200 << u"signal-and-noise,loopback-hour"_s;
        QTest::newRow("trending in a category with nothing in it")
            << QByteArray("/api/podcasts/trending?limit=10&cat=Comedy") << 200 << u""_s;
        QTest::newRow("discover finds directory shows too")
            << QByteArray("/api/podcasts/discover?q=noise&limit=25") << 200 << u"signal-and-noise"_s;
        QTest::newRow("discover by category text") << QByteArray("/api/podcasts/discover?q=fiction&limit=25") << 200
                                                   << u"morskoi-dnevnik,long-read-aloud"_s;
        QTest::newRow("discover without a text") << QByteArray("/api/podcasts/discover?q=&limit=25") << 400 << u""_s;
        QTest::newRow("preview of a directory feed")
            << QByteArray("/api/podcasts/preview?feed_url=") + encoded(QStringLiteral("{base}/feeds/garden-notes.xml"))
            << 200 << u"garden-notes: garden-notes-e3,garden-notes-e2,garden-notes-e1"_s;
        QTest::newRow("preview of an unknown feed")
            << QByteArray("/api/podcasts/preview?feed_url=") + encoded(QStringLiteral("{base}/feeds/unknown.xml"))
            << 404 << u""_s;
        QTest::newRow("preview without a feed") << QByteArray("/api/podcasts/preview") << 400 << u""_s;
        QTest::newRow("one show") << QByteArray("/api/podcasts/shows/quiet-mornings") << 200 << u"quiet-mornings"_s;
    }
    void chartDirectoryAndPreview()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QString, expected);
        const Answer a = call(port(), "GET", withBase(QString::fromLatin1(target)).toLatin1());
        QCOMPARE(a.status, status);
        if (status != 200)
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(a.body);
        if (doc.isArray())
            QCOMPARE(ids(doc.array()).join(u','), expected);
        else if (doc.object().contains(u"episodes"))
            QCOMPARE(doc.object().value(u"show").toObject().value(u"show_id").toString() + QStringLiteral(": ") +
                         ids(doc.object().value(u"episodes").toArray(), "episode_id").join(u','),
                     expected);
        else
            QCOMPARE(doc.object().value(u"show_id").toString(), expected);
    }

    // Every answer goes through the app's own readers, which throw on a key of the wrong type.
    void answersReadByTheAppsModels()
    {
        QCOMPARE(call(port(), "PUT", "/api/podcasts/episodes/loopback-hour-e60/position", TokenA,
                      "{\"position_seconds\":5,\"completed\":true,\"client_updated_at\":\"2026-12-01T10:00:00.000Z\"}")
                     .status,
                 204);
        try {
            for (const QByteArray target : {QByteArray("/api/podcasts/shows?limit=50&offset=0"),
                                            QByteArray("/api/podcasts/trending?limit=10"),
                                            QByteArray("/api/podcasts/discover?q=a&limit=25")}) {
                const QJsonArray list = call(port(), "GET", target).array();
                QVERIFY2(!list.isEmpty(), target.constData());
                for (const QJsonValue &v : list) {
                    const wavorly::Podcast show = wavorly::Podcast::fromJson(v.toObject());
                    QVERIFY(!show.showId.isEmpty() && !show.feedUrl.isEmpty() && show.episodeCount > 0);
                    QVERIFY(show.lastPublishedAt.has_value());
                    QVERIFY(!show.categories.isEmpty());
                }
            }
            for (const QJsonValue &v : call(port(), "GET", "/api/podcasts/shows/loopback-hour/episodes?limit=60").array()) {
                const wavorly::PodcastEpisode e = wavorly::PodcastEpisode::fromJson(v.toObject());
                QVERIFY(e.durationSeconds && e.publishedAt && !e.transcripts.isEmpty() && !e.audioUrl.isEmpty());
            }
            const Answer preview = call(port(), "GET", "/api/podcasts/preview?feed_url=" +
                                                           encoded(feedOf(QString::fromLatin1(DemoPodcasts::directoryShowId))));
            QCOMPARE(wavorly::PodcastPreview::fromJson(preview.object()).episodes.size(), 4);
            for (const QJsonValue &v : call(port(), "GET", "/api/podcasts/categories").array())
                QVERIFY(!wavorly::PodcastCategory::fromJson(v.toObject()).name.isEmpty());
            const QJsonArray progress = call(port(), "GET", "/api/podcasts/shows/loopback-hour/progress", TokenA).array();
            QCOMPARE(progress.size(), 1);
            const wavorly::EpisodeProgress p = wavorly::EpisodeProgress::fromJson(progress.first().toObject());
            QCOMPARE(p.episodeId, u"loopback-hour-e60"_s);
            QVERIFY(p.completed);
            QCOMPARE(p.fraction(), std::optional<double>(5.0 / DemoPodcasts::episodeSeconds(60)));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    // The categories carry numeric ids beside their names, as the app's reader demands.
    void categoriesHaveNumericIds()
    {
        const QJsonArray list = call(port(), "GET", "/api/podcasts/categories").array();
        QVERIFY(!list.isEmpty());
        QStringList names;
        for (const QJsonValue &c : list) {
            QVERIFY(c.toObject().value(u"id").isDouble());
            names << c.toObject().value(u"name").toString();
        }
        QVERIFY(names.contains(u"Health & Fitness"));
        QVERIFY(names.contains(u"Comedy"));
    }

    void subscriptionsPerAccount()
    {
        const auto subscribe = [&](const QByteArray &token, const QString &id) {
            return call(port(), "POST", "/api/podcasts/subscriptions", token, jsonBody({{QStringLiteral("show_id"), id}})).status;
        };
        const auto unsubscribe = [&](const QByteArray &token, const QString &id) {
            return call(port(), "DELETE", "/api/podcasts/subscriptions/" + encoded(id), token).status;
        };
        QCOMPARE(subscriptions(TokenA), QStringList());
        QCOMPARE(subscribe(TokenA, QStringLiteral("quiet-mornings")), 204);
        QCOMPARE(subscribe(TokenA, QStringLiteral("loopback-hour")), 204);
        QCOMPARE(subscribe(TokenA, QStringLiteral("quiet-mornings")), 204); // again: still once
        QCOMPARE(subscriptions(TokenA), (QStringList{u"quiet-mornings"_s, u"loopback-hour"_s}));
        QCOMPARE(subscriptions(TokenB), QStringList());

        QCOMPARE(unsubscribe(TokenA, QStringLiteral("quiet-mornings")), 204);
        QCOMPARE(subscriptions(TokenA), QStringList{u"loopback-hour"_s});
        QCOMPARE(unsubscribe(TokenB, QStringLiteral("loopback-hour")), 204); // not B's: nothing changes for A
        QCOMPARE(subscriptions(TokenA), QStringList{u"loopback-hour"_s});

        QCOMPARE(subscribe(TokenA, QStringLiteral("no-such-show")), 404);
        QCOMPARE(subscribe(TokenA, QString::fromLatin1(DemoPodcasts::directoryShowId)), 404);
        QCOMPARE(unsubscribe(TokenA, QStringLiteral("no-such-show")), 404);
        QCOMPARE(call(port(), "POST", "/api/podcasts/subscriptions", TokenA, "{\"show_id\":7}").status, 400);
        QCOMPARE(call(port(), "POST", "/api/podcasts/subscriptions", TokenA, "not json").status, 400);
        QCOMPARE(subscriptions(TokenA), QStringList{u"loopback-hour"_s});
    }

    void addingAFeed_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QJsonValue>("source");
        QTest::addColumn<int>("status");

        QTest::newRow("a directory show, picked from the chart")
            << u"{base}/feeds/signal-and-noise.xml"_s << QJsonValue(QStringLiteral("index")) << 200;
        QTest::newRow("typed by the user, scheme in capitals")
            << u"HTTP://127.0.0.1:{port}/feeds/signal-and-noise.xml"_s << QJsonValue(QStringLiteral("user")) << 200;
        QTest::newRow("an unknown feed") << u"{base}/feeds/elsewhere.xml"_s << QJsonValue(QStringLiteral("user")) << 404;
        QTest::newRow("not http") << u"ftp://127.0.0.1/feeds/signal-and-noise.xml"_s << QJsonValue(QStringLiteral("user"))
                                  << 400;
        QTest::newRow("an unknown source") << u"{base}/feeds/signal-and-noise.xml"_s << QJsonValue(QStringLiteral("web"))
                                           << 400;
        QTest::newRow("no feed at all") << QString() << QJsonValue(QStringLiteral("user")) << 400;
    }
    void addingAFeed()
    {
        QFETCH(QString, feed);
        QFETCH(QJsonValue, source);
        QFETCH(int, status);
        QJsonObject body{{QStringLiteral("source"), source}};
        if (!feed.isEmpty())
            body.insert(QStringLiteral("feed_url"),
                        withBase(feed).replace(QStringLiteral("{port}"), QString::number(port())));
        const Answer a = call(port(), "POST", "/api/podcasts/feeds", TokenA, jsonBody(body));
        QCOMPARE(a.status, status);
        const QString id = QString::fromLatin1(DemoPodcasts::directoryShowId);
        const Answer inCatalogue = call(port(), "GET", "/api/podcasts/shows?limit=50&offset=0");
        if (status != 200) {
            QVERIFY(!a.object().value(u"error").toString().isEmpty());
            QCOMPARE(subscriptions(TokenA), QStringList());
            QVERIFY(!ids(inCatalogue.array()).contains(id));
            return;
        }
        // The answer is the show; it is now in the catalogue (at its end), with episodes, and followed.
        QCOMPARE(a.object().value(u"show_id").toString(), id);
        QCOMPARE(a.object().value(u"feed_url").toString(), feedOf(id));
        QCOMPARE(ids(inCatalogue.array()).value(DemoPodcasts::catalogueShows), id);
        QCOMPARE(call(port(), "GET", "/api/podcasts/shows/" + QByteArray(DemoPodcasts::directoryShowId) +
                                         "/episodes?limit=50&offset=0")
                     .array()
                     .size(),
                 a.object().value(u"episode_count").toInt());
        QCOMPARE(subscriptions(TokenA), QStringList{id});
        QCOMPARE(subscriptions(TokenB), QStringList());
    }

    void importingOpml_data()
    {
        QTest::addColumn<QString>("opml");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QStringList>("subscribed");

        const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">"
                                            "<head><title>Mine</title></head><body>");
        const QString tail = QStringLiteral("</body></opml>");
        const auto feed = [](const char *show) {
            return QStringLiteral("<outline type=\"rss\" text=\"%1\" xmlUrl=\"{base}/feeds/%1.xml\"/>")
                .arg(QLatin1String(show));
        };

        QTest::newRow("good, in a folder")
            << head + QStringLiteral("<outline text=\"Folder\">") + feed("garden-notes") + feed("quiet-mornings") +
                   QStringLiteral("</outline>") + tail
            << 200 << 2 << 0 << QStringList{u"garden-notes"_s, u"quiet-mornings"_s};
        QTest::newRow("partly bad: unknown, not http, empty, a repeat")
            << head + feed("garden-notes") + feed("nowhere") +
                   QStringLiteral("<outline text=\"x\" xmlUrl=\"ftp://127.0.0.1/a.xml\"/><outline text=\"y\" xmlUrl=\"\"/>") +
                   feed("garden-notes") + tail
            << 200 << 1 << 2 << QStringList{u"garden-notes"_s};
        QTest::newRow("lenient: no head, attribute case, entity in a title")
            << QStringLiteral("<opml><body><outline text=\"A &amp; B\" XMLURL=\"{base}/feeds/long-read-aloud.xml\"/>"
                              "<unknown/></body></opml>")
            << 200 << 1 << 0 << QStringList{u"long-read-aloud"_s};
        QTest::newRow("no feeds at all") << head + tail << 200 << 0 << 0 << QStringList();
        QTest::newRow("malformed after a good feed: nothing added")
            << head + feed("garden-notes") + QStringLiteral("<outline text=\"broken\"></body></opml>") << 400 << 0 << 0
            << QStringList();
        QTest::newRow("not XML") << QStringLiteral("just some text") << 400 << 0 << 0 << QStringList();
        QTest::newRow("empty") << QString() << 400 << 0 << 0 << QStringList();
        QTest::newRow("another XML document") << QStringLiteral("<rss><channel/></rss>") << 400 << 0 << 0 << QStringList();
        QTest::newRow("entities declared in a DTD")
            << QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                              "<opml><body><outline text=\"&b;\" xmlUrl=\"{base}/feeds/garden-notes.xml\"/></body></opml>")
            << 400 << 0 << 0 << QStringList();
        const QString padding(DemoPodcasts::maxOpmlBytes, u' ');
        QTest::newRow("larger than the cap") << head + feed("garden-notes") + padding + tail << 413 << 0 << 0
                                             << QStringList();
        QTest::newRow("just within the cap")
            << head + feed("garden-notes") + QString(DemoPodcasts::maxOpmlBytes - 400, u' ') + tail << 200 << 1 << 0
            << QStringList{u"garden-notes"_s};
    }
    void importingOpml()
    {
        QFETCH(QString, opml);
        QFETCH(int, status);
        QFETCH(int, added);
        QFETCH(int, failed);
        QFETCH(QStringList, subscribed);
        const Answer a =
            call(port(), "POST", "/api/podcasts/import-opml", TokenA, jsonBody({{QStringLiteral("opml"), withBase(opml)}}));
        QCOMPARE(a.status, status);
        if (status == 200) {
            QCOMPARE(a.object(), (QJsonObject{{QStringLiteral("added"), added}, {QStringLiteral("failed"), failed}}));
        } else {
            QVERIFY2(!a.object().value(u"error").toString().isEmpty(), a.body.constData());
        }
        QCOMPARE(subscriptions(TokenA), subscribed);
    }

    // A malformed document says where it broke, so whoever exported it can look.
    void malformedOpmlSaysWhere()
    {
        const QString opml = QStringLiteral("<opml>\n<body>\n<outline text=\"a\">\n</body></opml>");
        const Answer a =
            call(port(), "POST", "/api/podcasts/import-opml", TokenA, jsonBody({{QStringLiteral("opml"), opml}}));
        QCOMPARE(a.status, 400);
        const QString error = a.object().value(u"error").toString();
        QVERIFY2(error.startsWith(u"malformed OPML: ") && error.contains(u"line 4"), qPrintable(error));
        QCOMPARE(call(port(), "POST", "/api/podcasts/import-opml", TokenA, "{\"opml\":42}").status, 400);
    }

    void transcriptInEachFormat_data()
    {
        QTest::addColumn<int>("episode");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("speakerMark");

        QTest::newRow("JSON segments") << 5 << u"application/json"_s << QByteArray("application/json") << QByteArray("{")
                                       << QByteArray("\"speaker\": \"Mara\"");
        QTest::newRow("WebVTT with voice tags")
            << 1 << u"text/vtt"_s << QByteArray("text/vtt") << QByteArray("WEBVTT\n") << QByteArray("<v Mara>");
        QTest::newRow("SubRip with name prefixes")
            << 2 << u"application/x-subrip"_s << QByteArray("application/x-subrip") << QByteArray("1\r\n00:00:00,000 --> ")
            << QByteArray("\r\nMara: ");
        QTest::newRow("HTML") << 3 << u"text/html"_s << QByteArray("text/html") << QByteArray("<html>")
                              << QByteArray("<b>Mara:</b>");
        QTest::newRow("plain text with stamps")
            << 4 << u"text/plain"_s << QByteArray("text/plain") << QByteArray("[00:00] Mara: ") << QByteArray("Mara: ");
        QTest::newRow("HTML beside another format")
            << 4 << u"text/html"_s << QByteArray("text/html") << QByteArray("<html>") << QByteArray("<b>Mara:</b>");
    }
    void transcriptInEachFormat()
    {
        QFETCH(int, episode);
        QFETCH(QString, type);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, speakerMark);
        const QJsonArray page =
            call(port(), "GET", "/api/podcasts/shows/loopback-hour/episodes?limit=60&offset=0").array();
        const QJsonObject e = page.at(DemoPodcasts::longShowEpisodes - episode).toObject();
        QCOMPARE(e.value(u"episode_id").toString(), QStringLiteral("loopback-hour-e%1").arg(episode));
        QString url;
        for (const QJsonValue &ref : e.value(u"transcripts").toArray())
            if (ref.toObject().value(u"type").toString() == type)
                url = ref.toObject().value(u"url").toString();
        QVERIFY2(!url.isEmpty(), qPrintable(type));

        const Answer a = call(port(), "GET", "/api/podcasts/transcript?url=" + encoded(url));
        QCOMPARE(a.status, 200);
        QVERIFY2(a.contentType.startsWith(contentType), a.contentType.constData());
        QVERIFY2(a.body.startsWith(start), a.body.left(80).constData());
        QVERIFY(a.body.contains(speakerMark));
        // Every stamp lies within the audio, and the last line ends near its end.
        const QList<qint64> stamps = stampsOf(a.body, type.contains(u"json"));
        QVERIFY(stamps.size() >= 4);
        const qint64 length = qint64(e.value(u"duration_seconds").toInt()) * 1000;
        QCOMPARE(length, qint64(DemoPodcasts::episodeSeconds(episode)) * 1000);
        for (const qint64 ms : stamps)
            QVERIFY2(ms >= 0 && ms <= length, qPrintable(QString::number(ms)));
        QVERIFY(*std::max_element(stamps.begin(), stamps.end()) >= length - 6000);

        // The file itself answers the same text.
        const Answer file = call(port(), "GET", QUrl(url).path().toUtf8());
        QCOMPARE(file.status, 200);
        QCOMPARE(file.contentType, a.contentType);
        QCOMPARE(file.body, a.body);
    }

    void transcriptsTheStandinDoesNotHave_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::newRow("no url") << QString() << 400;
        QTest::newRow("another host") << u"http://localhost:{port}/media/podcasts/transcripts/loopback-hour-e1.vtt"_s << 404;
        QTest::newRow("another port") << u"http://127.0.0.1:9/media/podcasts/transcripts/loopback-hour-e1.vtt"_s << 404;
        QTest::newRow("a format that episode lacks") << u"{base}/media/podcasts/transcripts/loopback-hour-e1.srt"_s << 404;
        QTest::newRow("an episode past the show's last")
            << u"{base}/media/podcasts/transcripts/loopback-hour-e61.vtt"_s << 404;
        QTest::newRow("outside the transcripts") << u"{base}/media/podcasts/art/loopback-hour.png"_s << 404;
    }
    void transcriptsTheStandinDoesNotHave()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        const QByteArray target = url.isEmpty()
            ? QByteArray("/api/podcasts/transcript")
            : "/api/podcasts/transcript?url=" +
                  encoded(withBase(url).replace(QStringLiteral("{port}"), QString::number(port())));
        QCOMPARE(call(port(), "GET", target).status, status);
    }

    // What the episode rows point at plays and shows: the audio lasts what the episode says, the
    // artwork is a PNG the toolkit decodes, and both come from the stand-in itself.
    void episodeAudioAndArtwork()
    {
        const QJsonArray page = call(port(), "GET", "/api/podcasts/shows/nachtschicht/episodes?limit=50&offset=0").array();
        QCOMPARE(page.size(), 4);
        for (const QJsonValue &v : page) {
            const QJsonObject e = v.toObject();
            const QUrl audio(e.value(u"audio_url").toString());
            QCOMPARE(audio.host(), QStringLiteral("127.0.0.1"));
            QCOMPARE(audio.port(), int(port()));
            const Answer sound = call(port(), "GET", audio.path().toUtf8());
            QCOMPARE(sound.status, 200);
            QCOMPARE(sound.contentType, QByteArray("audio/wav"));
            QVERIFY(sound.body.startsWith("RIFF"));
            // 16-bit mono at 8 kHz after a 44-byte header.
            QCOMPARE((sound.body.size() - 44) / 16000, qsizetype(e.value(u"duration_seconds").toInt()));

            const QUrl art(e.value(u"image_url").toString());
            QCOMPARE(art.port(), int(port()));
            const Answer image = call(port(), "GET", art.path().toUtf8());
            QCOMPARE(image.status, 200);
            QCOMPARE(image.contentType, QByteArray("image/png"));
            QImage decoded;
            QVERIFY(decoded.loadFromData(image.body, "PNG"));
            QCOMPARE(decoded.size(), QSize(96, 96));
        }
        QCOMPARE(call(port(), "GET", "/media/podcasts/audio/nachtschicht-e5.wav").status, 404);
        QCOMPARE(call(port(), "GET", "/media/podcasts/art/unknown.png").status, 404);
    }

    void progressFromSavedPositions()
    {
        const QByteArray position = "/api/podcasts/episodes/quiet-mornings-e2/position";
        QCOMPARE(call(port(), "PUT", position, TokenA,
                      jsonBody({{QStringLiteral("position_seconds"), 12},
                                {QStringLiteral("duration_seconds"), 40},
                                {QStringLiteral("completed"), false},
                                {QStringLiteral("client_updated_at"), QStringLiteral("2026-12-01T10:00:00.000Z")}}))
                     .status,
                 204);
        const Answer a = call(port(), "GET", "/api/podcasts/shows/quiet-mornings/progress", TokenA);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.array(), (QJsonArray{QJsonObject{{QStringLiteral("episode_id"), QStringLiteral("quiet-mornings-e2")},
                                                    {QStringLiteral("position_seconds"), 12},
                                                    {QStringLiteral("duration_seconds"), 40},
                                                    {QStringLiteral("completed"), false}}}));
        QCOMPARE(call(port(), "GET", "/api/podcasts/shows/garden-notes/progress", TokenA).status, 404);
        QCOMPARE(call(port(), "GET", "/api/podcasts/shows/loopback-hour/progress", TokenA).array(), QJsonArray());
    }

    void signedInRoutesRefuseAnonymousCalls_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("subscriptions") << QByteArray("GET") << QByteArray("/api/podcasts/subscriptions") << QByteArray();
        QTest::newRow("subscribe") << QByteArray("POST") << QByteArray("/api/podcasts/subscriptions")
                                   << QByteArray("{\"show_id\":\"loopback-hour\"}");
        QTest::newRow("unsubscribe") << QByteArray("DELETE") << QByteArray("/api/podcasts/subscriptions/loopback-hour")
                                     << QByteArray();
        QTest::newRow("add a feed") << QByteArray("POST") << QByteArray("/api/podcasts/feeds")
                                    << QByteArray("{\"feed_url\":\"http://127.0.0.1/x.xml\",\"source\":\"user\"}");
        QTest::newRow("import OPML") << QByteArray("POST") << QByteArray("/api/podcasts/import-opml")
                                     << QByteArray("{\"opml\":\"<opml/>\"}");
        QTest::newRow("progress") << QByteArray("GET") << QByteArray("/api/podcasts/shows/loopback-hour/progress")
                                  << QByteArray();
        QTest::newRow("an empty session") << QByteArray("GET") << QByteArray("/api/podcasts/subscriptions?session=")
                                          << QByteArray();
    }
    void signedInRoutesRefuseAnonymousCalls()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const Answer a = call(port(), method, target, {}, body);
        QCOMPARE(a.status, 401);
        QCOMPARE(a.object().value(u"error").toString(), QStringLiteral("unauthorized"));
    }

    // The session query stands for the bearer token and names the same account.
    void aSessionNamesTheSameAccount()
    {
        QCOMPARE(call(port(), "POST", "/api/podcasts/subscriptions", TokenA, "{\"show_id\":\"garden-notes\"}").status, 404);
        QCOMPARE(call(port(), "POST", "/api/podcasts/subscriptions", TokenA, "{\"show_id\":\"nachtschicht\"}").status, 204);
        QCOMPARE(ids(call(port(), "GET", "/api/podcasts/subscriptions?session=" + TokenA).array()),
                 QStringList{u"nachtschicht"_s});
    }
};

QTEST_GUILESS_MAIN(TestStandinPodcasts)
#include "tst_standin_podcasts.moc"
