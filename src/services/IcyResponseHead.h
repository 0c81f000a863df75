#pragma once
// The framing of a stream server's answer, as the ICY title reader reads it off a connection of its own:
// the response head (an HTTP/1.x status line, or the "ICY 200 OK" of old SHOUTcast servers, which Qt's
// HTTP stack refuses, then header fields) and a body in chunked transfer coding. Both are bounded, so a
// head or a chunk line that never ends fails instead of growing.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

namespace wavorly {

// Collects one response head from the start of a connection. Interim heads (1xx but 101) are skipped, as
// Qt skips them; an "ICY" status line is read as HTTP/1.0.
class IcyResponseHead
{
public:
    enum class Status { Reading, Complete, Invalid, TooLong };
    // Over every head of the connection, interim ones included.
    static constexpr qsizetype kMaxBytes = 32 * 1024;
    static constexpr int kMaxFields = 100;

    // Takes head bytes from the front of `bytes` and returns how many it took. Once the head is complete
    // or has failed it takes nothing more: the rest belongs to the body.
    qsizetype feed(QByteArrayView bytes);

    Status status() const { return status_; }
    int statusCode() const { return code_; }
    // "ICY", "HTTP/1.0" or "HTTP/1.1".
    QByteArray protocol() const { return protocol_; }
    // The values of every field of that name (any case), joined by ", " as Qt joins them; null when none.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;

private:
    Status takeLine(const QByteArray &line);
    bool takeStatusLine(const QByteArray &line);

    Status status_ = Status::Reading;
    QByteArray line_;
    qsizetype total_ = 0;
    bool statusLineSeen_ = false;
    int code_ = 0;
    QByteArray protocol_;
    QList<std::pair<QByteArray, QByteArray>> fields_; // names in lower case, values trimmed
};

// Decodes a body in chunked transfer coding; chunk extensions and trailer fields are dropped.
class IcyChunkedBody
{
public:
    enum class Status { Reading, Done, Invalid };
    // A chunk-size line, extensions included.
    static constexpr qsizetype kMaxLineBytes = 1024;
    static constexpr qsizetype kMaxTrailerBytes = 32 * 1024;

    // Appends the chunk data in `bytes` to `data`; stops at the end of the body or at its first fault and
    // ignores whatever follows.
    Status feed(QByteArrayView bytes, QByteArray &data);
    Status status() const { return status_; }

private:
    enum class Step { Size, Data, DataEnd, Trailer };
    Status takeLine(const QByteArray &line);

    Status status_ = Status::Reading;
    Step step_ = Step::Size;
    QByteArray line_;
    qint64 left_ = 0;
    qsizetype trailerBytes_ = 0;
};

} // namespace wavorly
