// Feeds arbitrary bytes through the response head reader of the ICY title reader and, after the head, the
// chunked body decoder, in uneven pieces.
#include "services/IcyResponseHead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    wavorly::IcyResponseHead head;
    qsizetype i = 0;
    while (i < bytes.size() && head.status() == wavorly::IcyResponseHead::Status::Reading) {
        const qsizetype n = std::min<qsizetype>(1 + uchar(bytes.at(i)) % 29, bytes.size() - i);
        const qsizetype used = head.feed(bytes.sliced(i, n));
        Q_ASSERT(used <= n);
        i += used;
        if (used < n)
            break;
    }
    Q_ASSERT(i <= wavorly::IcyResponseHead::kMaxBytes);
    (void)head.header("icy-metaint");
    (void)head.header("transfer-encoding");
    wavorly::IcyChunkedBody body;
    QByteArray out;
    while (i < bytes.size() && body.status() == wavorly::IcyChunkedBody::Status::Reading) {
        const qsizetype n = std::min<qsizetype>(1 + uchar(bytes.at(i)) % 13, bytes.size() - i);
        body.feed(bytes.sliced(i, n), out);
        i += n;
    }
    Q_ASSERT(out.size() <= qsizetype(size));
    return 0;
}
