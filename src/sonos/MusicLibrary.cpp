/*
 * Completes album-art paths with the speaker's address and port; no slash is added, so a path must
 * start with one.
 */
#include "sonos/MusicLibrary.h"

#include "sonos/SonosSpeaker.h"

namespace wavorly::sonos {

QString MusicLibrary::buildAlbumArtFullUri(const QString &uri) const
{
    if (uri.startsWith(QStringLiteral("http:")) || uri.startsWith(QStringLiteral("https:")))
        return uri;
    return QStringLiteral("http://") + speaker_.ip() + QStringLiteral(":1400") + uri;
}

} // namespace wavorly::sonos
