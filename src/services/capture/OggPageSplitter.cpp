#include "services/capture/OggPageSplitter.h"

#include <algorithm>
#include <cstring>

namespace wavorly {

namespace {

constexpr char kCapture[4] = {'O', 'g', 'g', 'S'};
constexpr uchar kBeginningOfStream = 0x02;

// The first capture pattern in [from, n), or -1.
qsizetype indexOfCapture(const char *data, qsizetype from, qsizetype n)
{
    while (n - from >= 4) {
        const void *hit = std::memchr(data + from, kCapture[0], size_t(n - from - 3));
        if (!hit)
            return -1;
        const qsizetype p = static_cast<const char *>(hit) - data;
        if (std::memcmp(data + p, kCapture, 4) == 0)
            return p;
        from = p + 1;
    }
    return -1;
}

qint64 granuleOf(QByteArrayView page)
{
    quint64 g = 0;
    for (int i = 7; i >= 0; --i)
        g = (g << 8) | uchar(page[6 + i]);
    return qint64(g);
}

} // namespace

QList<QByteArray> OggPageSplitter::add(QByteArrayView bytes)
{
    QList<QByteArray> pages;
    if (bytes.isEmpty())
        return pages;
    // Without pending bytes the chunk is cut where it lies; only its unfinished tail is copied.
    const bool direct = pending_.isEmpty();
    if (!direct) {
        pending_.append(bytes.data(), bytes.size());
        // A page still short of its length: nothing to rescan until enough has arrived.
        if (pending_.size() < needed_)
            return pages;
    }
    needed_ = 0;

    const char *data = direct ? bytes.data() : pending_.constData();
    const qsizetype n = direct ? bytes.size() : pending_.size();
    qsizetype searchFrom = 0;
    qsizetype keepFrom = n;
    for (;;) {
        const qsizetype p = indexOfCapture(data, searchFrom, n);
        if (p < 0) {
            // A pattern may begin in the last three bytes; bytes of pages already cut never count.
            keepFrom = std::max(searchFrom, n - 3);
            break;
        }
        const qsizetype left = n - p;
        if (left < kHeaderBytes) {
            keepFrom = p;
            needed_ = kHeaderBytes;
            break;
        }
        const int segments = uchar(data[p + 26]);
        if (left < kHeaderBytes + segments) {
            keepFrom = p;
            needed_ = kHeaderBytes + segments;
            break;
        }
        qsizetype length = kHeaderBytes + segments;
        for (int i = 0; i < segments; ++i)
            length += uchar(data[p + kHeaderBytes + i]);
        if (left < length) {
            keepFrom = p;
            needed_ = length;
            break;
        }
        const QByteArrayView page(data + p, length);
        notePage(page);
        pages.append(page.toByteArray());
        searchFrom = p + length;
    }
    if (keepFrom >= n)
        pending_.clear();
    else if (direct)
        pending_ = QByteArray(data + keepFrom, n - keepFrom);
    else if (keepFrom > 0)
        pending_.remove(0, keepFrom);
    return pages;
}

void OggPageSplitter::notePage(QByteArrayView page)
{
    if (headersComplete_)
        return;
    const bool bos = uchar(page[5]) & kBeginningOfStream;
    if (granuleOf(page) <= 0 && (bos || !headers_.isEmpty()))
        headers_.append(page.data(), page.size());
    else
        headersComplete_ = true;
}

} // namespace wavorly
