#pragma once
// The HTTP client that API objects send through. The platform client speaks to the network; the
// authenticated client of the account module wraps another client and stamps the token on each request.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <memory>
#include <functional>
#include <optional>
#include <utility>

class QIODevice;
class QNetworkAccessManager;

namespace wavorly {

using Header = std::pair<QByteArray, QByteArray>;
using Headers = QList<Header>;

// Case-insensitive look-up in a header list; the last entry of a name wins.
std::optional<QByteArray> headerValue(const Headers &headers, const QByteArray &name);
void setHeader(Headers &headers, const QByteArray &name, const QByteArray &value);

struct HttpRequest
{
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    Headers headers;
    std::optional<QByteArray> body;
    // Read by the transport as it sends, instead of `body`, for bodies too large to hold in memory.
    // The request must carry a Content-Length, and is replayable only through `rewindBody`.
    std::shared_ptr<QIODevice> bodyStream;
    // False for streamed or multipart bodies, which cannot be sent a second time as they are.
    bool replayable = true;
    // A streamed body from its start again (a file read anew), for sending it once more after a 401;
    // none when it cannot be had.
    std::function<std::shared_ptr<QIODevice>()> rewindBody;
    // The most answer bytes this request may buffer, where it needs another cap than the client's.
    std::optional<qint64> maxBodyBytes;
};

struct HttpResponse
{
    int status = 0;
    Headers headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const { return headerValue(headers, name); }
    // The body as text by the charset of its content type: "application/json" without a charset is
    // UTF-8, any other type without one Latin-1. Malformed UTF-8 throws FormatException.
    QString text() const;
};

// The body of an answer, read piece by piece so that it is never held whole. Dropping it, or cancel(),
// ends the transfer.
class HttpBodyStream
{
public:
    virtual ~HttpBodyStream() = default;
    // The next piece; none once the body has ended. Fails with TimeoutException when nothing arrives for
    // the client's idle limit while the caller waits, and with NetworkException when the transfer breaks
    // or was cancelled.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
    virtual void cancel() = 0;
};

struct HttpStreamedResponse
{
    int status = 0;
    Headers headers;
    std::shared_ptr<HttpBodyStream> body;

    std::optional<QByteArray> header(const QByteArray &name) const { return headerValue(headers, name); }
};

struct HttpTimeouts
{
    std::optional<std::chrono::milliseconds> head;  // until status and headers have arrived
    std::optional<std::chrono::milliseconds> total; // until the whole body has arrived
};

// What one answer may cost at most. Every answer is held in memory whole, so none may grow without end
// or hold its request open for ever.
struct HttpLimits
{
    static constexpr qint64 defaultMaxBodyBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultIdleTimeout{30'000};

    qint64 maxBodyBytes = defaultMaxBodyBytes; // unless the request sets its own
    // The call fails when no byte has moved for this long, from the start of the request to its end.
    std::chrono::milliseconds idleTimeout = defaultIdleTimeout;
};

class HttpClient
{
public:
    virtual ~HttpClient() = default;
    // Fails with TimeoutException (also when the answer stalls), NetworkException, FormatException (an
    // answer over its cap); any HTTP status is a response.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts timeouts = {}) = 0;
    // The answer once its head has arrived; the body is the caller's to read or cancel. Clients that
    // cannot stream fail with NetworkException.
    virtual QCoro::Task<HttpStreamedResponse> open(HttpRequest request, HttpTimeouts timeouts = {});
};

// Sends through a QNetworkAccessManager of its own. Redirects are followed only within one origin, so
// headers such as Authorization never travel to another host. The body is read as it arrives, so a cap
// or a stall ends the transfer at once; an answer the caller stopped waiting for stays bounded too.
class PlatformHttpClient : public HttpClient
{
public:
    explicit PlatformHttpClient(HttpLimits limits = {});
    ~PlatformHttpClient() override;
    QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts timeouts = {}) override;
    // Waits for the head under `timeouts.head`, else under the idle limit; the body has no size cap
    // because nothing of it is buffered beyond one piece.
    QCoro::Task<HttpStreamedResponse> open(HttpRequest request, HttpTimeouts timeouts = {}) override;
    QNetworkAccessManager *networkAccessManager() const;
    const HttpLimits &limits() const { return limits_; }

private:
    std::unique_ptr<QNetworkAccessManager> nam_;
    HttpLimits limits_;
};

} // namespace wavorly
