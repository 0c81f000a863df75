/*
 * Turns a speaker's position report into a TrackInfo and reads the channel name out of media
 * metadata. readTrackInfo copies the plain fields, then parses the DIDL-Lite metadata and picks
 * its subject element. A duration of 0:00:00 sends it through parseRadioMetadata first, and the
 * element's own tags fill what is still empty unless the stream gave an artist. XML that fails to
 * parse is logged and costs only the fields read from it.
 */
#include "sonos/TrackInfo.h"

#include "sonos/DidlObject.h"
#include "sonos/MusicLibrary.h"
#include "sonos/SonosException.h"
#include "sonos/SonosLogging.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/Xml.h"

#include <QStringDecoder>

namespace wavorly::sonos {

namespace {

// The prefix only selects the namespace to search; a missing child and an empty one both give
// empty text.
QString childText(const XmlElement &element, const QString &prefix, const QString &local)
{
    const XmlElement *child = element.firstChild(nsTag(prefix, local).first, local);
    return child ? child->innerText() : QString();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict percent-decoding as UTF-8: a "%" not followed by two hex digits, or bytes that are not UTF-8, fail.
QString percentDecode(const QString &text)
{
    // An escape stands for one byte and a character may take several, so bytes are collected first
    // and read as UTF-8 at the end: %C3%A9 becomes C3 A9, then one é.
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '%') {
            bytes += raw.at(i);
            continue;
        }
        // Past the end counts as no digit, so a trailing %4 fails. For %20 the digits give 2 * 16
        // + 0 = 32, a space.
        const int high = i + 1 < raw.size() ? hexValue(raw.at(i + 1)) : -1;
        const int low = i + 2 < raw.size() ? hexValue(raw.at(i + 2)) : -1;
        if (high < 0 || low < 0)
            throw FormatError(QStringLiteral("Illegal percent encoding in URI: ") + text);
        bytes += char(high * 16 + low);
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to QString, so hasError() is meaningful only afterwards.
    // Stateless makes a sequence cut off at the end an error.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid UTF-8 in URI: ") + text);
    return decoded;
}

} // namespace

QString TrackInfo::value(const QString &key) const
{
    if (key == u"title") return title;
    if (key == u"artist") return artist;
    if (key == u"album") return album;
    if (key == u"album_art") return albumArt;
    if (key == u"position") return position;
    if (key == u"playlist_position") return playlistPosition;
    if (key == u"duration") return duration;
    if (key == u"uri") return uri;
    if (key == u"metadata") return metadata.value_or(QString());
    return {};
}

const XmlElement &didlSubject(const XmlElement &root)
{
    // The name loop is outermost, so an item wins even over a container that comes before it. Only
    // direct children count, whatever their namespace. The result points into root's tree and
    // lives no longer than it.
    for (const QString &name : {QStringLiteral("item"), QStringLiteral("container")})
        for (const XmlElement *child : root.childElements())
            if (child->localName == name)
                return *child;
    return root;
}

bool titleInUri(const QString &title, const QString &trackUri)
{
    // An empty URI is contained in every text; it says nothing about the title.
    if (title.isEmpty() || trackUri.isEmpty())
        return false;
    if (SonosSpeaker::musicSourceFromUri(trackUri) == u"LIBRARY")
        return false;
    // The title is searched for the URI, not the reverse. Decoding runs only when the raw form is
    // not found, so a malformed escape throws only then.
    return title.contains(trackUri) || title.contains(percentDecode(trackUri));
}

StreamFields parseRadioMetadata(const XmlElement &element, const QString &trackUri)
{
    StreamFields fields;
    const QString content = childText(element, QStringLiteral("r"), QStringLiteral("streamContent"));
    // Parts are separated by bars, each a name, a space and a value. In TYPE=SNG|TITLE Blue
    // Sky|ALBUM the first and last parts have no space and are skipped; TITLE gets Blue Sky, since
    // only the first space splits.
    if (content.contains(QStringLiteral("TYPE=SNG|"))) {
        for (const QString &part : content.split(u'|')) {
            const qsizetype space = part.indexOf(u' ');
            if (space < 0)
                continue;
            const QString name = part.left(space);
            const QString value = part.mid(space + 1);
            if (name == u"TITLE")
                fields.title = value;
            else if (name == u"ARTIST")
                fields.artist = value;
            else if (name == u"ALBUM")
                fields.album = value;
        }
    } else if (const qsizetype dash = content.indexOf(QStringLiteral(" - ")); dash >= 0) {
        // Splits at the first separator, three characters long: A - B - C gives artist A and title
        // B - C.
        fields.artist = content.left(dash).trimmed();
        fields.title = content.mid(dash + 3).trimmed();
    } else {
        const QString title = childText(element, QStringLiteral("dc"), QStringLiteral("title"));
        // A title that repeats the URI says nothing, so the stream content stands in for it, even
        // when empty.
        fields.title = titleInUri(title, trackUri) ? content : title;
    }
    return fields;
}

TrackInfo readTrackInfo(const ResponseMap &positionInfo, const MusicLibrary &library)
{
    TrackInfo info;
    info.playlistPosition = positionInfo.value(QStringLiteral("Track"), QStringLiteral("0"));
    info.duration = positionInfo.value(QStringLiteral("TrackDuration"), QStringLiteral("0:00:00"));
    info.uri = positionInfo.value(QStringLiteral("TrackURI"));
    info.position = positionInfo.value(QStringLiteral("RelTime"), QStringLiteral("0:00:00"));
    if (positionInfo.contains(QStringLiteral("TrackMetaData")))
        info.metadata = positionInfo.value(QStringLiteral("TrackMetaData"));
    if (!info.metadata || info.metadata->isEmpty() || *info.metadata == u"NOT_IMPLEMENTED")
        return info;

    std::unique_ptr<XmlElement> root;
    try {
        root = parseXml(*info.metadata);
    } catch (const XmlException &error) {
        qCWarning(lcCore).noquote() << QStringLiteral("Failed to parse track metadata XML: ") + error.message();
        return info;
    }
    const XmlElement &element = didlSubject(*root);
    // This value also stands in for a missing TrackDuration, so such an answer takes the stream
    // path too. Only fields the stream supplied are copied.
    if (info.duration == u"0:00:00") {
        const StreamFields stream = parseRadioMetadata(element, info.uri);
        if (stream.title) info.title = *stream.title;
        if (stream.artist) info.artist = *stream.artist;
        if (stream.album) info.album = *stream.album;
    }
    // Up to here only the stream can have set an artist; its fields then stand and the tags below
    // are not read.
    if (!info.artist.isEmpty())
        return info;

    QString title = childText(element, QStringLiteral("dc"), QStringLiteral("title"));
    if (titleInUri(title, info.uri))
        title.clear();
    if (info.title.isEmpty()) info.title = title;
    if (info.artist.isEmpty()) info.artist = childText(element, QStringLiteral("dc"), QStringLiteral("creator"));
    if (info.album.isEmpty()) info.album = childText(element, QStringLiteral("upnp"), QStringLiteral("album"));
    const QString art = childText(element, QStringLiteral("upnp"), QStringLiteral("albumArtURI"));
    if (!art.isEmpty())
        info.albumArt = library.buildAlbumArtFullUri(art);
    return info;
}

QString readMediaChannel(const std::optional<QString> &metadata)
{
    if (!metadata || metadata->isEmpty() || *metadata == u"NOT_IMPLEMENTED")
        return {};
    try {
        const std::unique_ptr<XmlElement> root = parseXml(*metadata);
        const XmlElement *title = didlSubject(*root).firstChild(nsTag(QStringLiteral("dc"), QStringLiteral("title")).first,
                                                                QStringLiteral("title"));
        return title ? title->innerText() : QString();
    } catch (const XmlException &error) {
        qCWarning(lcCore).noquote() << QStringLiteral("Failed to parse media metadata XML: ") + error.message();
        return {};
    }
}

} // namespace wavorly::sonos
