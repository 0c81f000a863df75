// The shared media records: strict reading, ordered writing, round trips and derived values.
#include "models/Podcast.h"
#include "models/PodcastEpisode.h"
#include "models/RadioStation.h"
#include "models/Recording.h"

#include <QMetaProperty>
#include <QtTest>

using namespace wavorly;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

// Fixtures use single quotes (none holds a real one): moc mis-lexes some raw string literals.
QByteArray js(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QJsonObject object(const QByteArray &text)
{
    return json::parseObject(text);
}

// Reads the object as the named record and throws whatever fromJson throws.
void readAs(const QString &record, const QJsonObject &o)
{
    if (record == u"station")
        RadioStation::fromJson(o);
    else if (record == u"podcast")
        Podcast::fromJson(o);
    else if (record == u"episode")
        PodcastEpisode::fromJson(o);
    else if (record == u"transcript")
        TranscriptRef::fromJson(o);
    else if (record == u"progress")
        EpisodeProgress::fromJson(o);
    else if (record == u"category")
        PodcastCategory::fromJson(o);
    else if (record == u"preview")
        PodcastPreview::fromJson(o);
    else if (record == u"recording")
        Recording::fromJson(o);
    else if (record == u"hit")
        RecordingSearchHit::fromJson(o);
    else
        qFatal("unknown record %s", qPrintable(record));
}

// Reads the object as the named record and writes it back.
QByteArray rewrite(const QString &record, const QByteArray &input)
{
    const QJsonObject o = object(input);
    if (record == u"station") return RadioStation::fromJson(o).toJson().toJson();
    if (record == u"podcast") return Podcast::fromJson(o).toJson().toJson();
    if (record == u"episode") return PodcastEpisode::fromJson(o).toJson().toJson();
    if (record == u"transcript") return TranscriptRef::fromJson(o).toJson().toJson();
    if (record == u"recording") return Recording::fromJson(o).toJson().toJson();
    qFatal("no writer for %s", qPrintable(record));
}

QVariant gadgetProperty(const auto &gadget, const char *name)
{
    const QMetaObject &meta = std::remove_cvref_t<decltype(gadget)>::staticMetaObject;
    const int index = meta.indexOfProperty(name);
    if (index < 0) return QStringLiteral("<no property %1>").arg(QString::fromLatin1(name));
    return meta.property(index).readOnGadget(&gadget);
}

RadioStation stationAt(const QString &city, const QString &region, const QString &country)
{
    RadioStation s;
    s.city = city;
    s.region = region;
    s.country = country;
    return s;
}

} // namespace

class TestMediaModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wrongTypeFailsNamingTheKey_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");

        QTest::newRow("station text as number") << u"station"_s << js("{'name':5}") << u"name"_s;
        QTest::newRow("station text as array") << u"station"_s << js("{'tags':['a']}") << u"tags"_s;
        QTest::newRow("station bitrate real") << u"station"_s << js("{'bitrate':128.0}") << u"bitrate"_s;
        QTest::newRow("station bitrate exponent") << u"station"_s << js("{'bitrate':1e2}") << u"bitrate"_s;
        QTest::newRow("station bitrate text") << u"station"_s << js("{'bitrate':'128'}") << u"bitrate"_s;
        QTest::newRow("station version bool") << u"station"_s << js("{'version':true}") << u"version"_s;
        QTest::newRow("podcast count text")
            << u"podcast"_s << js("{'episode_count':'3'}") << u"episode_count"_s;
        QTest::newRow("podcast lenient date not text")
            << u"podcast"_s << js("{'last_published_at':20240101}") << u"last_published_at"_s;
        QTest::newRow("episode duration text")
            << u"episode"_s << js("{'duration_seconds':'60'}") << u"duration_seconds"_s;
        QTest::newRow("episode transcripts object")
            << u"episode"_s << js("{'transcripts':{'url':'u'}}") << u"transcripts"_s;
        QTest::newRow("episode transcript url number")
            << u"episode"_s << js("{'transcripts':[{'url':7}]}") << u"url"_s;
        QTest::newRow("progress position text")
            << u"progress"_s << js("{'position_seconds':'10'}") << u"position_seconds"_s;
        QTest::newRow("category id text") << u"category"_s << js("{'id':'7','name':'News'}") << u"id"_s;
        QTest::newRow("preview show missing") << u"preview"_s << js("{'episodes':[]}") << u"show"_s;
        QTest::newRow("preview show array") << u"preview"_s << js("{'show':[]}") << u"show"_s;
        QTest::newRow("preview episodes object")
            << u"preview"_s << js("{'show':{},'episodes':{}}") << u"episodes"_s;
        QTest::newRow("preview episode entry text")
            << u"preview"_s << js("{'show':{},'episodes':[{},'x']}") << u"episodes"_s;
        QTest::newRow("preview nested show field")
            << u"preview"_s << js("{'show':{'title':1}}") << u"title"_s;
        const QByteArray started = js("'startedAt':'2024-05-01T12:00:00Z'");
        QTest::newRow("recording id missing") << u"recording"_s << "{" + started + "}" << u"id"_s;
        QTest::newRow("recording id null") << u"recording"_s << js("{'id':null,") + started + "}" << u"id"_s;
        QTest::newRow("recording started missing") << u"recording"_s << js("{'id':'r'}") << u"startedAt"_s;
        QTest::newRow("recording started garbage")
            << u"recording"_s << js("{'id':'r','startedAt':'yesterday'}") << u"startedAt"_s;
        QTest::newRow("recording ended garbage")
            << u"recording"_s << js("{'id':'r','endedAt':'2024-13-01T00:00:00Z',") + started + "}"
            << u"endedAt"_s;
        QTest::newRow("recording tag not text")
            << u"recording"_s << js("{'id':'r','tags':['live',3],") + started + "}" << u"tags"_s;
        QTest::newRow("recording tags text")
            << u"recording"_s << js("{'id':'r','tags':'live',") + started + "}" << u"tags"_s;
        QTest::newRow("recording size real")
            << u"recording"_s << js("{'id':'r','fileSize':10.0,") + started + "}" << u"fileSize"_s;
        QTest::newRow("recording source number")
            << u"recording"_s << js("{'id':'r','source':1,") + started + "}" << u"source"_s;
        QTest::newRow("hit id missing") << u"hit"_s << js("{'snippet':'s'}") << u"id"_s;
        QTest::newRow("hit matchedIn number") << u"hit"_s << js("{'id':'h','matchedIn':3}") << u"matchedIn"_s;
    }
    void wrongTypeFailsNamingTheKey()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        try {
            readAs(record, object(json));
            QFAIL("parsed");
        } catch (const json::JsonError &e) {
            QVERIFY2(e.message().contains(u'"' + key + u'"'), qPrintable(e.message()));
        }
    }

    void numbersAndIntegers_data()
    {
        QTest::addColumn<QString>("field"); // an integer field, then a number field
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("expected");

        QTest::newRow("integer 128") << u"bitrate"_s << QByteArray("128") << true << qint64(128);
        QTest::newRow("integer negative") << u"bitrate"_s << QByteArray("-1") << true << qint64(-1);
        QTest::newRow("integer real 128.0") << u"bitrate"_s << QByteArray("128.0") << false << qint64(0);
        QTest::newRow("integer real 0.0") << u"bitrate"_s << QByteArray("0.0") << false << qint64(0);
        QTest::newRow("integer real 12.5") << u"bitrate"_s << QByteArray("12.5") << false << qint64(0);
        QTest::newRow("integer null") << u"bitrate"_s << QByteArray("null") << true << qint64(0);
        QTest::newRow("number 12.7") << u"episode_count"_s << QByteArray("12.7") << true << qint64(12);
        QTest::newRow("number -3.9") << u"episode_count"_s << QByteArray("-3.9") << true << qint64(-3);
        QTest::newRow("number 12.0") << u"episode_count"_s << QByteArray("12.0") << true << qint64(12);
        QTest::newRow("number -0.0") << u"episode_count"_s << QByteArray("-0.0") << true << qint64(0);
        QTest::newRow("number 2.5e2") << u"episode_count"_s << QByteArray("2.5e2") << true << qint64(250);
        QTest::newRow("number big integer")
            << u"episode_count"_s << QByteArray("9007199254740993") << true << qint64(9007199254740993);
        QTest::newRow("number null") << u"episode_count"_s << QByteArray("null") << true << qint64(0);
    }
    void numbersAndIntegers()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, literal);
        QFETCH(bool, accepted);
        QFETCH(qint64, expected);
        const QJsonObject o = object(js("{'") + field.toUtf8() + js("':") + literal + "}");
        try {
            const qint64 got =
                field == u"bitrate" ? RadioStation::fromJson(o).bitrate : Podcast::fromJson(o).episodeCount;
            QVERIFY2(accepted, "parsed");
            QCOMPARE(got, expected);
        } catch (const json::JsonError &e) {
            QVERIFY2(!accepted, qPrintable(e.message()));
        }
    }

    void dateTimes_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<QDateTime>("expected"); // invalid: absent (lenient) or a failure (strict)

        const QDateTime utc(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
        QTest::newRow("utc") << js("'2024-03-01T08:00:00Z'") << utc;
        QTest::newRow("offset becomes utc") << js("'2024-03-01T10:00:00+02:00'") << utc;
        QTest::newRow("milliseconds") << js("'2024-03-01T08:00:00.250Z'") << utc.addMSecs(250);
        QTest::newRow("not a date") << js("'last week'") << QDateTime();
        QTest::newRow("month 13") << js("'2024-13-01T08:00:00Z'") << QDateTime();
        QTest::newRow("empty text") << js("''") << QDateTime();
        // Such a time would be written back as an empty text.
        QTest::newRow("offset beyond year 9999") << js("'9999-12-31T23:00:00-05:00'") << QDateTime();
    }
    void dateTimes()
    {
        QFETCH(QByteArray, literal);
        QFETCH(QDateTime, expected);

        const Podcast show = Podcast::fromJson(object(js("{'last_published_at':") + literal + "}"));
        QCOMPARE(show.lastPublishedAt.has_value(), expected.isValid());
        if (expected.isValid()) QCOMPARE(*show.lastPublishedAt, expected);

        const QJsonObject recording =
            object(js("{'id':'r','startedAt':'2024-01-01T00:00:00Z','endedAt':") + literal + "}");
        if (expected.isValid()) {
            QCOMPARE(Recording::fromJson(recording).endedAt, std::optional(expected));
        } else {
            QVERIFY_THROWS_EXCEPTION(json::JsonError, Recording::fromJson(recording));
        }
    }

    void writesKeysInOrder_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("station without place or version")
            << u"station"_s
            << js("{'stationuuid':'s1','name':'Radio Eins','url':'http://a.example/live','city':'',"
                  "'region':null,'bitrate':128,'unknown':[1]}")
            << js("{'stationuuid':'s1','name':'Radio Eins','url':'http://a.example/live',"
                  "'url_resolved':'','favicon':'','homepage':'','country':'','countrycode':'',"
                  "'tags':'','codec':'','bitrate':128,'description':''}");
        QTest::newRow("station with every field")
            << u"station"_s
            << js("{'version':'7','description':'Öffentlich\\nlive / \\u00e9','bitrate':320,'codec':'AAC',"
                  "'tags':'news,talk','iso_3166_2':'AT-9','region':'Wien','city':'Wien',"
                  "'countrycode':'AT','country':'Österreich','homepage':'oe1.orf.at',"
                  "'favicon':'https://f.example/i.png','url_resolved':'https://r.example/o1',"
                  "'url':'http://u.example/o1','name':'Ö1','stationuuid':'s2'}")
            << js("{'stationuuid':'s2','name':'Ö1','url':'http://u.example/o1',"
                  "'url_resolved':'https://r.example/o1','favicon':'https://f.example/i.png',"
                  "'homepage':'oe1.orf.at','country':'Österreich','countrycode':'AT','city':'Wien',"
                  "'region':'Wien','iso_3166_2':'AT-9','tags':'news,talk','codec':'AAC','bitrate':320,"
                  "'description':'Öffentlich\\nlive / é','version':'7'}");
        QTest::newRow("podcast without date")
            << u"podcast"_s << js("{'show_id':'p1','episode_count':12.7,'last_published_at':'soon'}")
            << js("{'show_id':'p1','feed_url':'','title':'','author':'','description':'','image_url':'',"
                  "'homepage':'','categories':'','episode_count':12,'last_published_at':null}");
        QTest::newRow("podcast with date")
            << u"podcast"_s
            << js("{'title':'Tech','categories':'Technology, "
                  "News','last_published_at':'2024-03-01T10:00:00+02:00'}")
            << js("{'show_id':'','feed_url':'','title':'Tech','author':'','description':'','image_url':'',"
                  "'homepage':'','categories':'Technology, News','episode_count':0,"
                  "'last_published_at':'2024-03-01T08:00:00.000Z'}");
        QTest::newRow("episode bare")
            << u"episode"_s << QByteArray("{}")
            << js("{'episode_id':'','show_id':'','title':'','audio_url':'','description':'',"
                  "'duration_seconds':null,'image_url':'','published_at':null}");
        QTest::newRow("episode with transcripts")
            << u"episode"_s
            << js("{'episode_id':'e1','show_id':'p1','title':'One','description':'d','audio_url':'https://a/"
                  "1.mp3',"
                  "'duration_seconds':1800.9,'image_url':'i','published_at':'2024-02-02T02:02:02.5Z',"
                  "'transcripts':[{'url':'https://t/1.vtt','type':'text/vtt','language':'en'},{'url':'https:/"
                  "/t/1.srt'}]}")
            << js("{'episode_id':'e1','show_id':'p1','title':'One','audio_url':'https://a/"
                  "1.mp3','description':'d',"
                  "'duration_seconds':1800,'image_url':'i','transcripts':[{'url':'https://t/1.vtt',"
                  "'type':'text/vtt','language':'en'},{'url':'https://t/1.srt'}],"
                  "'published_at':'2024-02-02T02:02:02.500Z'}");
        QTest::newRow("transcript language only")
            << u"transcript"_s << js("{'url':'u','language':'de'}") << js("{'url':'u','language':'de'}");
        QTest::newRow("recording running")
            << u"recording"_s
            << js("{'id':'r1','startedAt':'2024-05-01T12:00:00Z','artist':'','filePath':null,'source':'radio'"
                  "}")
            << js("{'id':'r1','stationName':'','stationuuid':'','trackTitle':'','description':'','tags':[],"
                  "'codec':'','bitrate':0,'startedAt':'2024-05-01T12:00:00.000Z','fileSize':0,'source':'"
                  "stream'}");
        QTest::newRow("recording with every field")
            << u"recording"_s
            << js("{'folderId':'f9','originalFilename':'take 1.m4a','source':'upload','fileSize':1048576,"
                  "'endedAt':'2024-05-01T13:30:00.125Z','startedAt':'2024-05-01T12:00:00Z','bitrate':128,"
                  "'streamContentType':'audio/mpeg','codec':'mp3','tags':['live','jazz','live'],"
                  "'description':'notes','album':'Album','artist':'Artist','trackTitle':'Song',"
                  "'stationuuid':'s1','stationName':'Jazz FM','filePath':'/srv/r1.mp3','id':'r1'}")
            << js("{'id':'r1','filePath':'/srv/r1.mp3','stationName':'Jazz FM','stationuuid':'s1',"
                  "'trackTitle':'Song','artist':'Artist','album':'Album','description':'notes',"
                  "'tags':['live','jazz','live'],'codec':'mp3','streamContentType':'audio/"
                  "mpeg','bitrate':128,"
                  "'startedAt':'2024-05-01T12:00:00.000Z','endedAt':'2024-05-01T13:30:00.125Z',"
                  "'fileSize':1048576,'source':'upload','originalFilename':'take 1.m4a','folderId':'f9'}");
    }
    void writesKeysInOrder()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const QByteArray written = rewrite(record, input);
        QCOMPARE(written, expected);
        // Reading the output back gives the same values, hence the same bytes.
        QCOMPARE(rewrite(record, written), written);
    }

    void stationWithoutPlaceReadsBackEmpty()
    {
        RadioStation made;
        made.stationUuid = u"s1"_s;
        made.name = u"Made in the editor"_s;
        const RadioStation back = RadioStation::fromJson(made.toJson().toQJsonObject());
        QCOMPARE(back.city, QString());
        QCOMPARE(back.region, QString());
        QCOMPARE(back.isoCode, QString());
        QCOMPARE(back.version, std::nullopt);
        QCOMPARE(back.name, made.name);
    }

    void playUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<QString>("expected");
        QTest::newRow("resolved preferred") << u"http://u"_s << u"http://r"_s << u"http://r"_s;
        QTest::newRow("resolved empty") << u"http://u"_s << QString() << u"http://u"_s;
        QTest::newRow("both empty") << QString() << QString() << QString();
    }
    void playUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, resolved);
        QFETCH(QString, expected);
        RadioStation s;
        s.url = url;
        s.urlResolved = resolved;
        QCOMPARE(s.playUrl(), expected);
    }

    void homepage_data()
    {
        QTest::addColumn<QString>("homepage");
        QTest::addColumn<QString>("uri"); // empty: none
        QTest::addColumn<QString>("label");

        QTest::newRow("bare host gets https")
            << u"radio.example"_s << u"https://radio.example"_s << u"radio.example"_s;
        QTest::newRow("blanks trimmed, www dropped")
            << u"  http://www.radio.example/live \t"_s << u"http://www.radio.example/live"_s
            << u"radio.example"_s;
        QTest::newRow("bare www host")
            << u"www.fm.example"_s << u"https://www.fm.example"_s << u"fm.example"_s;
        QTest::newRow("www without dot kept")
            << u"https://wwwradio.example"_s << u"https://wwwradio.example"_s << u"wwwradio.example"_s;
        QTest::newRow("upper-case scheme and host")
            << u"HTTPS://WWW.Radio.Example/"_s << u"https://www.radio.example/"_s << u"radio.example"_s;
        QTest::newRow("ftp") << u"ftp://files.example"_s << QString() << QString();
        QTest::newRow("only blanks") << u"   "_s << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("empty host") << u"https:///path"_s << QString() << QString();
        QTest::newRow("nothing after scheme") << u"http://"_s << QString() << QString();
        QTest::newRow("does not parse") << u"http://exa mple.example"_s << QString() << QString();
        // Directory records' working homepages that a strict parse refuses: kept, the odd characters
        // percent-encoded; still http and https only, still with a host.
        QTest::newRow("braces in a query")
            << u"http://www.radio.example/index.php?option=com_content&view=article&id={42}"_s
            << u"http://www.radio.example/index.php?option=com_content&view=article&id=%7B42%7D"_s << u"radio.example"_s;
        QTest::newRow("\"||\" in a path") << u"https://fm.example/stream||live/"_s
                                         << u"https://fm.example/stream%7C%7Clive/"_s << u"fm.example"_s;
        QTest::newRow("no scheme, braces") << u"fm.example/?p={home}"_s << u"https://fm.example/?p=%7Bhome%7D"_s
                                           << u"fm.example"_s;
        QTest::newRow("tolerated, but no host") << u"https:///?p={home}"_s << QString() << QString();
        QTest::newRow("tolerated, but no web scheme") << u"ftp://files.example/a||b"_s << QString() << QString();
        QTest::newRow("a script is no homepage") << u"javascript:alert({1})"_s << QString() << QString();
        QTest::newRow("a local file is no homepage") << u"file:///etc/passwd"_s << QString() << QString();
    }
    void homepage()
    {
        QFETCH(QString, homepage);
        QFETCH(QString, uri);
        QFETCH(QString, label);
        RadioStation s;
        s.homepage = homepage;
        const auto got = s.homepageUri();
        QCOMPARE(got.has_value(), !uri.isEmpty());
        if (got) QCOMPARE(got->toString(), uri);
        QCOMPARE(s.homepageLabel(), label);
    }

    void placeLabel_data()
    {
        QTest::addColumn<QStringList>("place"); // city, region, country
        QTest::addColumn<QStringList>("omit");
        QTest::addColumn<QString>("expected");

        const QStringList vienna{u"Vienna"_s, u" vIENNA  "_s, u"Austria"_s};
        QTest::newRow("region repeats city") << vienna << QStringList() << u"Vienna, Austria"_s;
        QTest::newRow("country omitted in another case")
            << vienna << QStringList{u"AUSTRIA "_s} << u"Vienna"_s;
        QTest::newRow("all three") << QStringList{u" Graz"_s, u"Styria"_s, u"Austria"_s} << QStringList()
                                   << u"Graz, Styria, Austria"_s;
        QTest::newRow("blank city") << QStringList{u"  "_s, u"Bavaria"_s, u"Germany"_s} << QStringList()
                                    << u"Bavaria, Germany"_s;
        QTest::newRow("city-state") << QStringList{u"Singapore"_s, QString(), u"singapore"_s} << QStringList()
                                    << u"Singapore"_s;
        QTest::newRow("non-ASCII omitted") << QStringList{u"Paris"_s, u"Île-de-France"_s, u"France"_s}
                                           << QStringList{u" île-de-france"_s} << u"Paris, France"_s;
        QTest::newRow("everything omitted") << QStringList{u"Rome"_s, QString(), u"Italy"_s}
                                            << QStringList{u"rome"_s, u"italy"_s} << QString();
        QTest::newRow("nothing") << QStringList{QString(), QString(), QString()} << QStringList()
                                 << QString();
    }
    void placeLabel()
    {
        QFETCH(QStringList, place);
        QFETCH(QStringList, omit);
        QFETCH(QString, expected);
        const RadioStation s = stationAt(place[0], place[1], place[2]);
        QCOMPARE(s.placeLabelOmitting(omit), expected);
        if (omit.isEmpty()) QCOMPARE(s.placeLabel(), expected);
    }

    void tagList_data()
    {
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blanks, empty piece, trailing comma, repeat")
            << u" jazz , ,blues,, jazz,"_s << QStringList{u"jazz"_s, u"blues"_s, u"jazz"_s};
        QTest::newRow("single") << u"news"_s << QStringList{u"news"_s};
        QTest::newRow("only commas") << u" , ,,"_s << QStringList();
        QTest::newRow("empty") << QString() << QStringList();
    }
    void tagList()
    {
        QFETCH(QString, tags);
        QFETCH(QStringList, expected);
        RadioStation s;
        s.tags = tags;
        QCOMPARE(s.tagList(), expected);
    }

    void copyWithKeepsIdentityAndPlace()
    {
        const RadioStation original = RadioStation::fromJson(
            object(js("{'stationuuid':'s1','name':'Old','url':'http://"
                      "old','city':'Bern','region':'BE','iso_3166_2':'CH-BE',"
                      "'country':'Switzerland','bitrate':64,'codec':'MP3','version':'3'}")));
        const RadioStation copy = original.copyWith({.name = u"New"_s, .url = u"http://new"_s, .bitrate = 0});
        QCOMPARE(copy.name, u"New"_s);
        QCOMPARE(copy.url, u"http://new"_s);
        QCOMPARE(copy.bitrate, qint64(0));
        QCOMPARE(copy.codec, u"MP3"_s);
        QCOMPARE(copy.country, u"Switzerland"_s);
        QCOMPARE(copy.stationUuid, u"s1"_s);
        QCOMPARE(copy.city, u"Bern"_s);
        QCOMPARE(copy.region, u"BE"_s);
        QCOMPARE(copy.isoCode, u"CH-BE"_s);
        QCOMPARE(copy.version, std::optional(u"3"_s));
        QCOMPARE(original.name, u"Old"_s);
    }

    void durationLabel_data()
    {
        QTest::addColumn<QByteArray>("seconds");
        QTest::addColumn<QVariant>("expected"); // invalid: none
        QTest::newRow("absent") << QByteArray("null") << QVariant();
        QTest::newRow("zero") << QByteArray("0") << QVariant();
        QTest::newRow("negative") << QByteArray("-30") << QVariant();
        QTest::newRow("under a second") << QByteArray("0.9") << QVariant();
        QTest::newRow("59 s") << QByteArray("59") << QVariant(u"0m"_s);
        QTest::newRow("45 min") << QByteArray("2700") << QVariant(u"45m"_s);
        QTest::newRow("just under an hour") << QByteArray("3599.99") << QVariant(u"59m"_s);
        QTest::newRow("one hour") << QByteArray("3600") << QVariant(u"1h 00m"_s);
        QTest::newRow("padded minutes") << QByteArray("3900") << QVariant(u"1h 05m"_s);
        QTest::newRow("90 min") << QByteArray("5400") << QVariant(u"1h 30m"_s);
        QTest::newRow("ten hours") << QByteArray("36059") << QVariant(u"10h 00m"_s);
    }
    void durationLabel()
    {
        QFETCH(QByteArray, seconds);
        QFETCH(QVariant, expected);
        const PodcastEpisode e = PodcastEpisode::fromJson(object(js("{'duration_seconds':") + seconds + "}"));
        const auto label = e.durationLabel();
        QCOMPARE(label.has_value(), expected.isValid());
        if (label) QCOMPARE(*label, expected.toString());
        QCOMPARE(gadgetProperty(e, "durationLabel"), expected);
    }

    void fraction_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariant>("expected"); // invalid: none
        QTest::newRow("half") << js("{'position_seconds':30,'duration_seconds':60}") << QVariant(0.5);
        QTest::newRow("past the end") << js("{'position_seconds':90,'duration_seconds':60}") << QVariant(1.0);
        QTest::newRow("before the start")
            << js("{'position_seconds':-5,'duration_seconds':60}") << QVariant(0.0);
        QTest::newRow("truncated numbers")
            << js("{'position_seconds':15.9,'duration_seconds':60.9}") << QVariant(0.25);
        QTest::newRow("zero duration") << js("{'position_seconds':10,'duration_seconds':0}") << QVariant();
        QTest::newRow("negative duration")
            << js("{'position_seconds':10,'duration_seconds':-60}") << QVariant();
        QTest::newRow("no duration") << js("{'position_seconds':10}") << QVariant();
    }
    void fraction()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVariant, expected);
        const EpisodeProgress p = EpisodeProgress::fromJson(object(json));
        const auto got = p.fraction();
        QCOMPARE(got.has_value(), expected.isValid());
        if (got) QCOMPARE(*got, expected.toDouble());
    }

    void completedOnlyOnLiteralTrue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << js("{'completed':true}") << true;
        QTest::newRow("false") << js("{'completed':false}") << false;
        QTest::newRow("text true") << js("{'completed':'true'}") << false;
        QTest::newRow("one") << js("{'completed':1}") << false;
        QTest::newRow("null") << js("{'completed':null}") << false;
        QTest::newRow("array of true") << js("{'completed':[true]}") << false;
        QTest::newRow("object") << js("{'completed':{'done':true}}") << false;
        QTest::newRow("missing") << QByteArray("{}") << false;
    }
    void completedOnlyOnLiteralTrue()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, expected);
        QCOMPARE(EpisodeProgress::fromJson(object(json)).completed, expected);
    }

    void transcriptsKeepOnlyObjectsWithUrl()
    {
        const PodcastEpisode e = PodcastEpisode::fromJson(
            object(js("{'transcripts':['https://t/0.vtt',null,42,[],{'url':''},{'type':'text/srt'},"
                      "{'url':'https://t/1.vtt','type':'text/vtt'}]}")));
        QCOMPARE(e.transcripts.size(), 1);
        QCOMPARE(e.transcripts.first(), (TranscriptRef{u"https://t/1.vtt"_s, u"text/vtt"_s, QString()}));
        const QByteArray written = js("{'url':'https://t/1.vtt','type':'text/vtt'}");
        QCOMPARE(e.transcripts.first().toJson().toJson(), written);
        const QJsonObject noList = object(js("{'transcripts':null}"));
        QVERIFY(PodcastEpisode::fromJson(noList).transcripts.isEmpty());
    }

    void transcriptEquality_data()
    {
        QTest::addColumn<QStringList>("other"); // url, type, language against {u, t, l}
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QStringList{u"u"_s, u"t"_s, u"l"_s} << true;
        QTest::newRow("url differs") << QStringList{u"U"_s, u"t"_s, u"l"_s} << false;
        QTest::newRow("type differs") << QStringList{u"u"_s, u""_s, u"l"_s} << false;
        QTest::newRow("language differs") << QStringList{u"u"_s, u"t"_s, u"de"_s} << false;
    }
    void transcriptEquality()
    {
        QFETCH(QStringList, other);
        QFETCH(bool, equal);
        const TranscriptRef a{u"u"_s, u"t"_s, u"l"_s};
        const TranscriptRef b{other[0], other[1], other[2]};
        QCOMPARE(a == b, equal);
        QCOMPARE(a != b, !equal);
    }

    void recordingSource_data()
    {
        QTest::addColumn<QByteArray>("member"); // a "source" member, or nothing
        QTest::addColumn<RecordingSource>("expected");
        QTest::addColumn<QString>("written");
        QTest::newRow("upload") << js(",'source':'upload'") << RecordingSource::Upload << u"upload"_s;
        QTest::newRow("mic") << js(",'source':'mic'") << RecordingSource::Mic << u"mic"_s;
        QTest::newRow("stream") << js(",'source':'stream'") << RecordingSource::Stream << u"stream"_s;
        QTest::newRow("other case") << js(",'source':'MIC'") << RecordingSource::Stream << u"stream"_s;
        QTest::newRow("unknown text") << js(",'source':'tape'") << RecordingSource::Stream << u"stream"_s;
        QTest::newRow("null") << js(",'source':null") << RecordingSource::Stream << u"stream"_s;
        QTest::newRow("missing") << QByteArray() << RecordingSource::Stream << u"stream"_s;
    }
    void recordingSource()
    {
        QFETCH(QByteArray, member);
        QFETCH(RecordingSource, expected);
        QFETCH(QString, written);
        const Recording r =
            Recording::fromJson(object(js("{'id':'r','startedAt':'2024-05-01T12:00:00Z'") + member + "}"));
        QCOMPARE(r.source, expected);
        QCOMPARE(r.toJson().toQJsonObject().value(u"source"_s).toString(), written);
    }

    void recordingDuration()
    {
        const Recording running =
            Recording::fromJson(object(js("{'id':'r','startedAt':'2024-05-01T12:00:00Z','endedAt':null}")));
        QCOMPARE(running.duration(), std::nullopt);
        QVERIFY(!running.toJson().toQJsonObject().contains(u"endedAt"_s));

        const Recording closed = Recording::fromJson(object(
            js("{'id':'r','startedAt':'2024-05-01T12:00:00Z','endedAt':'2024-05-01T14:30:01.5+02:00'}")));
        QCOMPARE(closed.duration(), std::optional(std::chrono::milliseconds(30min + 1500ms)));
    }

    void recordingTitles_data()
    {
        QTest::addColumn<QStringList>("fields"); // trackTitle, stationName, originalFilename, artist, album
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("artist and album")
            << QStringList{u"Song"_s, u"Jazz FM"_s, u"f.m4a"_s, u"Artist"_s, u"Album"_s} << u"Song"_s
            << u"Artist \u00B7 Album"_s;
        QTest::newRow("album only") << QStringList{u"Song"_s, u"Jazz FM"_s, u""_s, u""_s, u"Album"_s}
                                    << u"Song"_s << u"Album"_s;
        QTest::newRow("station under track")
            << QStringList{u"Song"_s, u"Jazz FM"_s, u""_s, u""_s, u""_s} << u"Song"_s << u"Jazz FM"_s;
        QTest::newRow("station is title, file differs")
            << QStringList{u""_s, u"Jazz FM"_s, u"take.m4a"_s, u""_s, u""_s} << u"Jazz FM"_s << u"take.m4a"_s;
        QTest::newRow("station and file equal title")
            << QStringList{u"Jazz FM"_s, u"Jazz FM"_s, u"Jazz FM"_s, u""_s, u""_s} << u"Jazz FM"_s
            << QString();
        QTest::newRow("file only") << QStringList{u""_s, u""_s, u"take.m4a"_s, u""_s, u""_s} << u"take.m4a"_s
                                   << QString();
        QTest::newRow("nothing") << QStringList{u""_s, u""_s, u""_s, u""_s, u""_s} << QString() << QString();
    }
    void recordingTitles()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        Recording r;
        r.trackTitle = fields[0];
        r.stationName = fields[1];
        r.originalFilename = fields[2];
        r.artist = fields[3];
        r.album = fields[4];
        QCOMPARE(r.displayTitle(), title);
        QCOMPARE(r.displaySubtitle(), subtitle);
    }

    void smallRecords()
    {
        QCOMPARE(PodcastCategory::fromJson(object(js("{'id':7,'name':'News'}"))).name, u"News"_s);
        QCOMPARE(PodcastCategory::fromJson(object(js("{'id':1e300}"))).name, QString());
        QCOMPARE(PodcastCategory::fromJson(object(js("{'id':null,'name':'Arts'}"))).name, u"Arts"_s);

        const RecordingSearchHit hit =
            RecordingSearchHit::fromJson(object(js("{'id':'h1','matchedIn':'notes'}")));
        QCOMPARE(hit.id, u"h1"_s);
        QCOMPARE(hit.snippet, QString());

        const PodcastPreview empty = PodcastPreview::fromJson(object(js("{'show':{'title':'T'}}")));
        QCOMPARE(empty.show.title, u"T"_s);
        QVERIFY(empty.episodes.isEmpty());
        const PodcastPreview two = PodcastPreview::fromJson(
            object(js("{'show':{},'episodes':[{'episode_id':'a'},{'episode_id':'b'}]}")));
        QCOMPARE(two.episodes.size(), 2);
        QCOMPARE(two.episodes.last().episodeId, u"b"_s);
    }

    void variantsCarryRecordsToQml()
    {
        RadioStation s;
        s.name = u"Ö1"_s;
        s.url = u"http://u"_s;
        s.city = u"Wien"_s;
        s.country = u"Österreich"_s;
        const QVariant v = QVariant::fromValue(s);
        QCOMPARE(v.value<RadioStation>().name, u"Ö1"_s);
        QCOMPARE(gadgetProperty(s, "playUrl"), QVariant(u"http://u"_s));
        QCOMPARE(gadgetProperty(s, "placeLabel"), QVariant(u"Wien, Österreich"_s));

        EpisodeProgress p;
        QCOMPARE(gadgetProperty(p, "fraction"), QVariant());
        p.durationSeconds = 100;
        p.positionSeconds = 25;
        QCOMPARE(gadgetProperty(p, "fraction"), QVariant(0.25));

        Recording r;
        r.stationName = u"Jazz FM"_s;
        r.originalFilename = u"take.m4a"_s;
        r.source = RecordingSource::Mic;
        QCOMPARE(QVariant::fromValue(r).value<Recording>().source, RecordingSource::Mic);
        QCOMPARE(gadgetProperty(r, "displaySubtitle"), QVariant(u"take.m4a"_s));
        QCOMPARE(gadgetProperty(r, "endedAt"), QVariant());

        QVERIFY(QVariant::fromValue(Podcast()).canConvert<Podcast>());
        QVERIFY(QVariant::fromValue(PodcastEpisode()).canConvert<PodcastEpisode>());
        QVERIFY(QVariant::fromValue(TranscriptRef()).canConvert<TranscriptRef>());
        QVERIFY(QVariant::fromValue(PodcastCategory()).canConvert<PodcastCategory>());
        QVERIFY(QVariant::fromValue(PodcastPreview()).canConvert<PodcastPreview>());
        QVERIFY(QVariant::fromValue(RecordingSearchHit()).canConvert<RecordingSearchHit>());
    }
};

QTEST_GUILESS_MAIN(TestMediaModels)
#include "tst_media_models.moc"
