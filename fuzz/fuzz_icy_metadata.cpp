// Feeds arbitrary bytes through the ICY block framing and title reader, in uneven pieces.
#include "audio/IcyTitles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the metadata interval, the rest is the body.
    const qint64 metaint = 1 + data[0] % 64;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    wavorly::IcyMetadataParser parser(metaint);
    for (qsizetype i = 0; i < body.size();) {
        const qsizetype n = 1 + (uchar(body.at(i)) % 13);
        for (const QString &title : parser.feed(body.mid(i, n)))
            Q_ASSERT(!title.isEmpty());
        i += n;
    }
    wavorly::parseIcyTitleBlock(body);
    wavorly::cleanIcyTitle(wavorly::decodeIcyText(body));
    return 0;
}
