#pragma once
// Cuts the bytes of an Ogg stream, arriving in chunks of any size, into whole pages, so that a capture
// starts a new file only at a page boundary. It follows the stream's chained links: a station changes
// track by starting a new link (a beginning-of-stream page, a new serial, its own header pages with a
// new comment header), so each link's header pages are kept, to begin every file of that link, and its
// comment header is read for the track's title. Checksums are not checked; audio packets are not read.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace wavorly {

class OggPageSplitter
{
public:
    struct Page
    {
        QByteArray bytes;
        // A header page of its link (the beginning-of-stream page and those after it that carry no
        // audio position); the first page that is not one completes the link's header set.
        bool header = false;
        // The beginning-of-stream page that opens a new link.
        bool startsLink = false;
        // The link's first page that is not a header page. It carries the link's header set (empty as
        // headerBytes() would be) and title, as they stand at this page: later pages of the same chunk
        // may already belong to the next link.
        bool completesHeaders = false;
        QByteArray headers;
        std::optional<QString> title;
        // The audio this page adds to its link: samples of the link's Vorbis or Opus stream at
        // sampleRate, read from granule positions. A rate of 0: not known (another codec, a link joined
        // in the middle), so the page can only be measured by its size.
        qint64 samples = 0;
        int sampleRate = 0;
    };

    // Every page that is now complete, each a copy of its own, in stream order.
    QList<Page> add(QByteArrayView bytes);

    // The current link's header pages joined, once its first page that is not a header page has been
    // seen; empty before, for a stream joined in the middle of a link, and for a header set over
    // kMaxHeaderBytes (cover art inside a comment header).
    QByteArray headerBytes() const { return headersComplete_ && !headersTooLarge_ ? headers_ : QByteArray(); }
    bool headersComplete() const { return headersComplete_; }
    // "Artist - Title" (or the title alone) from the current link's Vorbis or Opus comment header, once
    // its header set is complete; none without a usable TITLE.
    std::optional<QString> linkTitle() const { return headersComplete_ ? title_ : std::nullopt; }

    // The fixed part of a page header before its segment table.
    static constexpr qsizetype kHeaderBytes = 27;
    static constexpr qsizetype kMaxHeaderBytes = 4 * 1024 * 1024;
    static bool continuesPacket(QByteArrayView page) { return page.size() > 5 && (uchar(page[5]) & 0x01); }

private:
    Page notePage(QByteArrayView page);
    void measure(Page &out, QByteArrayView page);

    // Bytes not yet cut: the unfinished part of one page, or up to three bytes that may begin a pattern.
    QByteArray pending_;
    // How many pending bytes the next cut needs at least; fewer cannot finish anything.
    qsizetype needed_ = 0;
    QByteArray headers_;
    bool headersComplete_ = false;
    bool headersTooLarge_ = false;
    bool sawPage_ = false;
    std::optional<QString> title_;
    // The link's audio stream, once its header set is complete.
    quint32 audioSerial_ = 0;
    int sampleRate_ = 0;
    // The granule position the next page of the audio stream counts from; none until one is known.
    std::optional<qint64> lastGranule_;
    std::optional<quint32> nextSequence_; // that of the page right after the stream's header pages
};

// The title a Vorbis ("\x03vorbis") or Opus ("OpusTags") comment packet names: "ARTIST - TITLE", or
// TITLE alone; none for another packet, a broken one or one without a usable TITLE.
std::optional<QString> oggCommentTitle(QByteArrayView packet);

} // namespace wavorly
