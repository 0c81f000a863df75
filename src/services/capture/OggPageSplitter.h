#pragma once
// Cuts the bytes of an Ogg stream, arriving in chunks of any size, into whole pages, so that a capture
// starts a new file only at a page boundary, and keeps the stream's header pages so that every later
// file can begin with them. Checksums are not checked and the codec inside is not read.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace wavorly {

class OggPageSplitter
{
public:
    // Every page that is now complete, each a copy of its own, in stream order.
    QList<QByteArray> add(QByteArrayView bytes);

    // The header pages joined, once the first page that is not one has been seen; empty before, and
    // empty for a stream joined in the middle.
    QByteArray headerBytes() const { return headersComplete_ ? headers_ : QByteArray(); }
    bool headersComplete() const { return headersComplete_; }

    // The fixed part of a page header before its segment table.
    static constexpr qsizetype kHeaderBytes = 27;
    static bool continuesPacket(QByteArrayView page) { return page.size() > 5 && (uchar(page[5]) & 0x01); }

private:
    void notePage(QByteArrayView page);

    // Bytes not yet cut: the unfinished part of one page, or up to three bytes that may begin a pattern.
    QByteArray pending_;
    // How many pending bytes the next cut needs at least; fewer cannot finish anything.
    qsizetype needed_ = 0;
    QByteArray headers_;
    bool headersComplete_ = false;
};

} // namespace wavorly
