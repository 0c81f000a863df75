// DIDL-Lite written and read back, the music source of a URI, and the track info of a position report.
#include "sonos/DidlObject.h"
#include "sonos/MusicLibrary.h"
#include "sonos/Service.h"
#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/TrackInfo.h"
#include "sonos/Xml.h"

#include <QTest>

using namespace wavorly::sonos;

namespace {

// Checks track metadata in both directions. DIDL-Lite written by toDidlString() is compared as
// exact text, then read back through readMediaChannel() and readTrackInfo(). didlDoc() and item()
// wrap a fragment into a full document, and position() wraps that document into the answer map
// readTrackInfo() takes, so a test row spells out little beyond the elements it is about. The
// address given to offline() reappears in the expected album art URLs, so the two must change
// together.
SonosSpeaker &offline() { return SonosSpeaker::forIp(QStringLiteral("192.0.2.20")); }

// The root declares the prefixes dc, upnp and r, so a fragment may use these three and no others.
// documentOfOneTitle() compares written output with this text, so the order of the declarations
// matters as well.
QString didlDoc(const QString &item)
{
    return QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                          "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">%1</DIDL-Lite>")
        .arg(item);
}

// The children go in as raw markup, without escaping, so a caller must pass well-formed XML.
QString item(const QString &children) { return QStringLiteral("<item id=\"-1\" parentID=\"-1\">%1</item>").arg(children); }

// Track and RelTime are fixed at 3 and 0:01:02, and trackInfo() expects exactly these values for
// each of its rows.
ResponseMap position(const QString &duration, const QString &uri, const std::optional<QString> &metadata)
{
    ResponseMap map{{QStringLiteral("Track"), QStringLiteral("3")},
                    {QStringLiteral("TrackDuration"), duration},
                    {QStringLiteral("RelTime"), QStringLiteral("0:01:02")}};
    // A null URI leaves the key out altogether, while an empty but non-null one would still be
    // inserted.
    if (!uri.isNull())
        map.insert(QStringLiteral("TrackURI"), uri);
    // An absent optional means that the answer has no such key, which is a different case from a
    // key holding text such as NOT_IMPLEMENTED.
    if (metadata)
        map.insert(QStringLiteral("TrackMetaData"), *metadata);
    return map;
}

} // namespace

class TestSonosDidl : public QObject
{
    Q_OBJECT

private slots:
    void documentOfOneTitle()
    {
        const DidlAudioBroadcast broadcast(QStringLiteral("Tom & Jerry <live>"));
        // The whole text is compared, so the order of title, class and desc, the order of the
        // attributes and the lack of whitespace between elements are all fixed here.
        QCOMPARE(toDidlString({&broadcast}),
                 didlDoc(QStringLiteral("<item id=\"R:0/0/0\" parentID=\"R:0/0\" restricted=\"true\">"
                                     "<dc:title>Tom &amp; Jerry &lt;live&gt;</dc:title>"
                                     "<upnp:class>object.item.audioItem.audioBroadcast</upnp:class>"
                                     "<desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">SA_RINCON65031_</desc>"
                                     "</item>")));
    }

    void documentIsEscapedAgainInTheSoapBody()
    {
        const DidlAudioBroadcast broadcast(QStringLiteral("Tom & Jerry"));
        const QString wrapped = Service::wrapArguments({{QStringLiteral("CurrentURIMetaData"), toDidlString({&broadcast})}});
        // The text passes two layers of escaping. The ampersand becomes &amp; in the DIDL-Lite
        // document and &amp;amp; in the SOAP argument, while the document's own tags are escaped
        // just once, to &lt;dc:title&gt;.
        QVERIFY(wrapped.contains(QStringLiteral("&lt;dc:title&gt;Tom &amp;amp; Jerry&lt;/dc:title&gt;")));
    }

    void extraMetadataInInsertionOrder()
    {
        DidlAudioBroadcast broadcast(QStringLiteral("T"));
        broadcast[QStringLiteral("write_status")] = QStringLiteral("5");
        // This key must leave no element behind: the text expected below runs without a gap from
        // the closing desc to the closing item.
        broadcast[QStringLiteral("album")] = QStringLiteral("skipped");
        // Sorted by name, creator would come before write_status, so finding it second proves that
        // insertion order is kept.
        broadcast[QStringLiteral("creator")] = QStringLiteral("A & B");
        QVERIFY(toDidlString({&broadcast}).contains(
            QStringLiteral("</desc><upnp:writeStatus>5</upnp:writeStatus><dc:creator>A &amp; B</dc:creator></item>")));
        QVERIFY(broadcast.toString().startsWith(QStringLiteral("<DidlAudioBroadcast 'T' at ")));
    }

    void roundTrip_data()
    {
        // The title must come back unchanged from both readers, so each row holds text that
        // careless escaping, trimming or decoding would alter.
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << QStringLiteral("Morning Show");
        QTest::newRow("markup") << QStringLiteral("<b>\"Tom\" & 'Jerry'</b>");
        // U+1F3B6 lies outside the basic plane, so QString stores it as a surrogate pair, and code
        // that handled the two halves separately would damage it.
        QTest::newRow("emoji") << QStringLiteral("Live \U0001F3B6 on air");
        // Neither writer nor reader may trim the ends or collapse the double space.
        QTest::newRow("spaces") << QStringLiteral("  two  spaces  ");
    }
    void roundTrip()
    {
        QFETCH(QString, title);
        const DidlAudioBroadcast broadcast(title);
        const QString document = toDidlString({&broadcast});
        QCOMPARE(readMediaChannel(document), title);
        // Through the SOAP layer's escaping and back, as a speaker would echo it.
        const QString answer = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R>") +
                               Service::wrapArguments({{QStringLiteral("TrackMetaData"), document}}) +
                               QStringLiteral("</R></s:Body></s:Envelope>");
        // The URI shares no text with the titles. That matters because a title that matches its
        // own URI is dropped, as the stream rows of trackInfo_data() show.
        const TrackInfo info = readTrackInfo(
            position(QStringLiteral("0:05:00"), QStringLiteral("http://192.0.2.9/ep.mp3"),
                     Service::unwrapArguments(answer).value(QStringLiteral("TrackMetaData"))),
            offline().musicLibrary());
        QCOMPARE(info.title, title);
    }

    void unknownNamespacePrefix()
    {
        QCOMPARE(nsTag(QStringLiteral("r"), QStringLiteral("streamContent")).first,
                 QStringLiteral("urn:schemas-rinconnetworks-com:metadata-1-0/"));
        try {
            // The next line is reached only if nothing was thrown, so a lookup that quietly
            // accepts the prefix fails the test.
            nsTag(QStringLiteral("x"), QStringLiteral("a"));
            QFAIL("no error");
        } catch (const ArgumentError &error) {
            QCOMPARE(error.message(), QStringLiteral("Unknown namespace ID: x"));
        }
    }

    void musicSource_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("source");
        // No URI at all gives NONE, which is kept apart from UNKNOWN, the answer for a URI that
        // matches no rule.
        QTest::newRow("empty") << QString() << QStringLiteral("NONE");
        QTest::newRow("library") << QStringLiteral("x-file-cifs://nas/a.mp3") << QStringLiteral("LIBRARY");
        QTest::newRow("mp3radio") << QStringLiteral("x-rincon-mp3radio://h/live") << QStringLiteral("RADIO");
        QTest::newRow("stream") << QStringLiteral("x-sonosapi-stream:s1?sid=254") << QStringLiteral("RADIO");
        QTest::newRow("radio") << QStringLiteral("x-sonosapi-radio:x") << QStringLiteral("RADIO");
        QTest::newRow("sonosapi hls") << QStringLiteral("x-sonosapi-hls:x") << QStringLiteral("RADIO");
        // The scheme alone does not decide here: x-sonos-http counts as RADIO when sonos%3a
        // follows, and the next row, with other text after the same scheme, is UNKNOWN.
        QTest::newRow("sonos http") << QStringLiteral("x-sonos-http:sonos%3a1") << QStringLiteral("RADIO");
        QTest::newRow("sonos http other") << QStringLiteral("x-sonos-http:track") << QStringLiteral("UNKNOWN");
        QTest::newRow("aac") << QStringLiteral("aac://h/x") << QStringLiteral("RADIO");
        QTest::newRow("hls-radio") << QStringLiteral("hls-radio://host/x") << QStringLiteral("RADIO");
        QTest::newRow("http") << QStringLiteral("http://h/a.mp3") << QStringLiteral("WEB_FILE");
        QTest::newRow("https") << QStringLiteral("https://h/a.mp3") << QStringLiteral("WEB_FILE");
        QTest::newRow("line-in") << QStringLiteral("x-rincon-stream:RINCON_1") << QStringLiteral("LINE_IN");
        QTest::newRow("tv") << QStringLiteral("x-sonos-htastream:RINCON_1:spdif") << QStringLiteral("TV");
        // This row and the next share the x-sonos-vli scheme and differ in the word after the
        // comma, which selects the source.
        QTest::newRow("airplay") << QStringLiteral("x-sonos-vli:RINCON_X,airplay:123") << QStringLiteral("AIRPLAY");
        QTest::newRow("spotify") << QStringLiteral("x-sonos-vli:RINCON_X,spotify:1") << QStringLiteral("SPOTIFY_CONNECT");
        QTest::newRow("case matters") << QStringLiteral("HTTP://h/") << QStringLiteral("UNKNOWN");
        QTest::newRow("ftp") << QStringLiteral("ftp://x") << QStringLiteral("UNKNOWN");
    }
    void musicSource()
    {
        QFETCH(QString, uri);
        QFETCH(QString, source);
        QCOMPARE(SonosSpeaker::musicSourceFromUri(uri), source);
    }

    void trackInfo_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("uri");
        // QTest checks the type of each value against its column at run time, so the rows wrap
        // their text in std::optional<QString> explicitly, and QFETCH must name the same type.
        QTest::addColumn<std::optional<QString>>("metadata");
        QTest::addColumn<QStringList>("expected"); // title, artist, album, album_art

        const QString art = QStringLiteral("<upnp:albumArtURI>/getaa?s=1</upnp:albumArtURI>");
        QTest::newRow("line-in") << QStringLiteral("0:00:00") << QStringLiteral("x-rincon-stream:RINCON_1")
                                 << std::optional<QString>(QStringLiteral("NOT_IMPLEMENTED")) << QStringList{{}, {}, {}, {}};
        QTest::newRow("no metadata") << QStringLiteral("0:03:00") << QStringLiteral("http://h/a") << std::optional<QString>()
                                     << QStringList{{}, {}, {}, {}};
        // Title, artist and album come from the fields between the bars, and the TITLE field wins
        // over the dc:title "Station". The album art stays empty here even though the document
        // carries an art element.
        QTest::newRow("stream song fields")
            << QStringLiteral("0:00:00") << QStringLiteral("x-sonosapi-stream:s1")
            << std::optional<QString>(didlDoc(item(QStringLiteral("<dc:title>Station</dc:title><r:streamContent>TYPE=SNG|TITLE Song A|ARTIST Band B|ALBUM Disc C</r:streamContent>") + art)))
            << QStringList{QStringLiteral("Song A"), QStringLiteral("Band B"), QStringLiteral("Disc C"), {}};
        // The split is made at the first " - " only: "Band B" becomes the artist, and the rest,
        // "Song A - Live", stays whole as the title.
        QTest::newRow("stream artist - title")
            << QStringLiteral("0:00:00") << QStringLiteral("x-rincon-mp3radio://h/live")
            << std::optional<QString>(didlDoc(item(QStringLiteral("<r:streamContent>Band B - Song A - Live</r:streamContent>"))))
            << QStringList{QStringLiteral("Song A - Live"), QStringLiteral("Band B"), {}, {}};
        // A title that merely repeats the URI is dropped, and the empty streamContent offers no
        // replacement, but the album art is still filled in.
        QTest::newRow("stream title is its URL")
            << QStringLiteral("0:00:00") << QStringLiteral("http://192.0.2.9/live.mp3")
            << std::optional<QString>(didlDoc(item(QStringLiteral("<dc:title>http://192.0.2.9/live.mp3</dc:title><r:streamContent></r:streamContent>") + art)))
            << QStringList{{}, {}, {}, QStringLiteral("http://192.0.2.20:1400/getaa?s=1")};
        // %C3%A9 is é in UTF-8 and %20 is a space, so the title equals the URI only after
        // percent-decoding. It is dropped, and the streamContent, which has no " - " to split at,
        // becomes the title as a whole.
        QTest::newRow("stream title is its decoded URL")
            << QStringLiteral("0:00:00") << QStringLiteral("hls-radio://h/Caf%C3%A9%20FM")
            << std::optional<QString>(didlDoc(item(QStringLiteral("<dc:title>hls-radio://h/Café FM</dc:title><r:streamContent>Now on air</r:streamContent>"))))
            << QStringList{QStringLiteral("Now on air"), {}, {}, {}};
        QTest::newRow("track of 3:30")
            << QStringLiteral("0:03:30") << QStringLiteral("x-file-cifs://nas/a.flac")
            << std::optional<QString>(didlDoc(item(QStringLiteral("<dc:title>Song</dc:title><dc:creator>Artist</dc:creator><upnp:album>Album</upnp:album>") + art)))
            << QStringList{QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("http://192.0.2.20:1400/getaa?s=1")};
        // An art URI that is already absolute is kept without the speaker's address.
        QTest::newRow("absolute album art")
            << QStringLiteral("0:03:30") << QStringLiteral("https://h/a.mp3")
            << std::optional<QString>(didlDoc(item(QStringLiteral("<dc:title>Song</dc:title><upnp:albumArtURI>https://img/x.jpg</upnp:albumArtURI>"))))
            << QStringList{QStringLiteral("Song"), {}, {}, QStringLiteral("https://img/x.jpg")};
        // An empty URI says nothing about the title, so the title stays.
        QTest::newRow("no track URI")
            << QStringLiteral("0:03:30") << QString()
            << std::optional<QString>(didlDoc(item(QStringLiteral("<dc:title>Song</dc:title>"))))
            << QStringList{QStringLiteral("Song"), {}, {}, {}};
        // The title is also found when the root holds a container instead of an item.
        QTest::newRow("container")
            << QStringLiteral("0:03:30") << QStringLiteral("x-rincon-queue:1")
            << std::optional<QString>(didlDoc(QStringLiteral("<container><dc:title>Box</dc:title></container>")))
            << QStringList{QStringLiteral("Box"), {}, {}, {}};
        // The elements are never closed, so parsing fails. The result is empty fields, not an
        // exception.
        QTest::newRow("unreadable metadata") << QStringLiteral("0:00:00") << QStringLiteral("x")
                                             << std::optional<QString>(QStringLiteral("<DIDL-Lite><item>")) << QStringList{{}, {}, {}, {}};
        // The entity would expand to "Song". The empty title shows that a document with a DTD is
        // refused as a whole.
        QTest::newRow("metadata with a DTD")
            << QStringLiteral("0:03:30") << QStringLiteral("x")
            << std::optional<QString>(QStringLiteral("<!DOCTYPE d [<!ENTITY t \"Song\">]>") + didlDoc(item(QStringLiteral("<dc:title>&t;</dc:title>"))))
            << QStringList{{}, {}, {}, {}};
    }
    void trackInfo()
    {
        QFETCH(QString, duration);
        QFETCH(QString, uri);
        QFETCH(std::optional<QString>, metadata);
        QFETCH(QStringList, expected);
        const TrackInfo info = readTrackInfo(position(duration, uri, metadata), offline().musicLibrary());
        // The extra parentheses are needed because the commas inside the braces would otherwise
        // split the macro's arguments. Null and empty strings compare equal, so {} in a row
        // matches either.
        QCOMPARE((QStringList{info.title, info.artist, info.album, info.albumArt}), expected);
        QCOMPARE(info.position, QStringLiteral("0:01:02"));
        QCOMPARE(info.duration, duration);
        QCOMPARE(info.playlistPosition, QStringLiteral("3"));
        QCOMPARE(info.uri, uri.isNull() ? QString() : uri);
        // The raw metadata is handed on unchanged, even in the rows where nothing could be read
        // from it.
        QCOMPARE(info.metadata, metadata);
    }

    void trackInfoDefaults()
    {
        // An empty answer must still yield usable values: zero for the counter and times, an empty
        // URI, and metadata that is absent instead of an empty string.
        const TrackInfo info = readTrackInfo({}, offline().musicLibrary());
        QCOMPARE(info.value(QStringLiteral("playlist_position")), QStringLiteral("0"));
        QCOMPARE(info.value(QStringLiteral("duration")), QStringLiteral("0:00:00"));
        QCOMPARE(info.value(QStringLiteral("position")), QStringLiteral("0:00:00"));
        QCOMPARE(info.value(QStringLiteral("uri")), QString());
        QVERIFY(!info.metadata);
    }

    void malformedEscapeInUriReachesTheCaller()
    {
        // %zz is not a valid percent escape. The title has to be non-empty, because only then is
        // the URI decoded and the error raised.
        const ResponseMap map = position(QStringLiteral("0:03:00"), QStringLiteral("http://h/100%zz"),
                                         didlDoc(item(QStringLiteral("<dc:title>Song</dc:title>"))));
        QVERIFY_THROWS_EXCEPTION(FormatError, readTrackInfo(map, offline().musicLibrary()));
        QVERIFY(!titleInUri(QString(), QStringLiteral("http://h/100%zz"))); // an empty title is never tested
    }

    void albumArtUrl()
    {
        // A path is completed with the speaker's address and port 1400, and a full URL, as in the
        // second check, comes back as it is.
        QCOMPARE(offline().musicLibrary().buildAlbumArtFullUri(QStringLiteral("/getaa?u=x")),
                 QStringLiteral("http://192.0.2.20:1400/getaa?u=x"));
        QCOMPARE(offline().musicLibrary().buildAlbumArtFullUri(QStringLiteral("http://a/b")), QStringLiteral("http://a/b"));
    }

    void mediaChannel_data()
    {
        QTest::addColumn<std::optional<QString>>("metadata");
        QTest::addColumn<QString>("channel");
        QTest::newRow("absent") << std::optional<QString>() << QString();
        QTest::newRow("not implemented") << std::optional<QString>(QStringLiteral("NOT_IMPLEMENTED")) << QString();
        QTest::newRow("title") << std::optional<QString>(didlDoc(item(QStringLiteral("<dc:title>Radio One</dc:title>")))) << QStringLiteral("Radio One");
        // The local name matches but the namespace does not, so a reader that ignored namespaces
        // would wrongly return "No".
        QTest::newRow("title in another namespace")
            << std::optional<QString>(didlDoc(item(QStringLiteral("<upnp:title>No</upnp:title>")))) << QString();
        QTest::newRow("unreadable") << std::optional<QString>(QStringLiteral("<a>")) << QString();
    }
    void mediaChannel()
    {
        QFETCH(std::optional<QString>, metadata);
        QFETCH(QString, channel);
        // The comparison does not tell a null result from an empty one, so either form passes for
        // the rows without a channel.
        QCOMPARE(readMediaChannel(metadata), channel);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSonosDidl)
#include "tst_sonos_didl.moc"
