// DIDL-Lite metadata from a speaker: track info and the media channel are read without failing (a
// malformed escape in the track URI aside), and a title written as DIDL-Lite reads back the same.
#include "sonos/DidlObject.h"
#include "sonos/MusicLibrary.h"
#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/TrackInfo.h"
#include "sonos/Xml.h"

#include <cstddef>
#include <cstdint>

using namespace wavorly::sonos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const MusicLibrary &library = SonosSpeaker::forIp(QStringLiteral("192.0.2.50")).musicLibrary();
    for (const QString &duration : {QStringLiteral("0:00:00"), QStringLiteral("0:03:30")}) {
        for (const QString &uri : {QString(), QStringLiteral("x-sonosapi-stream:s1?sid=254"), QStringLiteral("http://h/a%20b")}) {
            const TrackInfo info = readTrackInfo({{QStringLiteral("TrackDuration"), duration},
                                                  {QStringLiteral("TrackURI"), uri},
                                                  {QStringLiteral("TrackMetaData"), text}},
                                                 library);
            if (info.metadata != text || info.duration != duration)
                __builtin_trap();
        }
    }
    readMediaChannel(text);

    // Any title that XML can carry comes back unchanged.
    if (filterIllegalXmlChars(text) == text) {
        const DidlAudioBroadcast item(text);
        if (readMediaChannel(toDidlString({&item})) != text)
            __builtin_trap();
    }
    return 0;
}
