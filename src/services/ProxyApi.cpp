#include "services/ProxyApi.h"

namespace wavorly {

namespace {
constexpr Milliseconds kStartLimit{40'000};
constexpr Milliseconds kShortLimit{12'000};

// Request and check in one step; the task owns copies of everything it needs.
QCoro::Task<HttpResponse> sendChecked(const ApiBase *api, QByteArray method, QUrl url,
                                      std::optional<QByteArray> body, std::optional<Milliseconds> limit,
                                      bool includeBody = false)
{
    auto pending = api->send(method, url, std::move(body), limit);
    HttpResponse response = co_await std::move(pending);
    ApiBase::check(response, includeBody);
    co_return response;
}
} // namespace

ProxyApi::ProxyApi(QString baseUrl, std::shared_ptr<HttpClient> client) : ApiBase(std::move(baseUrl), std::move(client))
{
}

QCoro::Task<HlsStart> ProxyApi::hlsStart(std::optional<QString> token, QString url) const
{
    const QByteArray body = json::Object().add(QStringLiteral("url"), url).toJson();
    auto pending = sendChecked(this, "POST", uri(QStringLiteral("/api/radio/hls/start"), {}, token), body,
                               kStartLimit, true);
    const HttpResponse response = co_await std::move(pending);
    const QJsonObject answer = decodeObject(response);
    const json::ObjectReader r(answer, QStringLiteral("hls start"));
    co_return HlsStart{r.requiredText(QStringLiteral("stationKey")), r.requiredText(QStringLiteral("playlistUrl")),
                       r.optionalText(QStringLiteral("nowPlayingUrl"))};
}

QCoro::Task<void> ProxyApi::hlsKeepalive(std::optional<QString> token, QString stationKey) const
{
    const QUrl url = uri(QStringLiteral("/api/radio/hls/") + segment(stationKey) + QStringLiteral("/keepalive"), {}, token);
    auto pending = sendChecked(this, "POST", url, std::nullopt, std::nullopt);
    co_await std::move(pending);
}

QCoro::Task<void> ProxyApi::hlsPrefetch(std::optional<QString> token, QStringList urls) const
{
    if (urls.isEmpty())
        co_return;
    const QByteArray body = json::Object().add(QStringLiteral("urls"), json::Value::array(urls)).toJson();
    auto pending = sendChecked(this, "POST", uri(QStringLiteral("/api/radio/hls/prefetch"), {}, token), body, kShortLimit);
    co_await std::move(pending);
}

QString ProxyApi::relayUrl(const QString &token, const QString &url, const std::optional<QString> &sid) const
{
    // "url" then "session" then "sid", whether or not this object holds a token of its own.
    QueryParams params{{QStringLiteral("url"), url}, {QStringLiteral("session"), token}};
    if (sid)
        params.append({QStringLiteral("sid"), *sid});
    ApiBase tokenless(baseUrl(), client());
    return tokenless.uri(QStringLiteral("/api/radio/relay"), params).toString(QUrl::FullyEncoded);
}

QCoro::Task<void> ProxyApi::relayKeepalive(std::optional<QString> token, QString sid) const
{
    const QByteArray body = json::Object().add(QStringLiteral("sid"), sid).toJson();
    auto pending = sendChecked(this, "POST", uri(QStringLiteral("/api/radio/relay/keepalive"), {}, token), body,
                               std::nullopt);
    co_await std::move(pending);
}

QCoro::Task<QList<CastSession>> ProxyApi::casts(std::optional<QString> token) const
{
    auto pending = sendChecked(this, "GET", uri(QStringLiteral("/api/radio/hls/casts"), {}, token), std::nullopt,
                               kShortLimit);
    const HttpResponse response = co_await std::move(pending);
    const QJsonObject answer = decodeObject(response);
    QList<CastSession> out;
    const auto list = json::ObjectReader(answer, QStringLiteral("casts")).optionalArray(QStringLiteral("casts"));
    if (!list)
        co_return out;
    for (const QJsonValue &entry : *list) {
        if (!entry.isObject())
            continue;
        const json::ObjectReader r(entry.toObject(), QStringLiteral("cast"));
        CastSession cast;
        cast.sinkId = r.text(QStringLiteral("sink_id"));
        (void)r.optionalText(QStringLiteral("sink_name")); // checked for its type, not kept
        cast.stationKey = r.text(QStringLiteral("station_key"));
        cast.station = r.optionalObject(QStringLiteral("station")).value_or(QJsonObject());
        out.append(cast);
    }
    co_return out;
}

QCoro::Task<void> ProxyApi::putCast(std::optional<QString> token, QString sinkId, QString sinkName,
                                    QJsonObject station, QString stationKey) const
{
    const QByteArray body = json::Object()
                                .add(QStringLiteral("sink_id"), sinkId)
                                .add(QStringLiteral("sink_kind"), QStringLiteral("sonos"))
                                .add(QStringLiteral("sink_name"), sinkName)
                                .add(QStringLiteral("station_key"), stationKey)
                                .add(QStringLiteral("station"), json::Value(QJsonValue(station)))
                                .toJson();
    auto pending = sendChecked(this, "PUT", uri(QStringLiteral("/api/radio/hls/casts"), {}, token), body, kShortLimit);
    co_await std::move(pending);
}

QCoro::Task<void> ProxyApi::deleteCast(std::optional<QString> token, QString sinkId) const
{
    const QUrl url = uri(QStringLiteral("/api/radio/hls/casts/") + segment(sinkId), {}, token);
    auto pending = sendChecked(this, "DELETE", url, std::nullopt, kShortLimit);
    co_await std::move(pending);
}

} // namespace wavorly
