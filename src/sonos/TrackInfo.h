#pragma once
// What plays on a speaker: its position report combined with title, artist, album and album art from the
// track's DIDL-Lite metadata and, for radio streams, from the stream content.

#include "sonos/Cache.h"

#include <QString>
#include <optional>

namespace wavorly::sonos {

class MusicLibrary;
class XmlElement;

struct TrackInfo
{
    QString title;
    QString artist;
    QString album;
    QString albumArt;
    QString position;
    QString playlistPosition;
    QString duration;
    QString uri;
    std::optional<QString> metadata; // the raw metadata text, absent when the speaker sent none

    // By the answer's key names: "title", "album_art", "playlist_position", ...
    QString value(const QString &key) const;
    bool operator==(const TrackInfo &) const = default;
};

struct StreamFields
{
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
};

// The track info of a GetPositionInfo answer; album art is resolved against the library's speaker.
TrackInfo readTrackInfo(const ResponseMap &positionInfo, const MusicLibrary &library);

// Title, artist and album of a radio stream from its r:streamContent (or dc:title).
StreamFields parseRadioMetadata(const XmlElement &element, const QString &trackUri);

// Whether a title only repeats the track's URI (raw or percent-decoded). Never for an empty title or an
// empty URI, nor for a library track. A malformed escape in the URI throws FormatError.
bool titleInUri(const QString &title, const QString &trackUri);

// The "channel" of a GetMediaInfo answer: the dc:title of its CurrentURIMetaData, else "".
QString readMediaChannel(const std::optional<QString> &metadata);

// The item of a DIDL-Lite document: the root's first "item", else its first "container", else the root.
const XmlElement &didlSubject(const XmlElement &root);

} // namespace wavorly::sonos
