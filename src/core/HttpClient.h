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
#include <optional>
#include <utility>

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
    // False for streamed or multipart bodies, which cannot be sent a second time.
    bool replayable = true;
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

struct HttpTimeouts
{
    std::optional<std::chrono::milliseconds> head;  // until status and headers have arrived
    std::optional<std::chrono::milliseconds> total; // until the whole body has arrived
};

class HttpClient
{
public:
    virtual ~HttpClient() = default;
    // Fails with TimeoutException, NetworkException; any HTTP status is a response.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts timeouts = {}) = 0;
};

// Sends through a QNetworkAccessManager of its own. Redirects are followed only within one origin, so
// headers such as Authorization never travel to another host.
class PlatformHttpClient : public HttpClient
{
public:
    PlatformHttpClient();
    ~PlatformHttpClient() override;
    QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts timeouts = {}) override;
    QNetworkAccessManager *networkAccessManager() const;

private:
    std::unique_ptr<QNetworkAccessManager> nam_;
};

} // namespace wavorly
