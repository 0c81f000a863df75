/*
 * Converts recordings to and from JSON and derives the texts and QML values shown for them.
 * fromJson() and toJson() use the same keys, so a member added to one belongs in the other too.
 * toJson() leaves out several members when they are empty or absent. displaySubtitle() builds on
 * displayTitle() so as not to repeat a station or file name that already serves as the title.
 */
#include "models/Recording.h"

namespace wavorly {

// Stream breaks out of the switch to the final return, which also answers for a value outside the
// enum.
QString recordingSourceName(RecordingSource source)
{
    switch (source) {
    case RecordingSource::Mic:
        return QStringLiteral("mic");
    case RecordingSource::Upload:
        return QStringLiteral("upload");
    case RecordingSource::Stream:
        break;
    }
    return QStringLiteral("stream");
}

// The match is case-sensitive: "mic" gives Mic, while "Mic" falls through to Stream.
RecordingSource recordingSourceFromName(const QString &name)
{
    if (name == u"upload") return RecordingSource::Upload;
    if (name == u"mic") return RecordingSource::Mic;
    return RecordingSource::Stream;
}

// Only id and startedAt go through the required readers. filePath, endedAt and folderId stay
// optionals, so absence remains distinct from an empty value.
Recording Recording::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("Recording"));
    Recording rec;
    rec.id = r.requiredText(QStringLiteral("id"));
    rec.filePath = r.optionalText(QStringLiteral("filePath"));
    rec.stationName = r.text(QStringLiteral("stationName"));
    rec.stationUuid = r.text(QStringLiteral("stationuuid"));
    rec.trackTitle = r.text(QStringLiteral("trackTitle"));
    rec.artist = r.text(QStringLiteral("artist"));
    rec.album = r.text(QStringLiteral("album"));
    rec.description = r.text(QStringLiteral("description"));
    rec.tags = r.textList(QStringLiteral("tags"));
    rec.codec = r.text(QStringLiteral("codec"));
    rec.streamContentType = r.text(QStringLiteral("streamContentType"));
    rec.bitrate = r.integer(QStringLiteral("bitrate"));
    rec.startedAt = r.requiredDateTime(QStringLiteral("startedAt"));
    rec.endedAt = r.strictDateTime(QStringLiteral("endedAt"));
    rec.fileSize = r.integer(QStringLiteral("fileSize"));
    rec.source = recordingSourceFromName(r.text(QStringLiteral("source")));
    rec.originalFilename = r.text(QStringLiteral("originalFilename"));
    rec.folderId = r.optionalText(QStringLiteral("folderId"));
    return rec;
}

json::Value Recording::toJson() const
{
    // Arguments are evaluated before addIf() tests its condition, so the ternary for endedAt is
    // needed: without it an absent end time would be dereferenced.
    return json::Object()
        .add(QStringLiteral("id"), id)
        .addIf(filePath.has_value(), QStringLiteral("filePath"), filePath)
        .add(QStringLiteral("stationName"), stationName)
        .add(QStringLiteral("stationuuid"), stationUuid)
        .add(QStringLiteral("trackTitle"), trackTitle)
        .addIf(!artist.isEmpty(), QStringLiteral("artist"), artist)
        .addIf(!album.isEmpty(), QStringLiteral("album"), album)
        .add(QStringLiteral("description"), description)
        .add(QStringLiteral("tags"), json::Value::array(tags))
        .add(QStringLiteral("codec"), codec)
        .addIf(!streamContentType.isEmpty(), QStringLiteral("streamContentType"), streamContentType)
        .add(QStringLiteral("bitrate"), bitrate)
        .add(QStringLiteral("startedAt"), json::formatDateTime(startedAt))
        .addIf(endedAt.has_value(), QStringLiteral("endedAt"),
               endedAt ? json::Value(json::formatDateTime(*endedAt)) : json::Value())
        .add(QStringLiteral("fileSize"), fileSize)
        .add(QStringLiteral("source"), recordingSourceName(source))
        .addIf(!originalFilename.isEmpty(), QStringLiteral("originalFilename"), originalFilename)
        .addIf(folderId.has_value(), QStringLiteral("folderId"), folderId)
        .value();
}

// The first non-empty text wins, from the most specific to the file name; the result is empty when
// all three are.
QString Recording::displayTitle() const
{
    if (!trackTitle.isEmpty()) return trackTitle;
    if (!stationName.isEmpty()) return stationName;
    return originalFilename;
}

// Artist and album come first, joined when both are set. Otherwise the station or file name is
// used, unless it is already the title: with no track title, station "Jazz" and file "a.mp3", the
// title is "Jazz" and the subtitle "a.mp3".
QString Recording::displaySubtitle() const
{
    QStringList credits;
    if (!artist.isEmpty()) credits.append(artist);
    if (!album.isEmpty()) credits.append(album);
    if (!credits.isEmpty()) return credits.join(QStringLiteral(" \u00B7 "));
    const QString title = displayTitle();
    if (!stationName.isEmpty() && stationName != title) return stationName;
    if (!originalFilename.isEmpty() && originalFilename != title) return originalFilename;
    return {};
}

// The difference is signed and in milliseconds; a recording without an end has no duration, which
// is not the same as zero.
std::optional<std::chrono::milliseconds> Recording::duration() const
{
    if (!endedAt) return std::nullopt;
    return std::chrono::milliseconds(startedAt.msecsTo(*endedAt));
}

// An invalid QVariant reaches QML as undefined, which lets a script tell a missing end from a
// date.
QVariant Recording::endedAtForQml() const
{
    return endedAt ? QVariant(*endedAt) : QVariant();
}

QVariant Recording::folderIdForQml() const
{
    return folderId ? QVariant(*folderId) : QVariant();
}

RecordingSearchHit RecordingSearchHit::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("RecordingSearchHit"));
    // The braces fill the members in declaration order, id and then snippet. Both are QString, so
    // swapping the members in the struct would still compile but exchange their contents.
    RecordingSearchHit hit{r.requiredText(QStringLiteral("id")), r.text(QStringLiteral("snippet"))};
    r.optionalText(QStringLiteral("matchedIn")); // checked, not kept
    return hit;
}

} // namespace wavorly
