#include "services/capture/OggPageSplitter.h"

#include "audio/IcyTitles.h"

#include <QHash>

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

quint32 serialOf(QByteArrayView page)
{
    return quint32(uchar(page[14])) | quint32(uchar(page[15])) << 8 | quint32(uchar(page[16])) << 16 |
           quint32(uchar(page[17])) << 24;
}

quint32 sequenceOf(QByteArrayView page)
{
    return quint32(uchar(page[18])) | quint32(uchar(page[19])) << 8 | quint32(uchar(page[20])) << 16 |
           quint32(uchar(page[21])) << 24;
}

quint32 le32At(const QByteArray &bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 | quint32(uchar(bytes[at + 2])) << 16 |
           quint32(uchar(bytes[at + 3])) << 24;
}

// What the header pages say about the link's audio: the logical stream whose first packet identifies
// Vorbis or Opus (a link may group other streams with it), its comment packet, the sample rate its granule
// positions count in and the sequence number its first audio page would carry.
struct LinkAudio
{
    QByteArray comment;
    quint32 serial = 0;
    int rate = 0;
    std::optional<quint32> nextSequence;
};

LinkAudio linkAudio(const QByteArray &headers)
{
    struct Stream
    {
        int packets = 0;
        QByteArray current;
        bool audio = false;
        int rate = 0;
        quint32 lastSequence = 0;
    };
    QHash<quint32, Stream> streams;
    LinkAudio out;
    std::optional<quint32> audioSerial;
    qsizetype p = 0;
    while (p + OggPageSplitter::kHeaderBytes <= headers.size()) {
        const QByteArrayView page(headers.constData() + p, headers.size() - p);
        const int segments = uchar(page[26]);
        qsizetype body = OggPageSplitter::kHeaderBytes + segments;
        const quint32 serial = serialOf(page);
        Stream &stream = streams[serial];
        stream.lastSequence = sequenceOf(page);
        for (int i = 0; i < segments; ++i) {
            const int lacing = uchar(page[OggPageSplitter::kHeaderBytes + i]);
            stream.current.append(page.sliced(body, lacing));
            body += lacing;
            if (lacing == 255)
                continue;
            const QByteArray packet = std::exchange(stream.current, QByteArray());
            if (++stream.packets == 1) {
                if (packet.startsWith("\x01vorbis") && packet.size() >= 16) {
                    stream.audio = true;
                    stream.rate = int(std::min<quint32>(le32At(packet, 12), 1'000'000));
                } else if (packet.startsWith("OpusHead")) {
                    stream.audio = true;
                    stream.rate = 48000; // Opus counts granules at 48 kHz whatever it was made from
                }
                if (stream.audio && !audioSerial)
                    audioSerial = serial;
            } else if (stream.packets == 2 && stream.audio && serial == audioSerial && out.comment.isEmpty()) {
                out.comment = packet;
            }
        }
        p += body;
    }
    if (!audioSerial)
        return out;
    const Stream &audio = streams[*audioSerial];
    out.serial = *audioSerial;
    // A rate no encoder makes is a broken header: the pages are measured by their size instead.
    if (audio.rate >= 1000 && audio.rate <= 768000)
        out.rate = audio.rate;
    out.nextSequence = audio.lastSequence + 1;
    return out;
}

} // namespace

std::optional<QString> oggCommentTitle(QByteArrayView packet)
{
    qsizetype at = 0;
    if (packet.startsWith(QByteArrayView("\x03vorbis", 7)))
        at = 7;
    else if (packet.startsWith(QByteArrayView("OpusTags", 8)))
        at = 8;
    else
        return std::nullopt;
    const auto readLength = [&](quint32 &value) {
        if (packet.size() - at < 4)
            return false;
        value = quint32(uchar(packet[at])) | quint32(uchar(packet[at + 1])) << 8 |
                quint32(uchar(packet[at + 2])) << 16 | quint32(uchar(packet[at + 3])) << 24;
        at += 4;
        return true;
    };
    quint32 vendor = 0, count = 0;
    if (!readLength(vendor) || vendor > quint32(packet.size() - at))
        return std::nullopt;
    at += vendor;
    if (!readLength(count))
        return std::nullopt;
    std::optional<QString> title, artist;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!readLength(length) || length > quint32(packet.size() - at))
            return std::nullopt;
        const QByteArrayView field = packet.sliced(at, length);
        at += length;
        const qsizetype eq = field.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = field.first(eq).toByteArray().toUpper();
        // As long as the longest ICY title can be.
        const QString value = QString::fromUtf8(field.sliced(eq + 1).first(std::min<qsizetype>(field.size() - eq - 1, 4080))).trimmed();
        if (key == "TITLE" && !title && !value.isEmpty())
            title = value;
        else if (key == "ARTIST" && !artist && !value.isEmpty())
            artist = value;
    }
    if (!title)
        return std::nullopt;
    return cleanIcyTitle(artist ? *artist + QStringLiteral(" - ") + *title : *title);
}

QList<OggPageSplitter::Page> OggPageSplitter::add(QByteArrayView bytes)
{
    QList<Page> pages;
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
        pages.append(notePage(page));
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

OggPageSplitter::Page OggPageSplitter::notePage(QByteArrayView page)
{
    Page out{page.toByteArray(), false, false, false, {}, std::nullopt};
    const bool bos = uchar(page[5]) & kBeginningOfStream;
    const bool first = !std::exchange(sawPage_, true);
    if (first && !bos) {
        // Joined in the middle of a link: no header set until the next link.
        headersComplete_ = true;
        out.completesHeaders = true;
        return out;
    }
    if (first || (bos && headersComplete_)) {
        headers_.clear();
        headersComplete_ = false;
        headersTooLarge_ = false;
        title_.reset();
        sampleRate_ = 0;
        lastGranule_.reset();
        nextSequence_.reset();
        out.startsLink = true;
    }
    if (headersComplete_) {
        measure(out, page);
        return out;
    }
    // Further beginning-of-stream pages before any audio are streams grouped into the same link.
    if (bos || granuleOf(page) <= 0) {
        out.header = true;
        if (headers_.size() + page.size() > kMaxHeaderBytes) {
            headersTooLarge_ = true;
            headers_.clear();
        }
        if (!headersTooLarge_)
            headers_.append(page.data(), page.size());
        return out;
    }
    headersComplete_ = true;
    if (!headersTooLarge_) {
        const LinkAudio audio = linkAudio(headers_);
        title_ = oggCommentTitle(audio.comment);
        audioSerial_ = audio.serial;
        sampleRate_ = audio.rate;
        nextSequence_ = audio.nextSequence;
    }
    out.completesHeaders = true;
    out.headers = headerBytes();
    out.title = title_;
    measure(out, page);
    return out;
}

void OggPageSplitter::measure(Page &out, QByteArrayView page)
{
    if (!sampleRate_)
        return;
    out.sampleRate = sampleRate_;
    if (serialOf(page) != audioSerial_)
        return;
    // The link's first audio page counts from its start only when no page lies between it and the header
    // pages; joined later, the audio is measured from the first position seen.
    if (const std::optional<quint32> expected = std::exchange(nextSequence_, std::nullopt))
        if (sequenceOf(page) == *expected)
            lastGranule_ = 0;
    const qint64 granule = granuleOf(page);
    if (granule < 0)
        return; // no packet ends on this page
    if (lastGranule_ && granule > *lastGranule_)
        out.samples = granule - *lastGranule_;
    lastGranule_ = granule;
}

} // namespace wavorly
