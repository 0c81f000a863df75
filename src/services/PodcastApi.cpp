#include "services/PodcastApi.h"

#include "core/DeviceIdentity.h"

#include <cmath>

namespace wavorly {

namespace {

const QString kNowPlayingPath = QStringLiteral("/api/podcasts/now-playing");

// "type" leads, as the server's own records do; the rest ("station", or "episode" then "show") follow
// in name order, which is also their documented order.
json::Value itemJson(const QJsonObject &item)
{
    json::Object out;
    const QString typeKey = QStringLiteral("type");
    if (item.contains(typeKey))
        out.add(typeKey, json::Value(item.value(typeKey)));
    for (auto it = item.begin(); it != item.end(); ++it)
        if (it.key() != typeKey)
            out.add(it.key(), json::Value(it.value()));
    return out;
}

QString positionPath(const QString &episodeId)
{
    return QStringLiteral("/api/podcasts/episodes/") + ApiBase::segment(episodeId) + QStringLiteral("/position");
}

// Whole seconds toward zero; the server stores integers and a NaN has no integer to become.
std::optional<qint64> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    return qint64(std::trunc(seconds));
}

} // namespace

EpisodePosition EpisodePosition::fromJson(const QJsonObject &json)
{
    const json::ObjectReader r(json, QStringLiteral("episode position"));
    EpisodePosition position;
    position.positionSeconds = r.number(QStringLiteral("position_seconds"));
    position.completed = json.value(QStringLiteral("completed")) == QJsonValue(true);
    return position;
}

NowPlayingRecord NowPlayingRecord::fromJson(const QJsonObject &json)
{
    const json::ObjectReader r(json, QStringLiteral("now playing"));
    NowPlayingRecord record;
    const QJsonValue item = json.value(QStringLiteral("item"));
    if (item.isObject())
        record.item = item.toObject();
    record.deviceId = r.optionalText(QStringLiteral("device_id"));
    record.deviceName = r.optionalText(QStringLiteral("device_name"));
    record.isPlaying = json.value(QStringLiteral("is_playing")) == QJsonValue(true);
    const QJsonValue updatedAt = json.value(QStringLiteral("updated_at"));
    if (updatedAt.isString())
        record.updatedAt = json::parseDateTime(updatedAt.toString());
    record.positionSeconds = r.optionalNumber(QStringLiteral("position_seconds"));
    return record;
}

PodcastApi::PodcastApi(QString baseUrl, std::shared_ptr<HttpClient> client, std::optional<Milliseconds> timeout)
    : ApiBase(std::move(baseUrl), std::move(client), timeout)
{
}

QCoro::Task<QJsonObject> PodcastApi::getNowPlaying(std::optional<QString> session) const
{
    auto pending = get(uri(kNowPlayingPath, {}, session));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return decodeObject(response);
}

QCoro::Task<void> PodcastApi::putNowPlaying(QString deviceId, bool playing, std::optional<QJsonObject> item,
                                            int positionSeconds, std::optional<QString> session) const
{
    const json::Value body = json::Object()
                                 .add(QStringLiteral("item"), item ? itemJson(*item) : json::Value(nullptr))
                                 .add(QStringLiteral("position_seconds"), positionSeconds)
                                 .add(QStringLiteral("is_playing"), playing)
                                 .add(QStringLiteral("device_id"), deviceId)
                                 .add(QStringLiteral("device_name"), DeviceIdentity::platformName());
    auto pending = send(QByteArrayLiteral("PUT"), uri(kNowPlayingPath, {}, session), body);
    const HttpResponse response = co_await std::move(pending);
    check(response);
}

QCoro::Task<QJsonObject> PodcastApi::getPosition(QString episodeId, std::optional<QString> session) const
{
    auto pending = get(uri(positionPath(episodeId), {}, session));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return decodeObject(response);
}

QCoro::Task<void> PodcastApi::putPosition(QString episodeId, QDateTime savedAt, bool completed,
                                          std::optional<double> durationSeconds, double positionSeconds,
                                          std::optional<QString> session) const
{
    const QUrl url = uri(positionPath(episodeId), {}, session);
    const std::optional<qint64> duration = durationSeconds ? wholeSeconds(*durationSeconds) : std::nullopt;
    // Always UTC with "Z": a local time would be read back as another moment by the server.
    const json::Value body = json::Object()
                                 .add(QStringLiteral("position_seconds"), wholeSeconds(positionSeconds).value_or(0))
                                 .addIf(bool(duration), QStringLiteral("duration_seconds"), duration)
                                 .add(QStringLiteral("completed"), completed)
                                 .add(QStringLiteral("client_updated_at"),
                                      savedAt.toUTC().toString(Qt::ISODateWithMs));
    auto pending = send(QByteArrayLiteral("PUT"), url, body);
    const HttpResponse response = co_await std::move(pending);
    check(response);
}

} // namespace wavorly
