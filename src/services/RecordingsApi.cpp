#include "services/RecordingsApi.h"

#include "core/Redact.h"

namespace wavorly {

namespace {

QString recordingPath(const QString &id, const QString &rest)
{
    return RecordingsApi::path + u'/' + ApiBase::segment(id) + rest;
}

} // namespace

SignedAudioUrl SignedAudioUrl::fromJson(const QJsonObject &json)
{
    const json::ObjectReader r(json, QStringLiteral("signed audio URL"));
    SignedAudioUrl out;
    out.url = r.requiredText(QStringLiteral("url"));
    out.contentType = r.text(QStringLiteral("contentType"), out.contentType);
    out.stream = r.boolean(QStringLiteral("stream"));
    return out;
}

RecordingsApi::RecordingsApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client), std::nullopt)
{
}

QString RecordingsApi::audioUrl(const QString &token, const QString &id) const
{
    // Given as a query parameter rather than as the session value, so it is there with a bearer too.
    return uri(recordingPath(id, QStringLiteral("/audio")), {{QStringLiteral("session"), token}})
        .toString(QUrl::FullyEncoded);
}

QUrl RecordingsApi::audioUri(const QString &id, bool download) const
{
    QueryParams query;
    if (download)
        query.append({QStringLiteral("download"), QStringLiteral("1")});
    return uri(recordingPath(id, QStringLiteral("/audio")), query);
}

Headers RecordingsApi::authHeaders() const
{
    if (!bearerToken() || bearerToken()->isEmpty())
        return {};
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + bearerToken()->toUtf8()}};
}

QCoro::Task<SignedAudioUrl> RecordingsApi::signedAudioUrl(QString token, QString id) const
{
    const QUrl url = uri(recordingPath(id, QStringLiteral("/signed-url")), {}, token);
    HttpResponse response;
    try {
        auto pending = get(url);
        response = co_await std::move(pending);
    } catch (const NetworkException &e) {
        // The request URL may carry the token; a transport error's text can quote it.
        throw NetworkException(redactSecrets(e.message()));
    }
    check(response);
    co_return SignedAudioUrl::fromJson(decodeObject(response));
}

} // namespace wavorly
