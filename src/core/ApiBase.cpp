/*
 * Builds, sends and decodes requests to a JSON API under one base URL. uri() makes the address,
 * headers() adds the credentials, and send() or get() passes the request to the shared client. The
 * decoders do not look at the status, so check() has to run on a response before decodeArray() or
 * decodeObject(). A session goes into the query only while no bearer token is set.
 */
#include "core/ApiBase.h"

#include "core/Errors.h"
#include "core/Redact.h"

namespace wavorly {

namespace {

// HTML form encoding: unreserved characters stay, a space becomes "+", everything else is %XX.
QString formEncode(const QString &text)
{
    // "*" is left alone and "~" is forced to %7E, so "a b~*" becomes "a+b%7E*". A literal plus is
    // already %2B when spaces turn into "+", so the two stay distinct.
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral("*"), QByteArrayLiteral("~"));
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

} // namespace

ApiBase::ApiBase(QString baseUrl, std::shared_ptr<HttpClient> client, std::optional<Milliseconds> timeout)
    : baseUrl_(std::move(baseUrl)), client_(std::move(client)), timeout_(timeout)
{
    if (!client_)
        client_ = std::make_shared<PlatformHttpClient>();
    const QUrl base(baseUrl_);
    baseOrigin_ = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

bool ApiBase::isOwnOrigin(const QUrl &url) const
{
    return url.scheme().compare(baseOrigin_.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(baseOrigin_.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == u"https" ? 443 : 80) ==
               baseOrigin_.port(baseOrigin_.scheme() == u"https" ? 443 : 80) &&
           url.userInfo().isEmpty();
}

Headers ApiBase::headers(const Headers &extra, const QUrl &url) const
{
    Headers out{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    // The token goes only to the API's own origin, so a request to another host leaves without it.
    // An empty URL counts as our own.
    if (bearerToken_ && (url.isEmpty() || isOwnOrigin(url)))
        out.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + bearerToken_->toUtf8()});
    for (const Header &h : extra)
        setHeader(out, h.first, h.second);
    return out;
}

QUrl ApiBase::uri(const QString &path, const QueryParams &query, const std::optional<QString> &session) const
{
    QueryParams params = query;
    if (session && !bearerToken_) {
        // Removes a session the caller already put in the query, so the parameter appears once.
        params.removeIf([](const auto &p) { return p.first == u"session"; });
        params.append({QStringLiteral("session"), *session});
    }
    QUrl url(baseUrl_ + path);
    if (!params.isEmpty()) {
        QStringList pairs;
        pairs.reserve(params.size());
        for (const auto &[key, value] : std::as_const(params))
            pairs.append(formEncode(key) + u'=' + formEncode(value));
        // The pairs are already encoded, so the query is set as it stands: q with "a b&c" gives
        // q=a+b%26c.
        url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    }
    return url;
}

QCoro::Task<HttpResponse> ApiBase::send(const QByteArray &method, const QUrl &url, std::optional<QByteArray> body,
                                        std::optional<Milliseconds> timeout) const
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    Headers extra;
    if (body)
        extra.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.headers = headers(extra, url);
    request.body = std::move(body);
    HttpTimeouts timeouts;
    // A timeout given for this call wins over the default. It limits the head here, while get()
    // sets the total.
    timeouts.head = timeout ? timeout : timeout_;
    // The copy lives in the coroutine's frame and keeps the client alive while the request is
    // pending, even if this object is destroyed meanwhile.
    auto client = client_;
    co_return co_await client->send(std::move(request), timeouts);
}

QCoro::Task<HttpResponse> ApiBase::send(const QByteArray &method, const QUrl &url, const json::Value &body,
                                        std::optional<Milliseconds> timeout) const
{
    return send(method, url, std::optional<QByteArray>(body.toJson()), timeout);
}

QCoro::Task<HttpResponse> ApiBase::get(const QUrl &url, const Headers &extra) const
{
    HttpRequest request;
    request.url = url;
    request.headers = headers(extra, url);
    HttpTimeouts timeouts;
    timeouts.total = timeout_;
    auto client = client_;
    co_return co_await client->send(std::move(request), timeouts);
}

void ApiBase::check(const HttpResponse &response, bool includeBody)
{
    // Anything outside 200 to 299 throws, a redirect status such as 304 included.
    if (response.status >= 200 && response.status <= 299)
        return;
    QString message = QStringLiteral("HTTP ") + QString::number(response.status);
    if (includeBody)
        message += QStringLiteral(": ") + response.text();
    throw ApiException(message);
}

QJsonArray ApiBase::decodeArray(const HttpResponse &response)
{
    try {
        return json::parseArray(response.text().toUtf8());
    } catch (const json::JsonError &e) {
        // Callers see a FormatException for malformed JSON and need not know the parser's own
        // error type.
        throw FormatException(e.message());
    }
}

QJsonObject ApiBase::decodeObject(const HttpResponse &response)
{
    try {
        return json::parseObject(response.text().toUtf8());
    } catch (const json::JsonError &e) {
        throw FormatException(e.message());
    }
}

QString ApiBase::segment(const QString &id)
{
    // Percent-encoding leaves dots as they are, so "." and ".." would act as path steps. A slash
    // is encoded: "a/b" becomes "a%2Fb" and stays one segment.
    if (id.isEmpty() || id == u"." || id == u"..")
        throw std::invalid_argument("an id must not be empty, \".\" or \"..\"");
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QueryParams ApiBase::page(int limit, int offset)
{
    return {{QStringLiteral("limit"), QString::number(limit)}, {QStringLiteral("offset"), QString::number(offset)}};
}

QCoro::Task<HttpResponse> ApiBase::scrubbed(QCoro::Task<HttpResponse> pending)
{
    try {
        // Awaiting inside the try lets a failure of the pending request be caught here and its
        // message redacted. Other exception types pass through unchanged.
        co_return co_await std::move(pending);
    } catch (const NetworkException &e) {
        throw NetworkException(redactSecrets(e.message()));
    }
}

} // namespace wavorly
