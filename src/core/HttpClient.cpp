#include "core/HttpClient.h"

#include "core/Async.h"
#include "core/Errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

namespace wavorly {

std::optional<QByteArray> headerValue(const Headers &headers, const QByteArray &name)
{
    std::optional<QByteArray> found;
    for (const Header &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            found = h.second;
    return found;
}

void setHeader(Headers &headers, const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const Header &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

namespace {

// The charset parameter of a content type, lower-cased, without quotes.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

} // namespace

QString HttpResponse::text() const
{
    const QByteArray contentType = header(QByteArrayLiteral("Content-Type")).value_or(QByteArray());
    QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty()) {
        const QByteArray mime = contentType.split(';').first().trimmed().toLower();
        charset = mime == "application/json" ? QByteArrayLiteral("utf-8") : QByteArrayLiteral("iso-8859-1");
    }
    if (charset == "utf-8" || charset == "utf8") {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString out = decoder.decode(body);
        if (decoder.hasError())
            throw FormatException(QStringLiteral("Invalid UTF-8 in the response body"));
        return out;
    }
    if (charset == "us-ascii" || charset == "ascii") {
        for (char c : body)
            if (uchar(c) > 0x7f)
                throw FormatException(QStringLiteral("Invalid US-ASCII in the response body"));
        return QString::fromLatin1(body);
    }
    // Latin-1 for iso-8859-1 and for charsets we do not know, as browsers' HTTP clients do.
    return QString::fromLatin1(body);
}

namespace {

bool hasHead(QNetworkReply *reply)
{
    return reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Returns false when the timeout passed first. A destroyed reply also ends the wait.
QCoro::Task<bool> waitFor(QPointer<QNetworkReply> reply, bool headOnly,
                          std::optional<std::chrono::milliseconds> timeout)
{
    auto ready = [reply, headOnly] { return !reply || (headOnly ? hasHead(reply) : reply->isFinished()); };
    if (ready())
        co_return true;
    Wakeup wake;
    QObject context; // ends every connection below when this frame ends
    QTimer timer;
    auto fire = [&wake] { wake.fire(); };
    QObject::connect(reply, &QNetworkReply::finished, &context, fire);
    QObject::connect(reply, &QObject::destroyed, &context, fire);
    if (headOnly)
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&wake, reply] {
            if (hasHead(reply))
                wake.fire();
        });
    if (timeout) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &context, fire);
        timer.start(*timeout);
    }
    co_await wake;
    co_return ready();
}

QString describe(std::chrono::milliseconds ms, const QUrl &url)
{
    return QStringLiteral("Future not completed after %1 ms: %2")
        .arg(ms.count())
        .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
}

} // namespace

PlatformHttpClient::PlatformHttpClient() : nam_(std::make_unique<QNetworkAccessManager>())
{
    nam_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

PlatformHttpClient::~PlatformHttpClient() = default;

QNetworkAccessManager *PlatformHttpClient::networkAccessManager() const { return nam_.get(); }

QCoro::Task<HttpResponse> PlatformHttpClient::send(HttpRequest request, HttpTimeouts timeouts)
{
    QNetworkRequest nreq(request.url);
    for (const Header &h : std::as_const(request.headers))
        nreq.setRawHeader(h.first, h.second);
    QPointer<QNetworkReply> reply;
    if (request.body)
        reply = nam_->sendCustomRequest(nreq, request.method, *request.body);
    else
        reply = nam_->sendCustomRequest(nreq, request.method);
    // However this call ends, the reply goes away once it has finished; one we stopped waiting for
    // cleans up after itself when it finally ends.
    struct ReplyCleanup
    {
        QPointer<QNetworkReply> reply;
        ~ReplyCleanup()
        {
            if (!reply)
                return;
            if (reply->isFinished())
                reply->deleteLater();
            else
                QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        }
    } cleanup{reply};
    const QUrl url = request.url;

    // Until here nothing was awaited; `this` must not be touched after the first co_await.
    const auto start = std::chrono::steady_clock::now();
    if (timeouts.head && !co_await waitFor(reply, true, timeouts.head))
        throw TimeoutException(describe(*timeouts.head, url));
    std::optional<std::chrono::milliseconds> rest;
    if (timeouts.total) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        rest = std::max(std::chrono::milliseconds(0), *timeouts.total - spent);
    }
    if (!co_await waitFor(reply, false, rest))
        throw TimeoutException(describe(*timeouts.total, url));
    if (!reply)
        throw NetworkException(QStringLiteral("Request was cancelled: ") + url.toDisplayString(QUrl::RemoveQuery));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkException(reply->errorString());
    HttpResponse response;
    response.status = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.body = reply->readAll();
    co_return response;
}

} // namespace wavorly
