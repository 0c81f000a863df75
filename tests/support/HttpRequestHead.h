#pragma once
// Reading HTTP/1.1 requests off a connection's buffer, for the test servers (stand-in API, speaker fake).

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <optional>
#include <utility>

namespace wavorly::test {

struct ParsedHttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray head; // the raw request head, blank line included
    QByteArray body;
};

// Reads a request head (request line and headers, up to but without the blank line); none when its
// request line is malformed. `contentLength` is -1 when the header is there but not a whole number >= 0.
inline std::optional<ParsedHttpRequest> parseHttpHead(const QByteArray &head, qint64 *contentLength = nullptr)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 3)
        return std::nullopt;
    ParsedHttpRequest request;
    request.method = first[0];
    request.target = first[1];
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                length = -1;
        }
    }
    if (contentLength)
        *contentLength = length;
    return request;
}

// Takes one complete request (head and Content-Length body) off the front of `buffer`; none while the
// request is still incomplete or when its request line is malformed (`malformed` is then set).
inline std::optional<ParsedHttpRequest> takeHttpRequest(QByteArray &buffer, bool *malformed = nullptr)
{
    if (malformed)
        *malformed = false;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    qint64 length = 0;
    std::optional<ParsedHttpRequest> request = parseHttpHead(buffer.left(headEnd), &length);
    if (!request) {
        if (malformed)
            *malformed = true;
        return std::nullopt;
    }
    length = std::max<qint64>(length, 0);
    const qsizetype total = headEnd + 4 + length;
    if (buffer.size() < total)
        return std::nullopt; // the body is still on its way
    request->head = buffer.left(headEnd + 4);
    request->body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, total);
    return request;
}

} // namespace wavorly::test
