#include "services/RadioApi.h"

namespace wavorly {

namespace {
const QString kRadio = QStringLiteral("/api/radio");

} // namespace

RadioApi::RadioApi(QString baseUrl, std::shared_ptr<HttpClient> client) : ApiBase(std::move(baseUrl), std::move(client))
{
}

template <typename T, typename FromJson>
QCoro::Task<QList<T>> RadioApi::getList(QString path, FromJson fromJson, QueryParams query,
                                        std::optional<QString> token) const
{
    Headers extra;
    if (token && !token->isEmpty())
        extra.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()});
    auto pending = get(uri(kRadio + path, query), extra);
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<T>(response, fromJson);
}

QCoro::Task<QJsonObject> RadioApi::getObject(QUrl url) const
{
    auto pending = get(url);
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return decodeObject(response);
}

QCoro::Task<QList<RadioStation>> RadioApi::topVoted() const
{
    return getList<RadioStation>(QStringLiteral("/stations/topvote/") + QString::number(kTopVotedCount),
                                 &RadioStation::fromJson);
}

QCoro::Task<QList<RadioTag>> RadioApi::tags() const
{
    return getList<RadioTag>(QStringLiteral("/tags"), &RadioTag::fromJson);
}

QCoro::Task<QList<RadioCountry>> RadioApi::countries() const
{
    return getList<RadioCountry>(QStringLiteral("/countries"), &RadioCountry::fromJson);
}

QCoro::Task<QList<RadioStation>> RadioApi::stationsByCountry(QString countryCode, int limit, int offset) const
{
    // segment() throws on "", "." and "..": such a key must never reach another endpoint.
    const QString path = QStringLiteral("/stations/bycountry/") + segment(countryCode);
    auto pending = getList<RadioStation>(path, &RadioStation::fromJson, page(limit, offset));
    co_return co_await std::move(pending);
}

QCoro::Task<QList<RadioStation>> RadioApi::stationsByTag(QString tag, int limit, int offset) const
{
    const QString path = QStringLiteral("/stations/bytag/") + segment(tag);
    auto pending = getList<RadioStation>(path, &RadioStation::fromJson, page(limit, offset));
    co_return co_await std::move(pending);
}

QCoro::Task<QList<RadioStation>> RadioApi::stationsByPlace(PlaceRef place, int limit, int offset) const
{
    return getList<RadioStation>(QStringLiteral("/stations/byplace"), &RadioStation::fromJson,
                                 place.queryParams() + page(limit, offset));
}

QCoro::Task<QList<RadioStation>> RadioApi::searchStations(std::optional<QString> token, int limit, int offset,
                                                          QString query) const
{
    QueryParams params = page(limit, offset);
    if (!query.isEmpty())
        params.append({QStringLiteral("q"), query});
    return getList<RadioStation>(QStringLiteral("/stations/search"), &RadioStation::fromJson, params, token);
}

QCoro::Task<QList<RadioStation>> RadioApi::similarStations(QString stationId, std::optional<QString> token, int limit,
                                                           int offset) const
{
    const QString path = QStringLiteral("/stations/") + segment(stationId) + QStringLiteral("/similar");
    auto pending = getList<RadioStation>(path, &RadioStation::fromJson, page(limit, offset), token);
    co_return co_await std::move(pending);
}

QCoro::Task<PlaceNode> RadioApi::places(QString countryCode, std::optional<QString> regionCode) const
{
    QString path = kRadio + QStringLiteral("/places/") + segment(countryCode);
    if (regionCode)
        path += u'/' + segment(*regionCode);
    auto pending = getObject(uri(path));
    const QJsonObject answer = co_await std::move(pending);
    co_return PlaceNode::fromJson(answer);
}

QCoro::Task<RadioStation> RadioApi::station(QString stationId) const
{
    const QUrl url = uri(kRadio + QStringLiteral("/stations/") + segment(stationId),
                         {{QStringLiteral("resolve"), QStringLiteral("false")}});
    auto pending = getObject(url);
    const QJsonObject answer = co_await std::move(pending);
    co_return RadioStation::fromJson(answer);
}

QCoro::Task<void> RadioApi::registerClick(QString stationId) const
{
    QString id;
    try {
        id = segment(stationId);
    } catch (const std::invalid_argument &) {
        // Playback fires this without awaiting it; a bad id is not worth a crash report.
        co_return;
    }
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = uri(QStringLiteral("/api/radio/station/") + id + QStringLiteral("/click"));
    auto client = this->client();
    auto pending = client->send(std::move(request));
    co_await std::move(pending);
}

} // namespace wavorly
