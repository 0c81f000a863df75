#include "services/capture/CaptureNames.h"

#include <algorithm>

namespace wavorly {

namespace {

// The station keeps at most this much of the room, so a long station name still leaves the title some.
constexpr qsizetype kMaxStationChars = 60;

bool keeps(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

} // namespace

QString captureNamePart(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!inSpace)
                out.append(u'_');
            inSpace = true;
        } else if (keeps(c)) {
            out.append(c.toLower());
            inSpace = false;
        }
        // Other characters vanish and leave the whitespace around them one run, as a pattern that first
        // deletes them and then folds whitespace would.
    }
    return out;
}

QString captureFileExtension(const QString &codec)
{
    const QString c = codec.toLower();
    if (c.contains(u"aac") || c.contains(u"mp4"))
        return QStringLiteral("aac");
    if (c.contains(u"ogg") || c.contains(u"vorbis") || c.contains(u"opus"))
        return QStringLiteral("ogg");
    if (c.contains(u"flac"))
        return QStringLiteral("flac");
    if (c.contains(u"wma"))
        return QStringLiteral("wma");
    return QStringLiteral("mp3");
}

QString captureFileName(const QString &station, const QString &title, qint64 msSinceEpoch,
                        const QString &extension, int suffix)
{
    // Every part is ASCII, so a character is a byte and any cut lies on a character boundary.
    QString tail = u'_' + QString::number(msSinceEpoch);
    if (suffix > 0)
        tail += u'-' + QString::number(suffix);
    tail += u'.' + extension;
    qsizetype room = std::max<qsizetype>(0, kMaxCaptureFileNameBytes - tail.size() - 1);
    const QString stationPart = captureNamePart(station).left(std::min(room, kMaxStationChars));
    room -= stationPart.size();
    return stationPart + u'_' + captureNamePart(title).left(room) + tail;
}

} // namespace wavorly
