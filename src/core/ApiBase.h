#pragma once
// Base of the product's API clients: request URLs from the one base URL, the standard headers with the
// bearer token, sending with a default or per-call timeout, the status check and list decoding.
//
// Subclass methods are coroutines; they read what they need from the object before their first
// co_await, because a provider may replace the object (on a new token) while a call is in flight.

#include "core/Async.h"
#include "core/Errors.h"
#include "core/HttpClient.h"
#include "core/Json.h"

#include <QJsonObject>
#include <functional>

namespace wavorly {

using QueryParams = QList<std::pair<QString, QString>>;

// A token that can sign a request.
inline bool hasToken(const std::optional<QString> &token) { return token && !token->isEmpty(); }
using Milliseconds = std::chrono::milliseconds;

class ApiBase
{
public:
    ApiBase(QString baseUrl, std::shared_ptr<HttpClient> client, std::optional<Milliseconds> timeout = {});
    virtual ~ApiBase() = default;

    const QString &baseUrl() const { return baseUrl_; }
    const std::shared_ptr<HttpClient> &client() const { return client_; }
    std::optional<Milliseconds> defaultTimeout() const { return timeout_; }
    const std::optional<QString> &bearerToken() const { return bearerToken_; }
    // Assigned by the provider right after construction, never afterwards.
    void setBearerToken(std::optional<QString> token) { bearerToken_ = std::move(token); }

    // Headers for a request to `url`. The token goes only to the API's own origin.
    Headers headers(const Headers &extra = {}, const QUrl &url = {}) const;
    QUrl uri(const QString &path, const QueryParams &query = {}, const std::optional<QString> &session = {}) const;

    QCoro::Task<HttpResponse> send(const QByteArray &method, const QUrl &url,
                                   std::optional<QByteArray> body = {},
                                   std::optional<Milliseconds> timeout = {}) const;
    QCoro::Task<HttpResponse> send(const QByteArray &method, const QUrl &url, const json::Value &body,
                                   std::optional<Milliseconds> timeout = {}) const;
    QCoro::Task<HttpResponse> get(const QUrl &url, const Headers &extra = {}) const;

    // Throws ApiException "HTTP <code>" (", <body>" with includeBody) outside 200..299.
    static void check(const HttpResponse &response, bool includeBody = false);

    // All or nothing: the body must be a JSON array of objects, each read by fromJson.
    template <typename T, typename FromJson>
    static QList<T> decodeList(const HttpResponse &response, FromJson &&fromJson)
    {
        check(response);
        const QJsonArray array = decodeArray(response);
        QList<T> out;
        out.reserve(array.size());
        for (const QJsonValue &entry : array) {
            if (!entry.isObject())
                throw FormatException(QStringLiteral("Expected a list of JSON objects"));
            out.append(fromJson(entry.toObject()));
        }
        return out;
    }
    static QJsonArray decodeArray(const HttpResponse &response);
    static QJsonObject decodeObject(const HttpResponse &response);

    // From this size on an answer is decoded off the UI thread: parsing megabytes of JSON there stalls
    // the window for as long.
    static constexpr qsizetype kLargeAnswerBytes = 64 * 1024;
    // decode(response), on a worker thread for a large answer. `decode` must be a pure function of the
    // response (it gets its own copy).
    template <typename Decode>
    static QCoro::Task<std::invoke_result_t<Decode &, const HttpResponse &>> decodeAnswer(HttpResponse response,
                                                                                         Decode decode)
    {
        if (response.body.size() < kLargeAnswerBytes)
            return decodeInPlace(std::move(response), std::move(decode));
        return onWorkerThread(
            [response = std::move(response), decode = std::move(decode)]() mutable { return decode(response); });
    }

    // One path segment from an id that a server or a user gave: everything but unreserved characters is
    // percent-encoded, so "../x" or "a/b" can never reach another endpoint. Throws on "", "." and "..".
    static QString segment(const QString &id);
    // The "limit" and "offset" of a paged list.
    static QueryParams page(int limit, int offset);
    // A call whose URL may carry the token: a transport error's text can quote it, so it is scrubbed.
    static QCoro::Task<HttpResponse> scrubbed(QCoro::Task<HttpResponse> pending);

    bool isOwnOrigin(const QUrl &url) const;

private:
    template <typename Decode>
    static QCoro::Task<std::invoke_result_t<Decode &, const HttpResponse &>> decodeInPlace(HttpResponse response,
                                                                                          Decode decode)
    {
        co_return decode(response);
    }

    QString baseUrl_;
    QUrl baseOrigin_;
    std::shared_ptr<HttpClient> client_;
    std::optional<Milliseconds> timeout_;
    std::optional<QString> bearerToken_;
};

} // namespace wavorly
