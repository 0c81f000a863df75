#include "core/HttpClient.h"

#include "core/Async.h"
#include "core/Errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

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

QString shown(const QUrl &url) { return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery); }

QString sizeText(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString durationText(std::chrono::milliseconds ms)
{
    if (ms.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms.count() / 1000);
    return QStringLiteral("%1 ms").arg(ms.count());
}

// Takes a reply's body in as it arrives and ends the reply when the body passes its cap (or declares a
// length over it) or when nothing has moved for the idle limit. A child of the reply, so it keeps
// bounding an answer that its caller no longer waits for.
class BodyReader : public QObject
{
public:
    BodyReader(QNetworkReply *reply, bool expectBody, qint64 cap, std::chrono::milliseconds idle)
        : QObject(reply), reply_(reply), cap_(cap), idle_(idle), url_(reply->url())
    {
        // Without this the reply would buffer whatever the peer sends, whoever reads it.
        reply->setReadBufferSize(std::clamp<qint64>(cap + 1, 1, 256 * 1024));
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { stop(Limit::idle); });
        auto moved = [this] {
            if (!failure_)
                timer_.start(idle_);
        };
        if (expectBody)
            connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
                bool ok = false;
                const qint64 declared = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
                if (ok && declared > cap_)
                    stop(Limit::size);
            });
        connect(reply, &QNetworkReply::readyRead, this, [this, moved] {
            moved();
            take();
        });
        connect(reply, &QNetworkReply::downloadProgress, this, moved);
        connect(reply, &QNetworkReply::uploadProgress, this, moved);
        connect(reply, &QNetworkReply::finished, this, [this] {
            timer_.stop();
            take();
        });
        timer_.start(idle_);
    }

    // The error for a limit that ended the transfer; none while within both.
    std::optional<QString> failure() const { return failure_; }
    [[noreturn]] void rethrow() const
    {
        if (hit_ == Limit::idle)
            throw TimeoutException(*failure_);
        throw FormatException(*failure_);
    }
    QByteArray takeBody()
    {
        take();
        return std::exchange(body_, {});
    }

private:
    enum class Limit { size, idle };

    void take()
    {
        if (failure_ || !reply_)
            return;
        // One byte past the cap is enough to know.
        body_ += reply_->read(cap_ + 1 - body_.size());
        if (body_.size() > cap_)
            stop(Limit::size);
    }

    void stop(Limit limit)
    {
        if (failure_)
            return;
        hit_ = limit;
        failure_ = limit == Limit::size
                       ? QStringLiteral("The answer from %1 is larger than %2").arg(shown(url_), sizeText(cap_))
                       : QStringLiteral("No data from %1 for %2").arg(shown(url_), durationText(idle_));
        timer_.stop();
        body_ = QByteArray();
        if (reply_ && !reply_->isFinished())
            reply_->abort();
    }

    QPointer<QNetworkReply> reply_;
    const qint64 cap_;
    const std::chrono::milliseconds idle_;
    const QUrl url_;
    QTimer timer_;
    QByteArray body_;
    Limit hit_ = Limit::size;
    std::optional<QString> failure_;
};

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
    return QStringLiteral("Future not completed after %1 ms: %2").arg(ms.count()).arg(shown(url));
}

QNetworkReply *startReply(QNetworkAccessManager &nam, const HttpRequest &request)
{
    QNetworkRequest nreq(request.url);
    for (const Header &h : std::as_const(request.headers))
        nreq.setRawHeader(h.first, h.second);
    if (request.bodyStream) {
        // Without this Qt reads a sequential device whole into memory before it sends a byte.
        nreq.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        QNetworkReply *reply = nam.sendCustomRequest(nreq, request.method, request.bodyStream.get());
        // The reply reads the device until it ends, which may be after the caller stopped waiting.
        QObject::connect(reply, &QObject::destroyed, [device = request.bodyStream] { Q_UNUSED(device); });
        return reply;
    }
    if (request.body)
        return nam.sendCustomRequest(nreq, request.method, *request.body);
    return nam.sendCustomRequest(nreq, request.method);
}

// Waits for more of the body, for the end, or for the reply to go; false when the idle limit passed.
QCoro::Task<bool> waitForData(QPointer<QNetworkReply> reply, std::chrono::milliseconds idle)
{
    if (!reply || reply->bytesAvailable() > 0 || reply->isFinished())
        co_return true;
    Wakeup wake;
    QObject context;
    QTimer timer;
    bool timedOut = false;
    auto fire = [&wake] { wake.fire(); };
    QObject::connect(reply, &QNetworkReply::readyRead, &context, fire);
    QObject::connect(reply, &QNetworkReply::finished, &context, fire);
    QObject::connect(reply, &QObject::destroyed, &context, fire);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context, [&wake, &timedOut] {
        timedOut = true;
        wake.fire();
    });
    timer.start(idle);
    co_await wake;
    co_return !timedOut;
}

class PlatformBodyStream : public HttpBodyStream
{
public:
    static constexpr qint64 kPiece = 64 * 1024;

    PlatformBodyStream(QNetworkReply *reply, std::chrono::milliseconds idle) : reply_(reply), idle_(idle)
    {
        // The reply reads from the socket only as far as this, so a caller that reads slowly holds the
        // server back instead of filling memory.
        reply->setReadBufferSize(kPiece);
    }
    ~PlatformBodyStream() override { cancel(); }

    QCoro::Task<std::optional<QByteArray>> next() override
    {
        // Only the reply is touched after a wait: this object may be gone by then.
        const QPointer<QNetworkReply> reply = reply_;
        const auto idle = idle_;
        const QUrl url = reply ? reply->url() : QUrl();
        for (;;) {
            if (!reply)
                throw NetworkException(QStringLiteral("Download was cancelled: ") + shown(url));
            if (reply->bytesAvailable() > 0)
                co_return reply->read(kPiece);
            if (reply->isFinished()) {
                if (reply->error() != QNetworkReply::NoError)
                    throw NetworkException(reply->errorString());
                co_return std::nullopt;
            }
            if (!co_await waitForData(reply, idle))
                throw TimeoutException(QStringLiteral("No data from %1 for %2").arg(shown(url), durationText(idle)));
        }
    }

    void cancel() override
    {
        if (!reply_)
            return;
        QNetworkReply *reply = reply_;
        reply_ = nullptr;
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }

private:
    QPointer<QNetworkReply> reply_;
    const std::chrono::milliseconds idle_;
};

} // namespace

QCoro::Task<HttpStreamedResponse> HttpClient::open(HttpRequest request, HttpTimeouts)
{
    throw NetworkException(QStringLiteral("This client cannot stream answers: ") + shown(request.url));
    co_return {};
}

PlatformHttpClient::PlatformHttpClient(HttpLimits limits)
    : nam_(std::make_unique<QNetworkAccessManager>()), limits_(limits)
{
    nam_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

PlatformHttpClient::~PlatformHttpClient() = default;

QNetworkAccessManager *PlatformHttpClient::networkAccessManager() const { return nam_.get(); }

QCoro::Task<HttpResponse> PlatformHttpClient::send(HttpRequest request, HttpTimeouts timeouts)
{
    QPointer<QNetworkReply> reply = startReply(*nam_, request);
    const QPointer<BodyReader> reader = new BodyReader(reply, request.method != "HEAD",
                                                       request.maxBodyBytes.value_or(limits_.maxBodyBytes),
                                                       limits_.idleTimeout);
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
    if (!reply || !reader)
        throw NetworkException(QStringLiteral("Request was cancelled: ") + url.toDisplayString(QUrl::RemoveQuery));
    if (reader->failure())
        reader->rethrow();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkException(reply->errorString());
    HttpResponse response;
    response.status = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.body = reader->takeBody();
    if (reader->failure())
        reader->rethrow();
    co_return response;
}

QCoro::Task<HttpStreamedResponse> PlatformHttpClient::open(HttpRequest request, HttpTimeouts timeouts)
{
    const QPointer<QNetworkReply> reply = startReply(*nam_, request);
    reply->setReadBufferSize(PlatformBodyStream::kPiece);
    const auto idle = limits_.idleTimeout;
    const auto headLimit = timeouts.head.value_or(idle);
    const QUrl url = request.url;
    // Until the stream takes the reply over, any way out of here ends it.
    struct Pending
    {
        QPointer<QNetworkReply> reply;
        ~Pending()
        {
            if (!reply)
                return;
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
    } pending{reply};

    // `this` must not be touched after the first co_await.
    if (!co_await waitFor(reply, true, headLimit)) {
        if (timeouts.head)
            throw TimeoutException(describe(headLimit, url));
        throw TimeoutException(QStringLiteral("No data from %1 for %2").arg(shown(url), durationText(idle)));
    }
    if (!reply)
        throw NetworkException(QStringLiteral("Request was cancelled: ") + url.toDisplayString(QUrl::RemoveQuery));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkException(reply->errorString());
    HttpStreamedResponse response;
    response.status = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.body = std::make_shared<PlatformBodyStream>(reply, idle);
    pending.reply = nullptr;
    co_return response;
}

} // namespace wavorly
