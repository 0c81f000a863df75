/*
 * Turns podcast calls into requests to the API server and the answers into model objects, plain
 * JSON objects or text. A call builds its address from a path helper and uri(), starts the request
 * with get() or send(), and suspends until the response arrives. List calls funnel through
 * getList, while the others run check() themselves before they decode or finish. The playback
 * getters hand back the JSON object undecoded, and the two fromJson functions here turn such
 * objects into typed records. The calls are const and take the session as an argument, so none
 * depends on an earlier one.
 */
#include "services/PodcastApi.h"

#include "core/DeviceIdentity.h"
#include "services/TranscriptParser.h"

#include <cmath>

namespace wavorly {

namespace {

const QString kPodcasts = QStringLiteral("/api/podcasts");
const QString kNowPlayingPath = QStringLiteral("/api/podcasts/now-playing");
const QString kSubscriptionsPath = QStringLiteral("/api/podcasts/subscriptions");


// The id is encoded but `tail` is appended as it stands, so it must be a fixed suffix that starts
// with its own slash.
QString showPath(const QString &showId, const QString &tail)
{
    return kPodcasts + QStringLiteral("/shows/") + ApiBase::segment(showId) + tail;
}

// The server fetches what it is given; a file:, data: or bare path must not become its problem.
bool isWebAddress(const QString &text)
{
    // A bare host name with a path parses as a relative path: it is a valid QUrl but has neither
    // scheme nor host. That is why validity alone is not enough and the host is tested too.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// "type" leads, as the server's own records do; the rest ("station", or "episode" then "show") follow
// in name order, which is also their documented order.
json::Value itemJson(const QJsonObject &item)
{
    // QJsonObject iterates in key order, so {"episode", "show", "type"} would come out with "type"
    // last. Adding it first and skipping it in the loop gives type, episode, show without a
    // duplicate. An item without "type" gets no such key at all, rather than a null one.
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
    // Infinities are turned away along with NaN, since converting either to an integer is
    // undefined. Finite values lose their fraction: 61.9 gives 61 and -0.5 gives 0.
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
    // Comparing with a JSON true, not converting, keeps 1 and the text "true" from counting as
    // completed.
    position.completed = json.value(QStringLiteral("completed")) == QJsonValue(true);
    return position;
}

NowPlayingRecord NowPlayingRecord::fromJson(const QJsonObject &json)
{
    const json::ObjectReader r(json, QStringLiteral("now playing"));
    NowPlayingRecord record;
    const QJsonValue item = json.value(QStringLiteral("item"));
    // A null or missing item leaves the optional unset, so readers can tell "nothing playing" from
    // an empty object.
    if (item.isObject())
        record.item = item.toObject();
    record.deviceId = r.optionalText(QStringLiteral("device_id"));
    record.deviceName = r.optionalText(QStringLiteral("device_name"));
    record.isPlaying = json.value(QStringLiteral("is_playing")) == QJsonValue(true);
    const QJsonValue updatedAt = json.value(QStringLiteral("updated_at"));
    if (updatedAt.isString())
        record.updatedAt = json::parseDateTime(updatedAt.toString());
    // Unlike EpisodePosition, a missing position stays unset here and is not turned into 0.
    record.positionSeconds = r.optionalNumber(QStringLiteral("position_seconds"));
    return record;
}

PodcastApi::PodcastApi(QString baseUrl, std::shared_ptr<HttpClient> client, std::optional<Milliseconds> timeout,
                       Milliseconds importTimeout)
    : ApiBase(std::move(baseUrl), std::move(client), timeout), importTimeout_(importTimeout)
{
}

// Both parameters are taken by value because the coroutine frame must own them. Callers such as
// shows() pass a temporary address and return the task at once, so a reference would dangle after
// the first suspension. There is no check() here: a failing status is reported by the calls this
// relies on, not by this body.
template <typename T, typename FromJson>
QCoro::Task<QList<T>> PodcastApi::getList(QUrl url, FromJson fromJson) const
{
    auto pending = get(url);
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<T>(response, fromJson);
}

QCoro::Task<QList<Podcast>> PodcastApi::shows(int limit, int offset, std::optional<QString> query) const
{
    QueryParams params = page(limit, offset);
    // An unset and an empty query give the same request, the plain paged catalogue without "q".
    if (query && !query->isEmpty())
        params.append({QStringLiteral("q"), *query});
    return getList<Podcast>(uri(kPodcasts + QStringLiteral("/shows"), params), &Podcast::fromJson);
}

QCoro::Task<QList<PodcastEpisode>> PodcastApi::episodes(QString showId, int limit, int offset) const
{
    // Built inside the coroutine, so an id that segment() rejects surfaces when the task is
    // awaited, not at the call itself.
    const QUrl url = uri(showPath(showId, QStringLiteral("/episodes")), page(limit, offset));
    auto pending = getList<PodcastEpisode>(url, &PodcastEpisode::fromJson);
    co_return co_await std::move(pending);
}

QCoro::Task<QList<EpisodeProgress>> PodcastApi::progress(QString showId, std::optional<QString> session) const
{
    const QUrl url = uri(showPath(showId, QStringLiteral("/progress")), {}, session);
    auto pending = getList<EpisodeProgress>(url, &EpisodeProgress::fromJson);
    co_return co_await std::move(pending);
}

QCoro::Task<PodcastPreview> PodcastApi::preview(QString feedUrl) const
{
    auto pending = get(uri(kPodcasts + QStringLiteral("/preview"), {{QStringLiteral("feed_url"), feedUrl}}));
    const HttpResponse response = co_await std::move(pending);
    // Must come before decoding: an error page that is not JSON then reports its HTTP status
    // instead of a format error.
    check(response);
    co_return PodcastPreview::fromJson(decodeObject(response));
}

QCoro::Task<QList<PodcastCategory>> PodcastApi::categories() const
{
    return getList<PodcastCategory>(uri(kPodcasts + QStringLiteral("/categories")), &PodcastCategory::fromJson);
}

QCoro::Task<QList<Podcast>> PodcastApi::trending(std::optional<QString> category) const
{
    // With the category "News" the query is limit=10 and cat=News; without one only the limit goes
    // out.
    QueryParams params{{QStringLiteral("limit"), QString::number(kTrendingLimit)}};
    if (category && !category->isEmpty())
        params.append({QStringLiteral("cat"), *category});
    return getList<Podcast>(uri(kPodcasts + QStringLiteral("/trending"), params), &Podcast::fromJson);
}

QCoro::Task<QList<Podcast>> PodcastApi::discover(QString query) const
{
    // Only a text of length zero stops here; one made of spaces is still sent.
    if (query.isEmpty())
        co_return QList<Podcast>();
    const QUrl url = uri(kPodcasts + QStringLiteral("/discover"),
                         {{QStringLiteral("q"), query}, {QStringLiteral("limit"), QString::number(kDiscoverLimit)}});
    auto pending = getList<Podcast>(url, &Podcast::fromJson);
    co_return co_await std::move(pending);
}

QCoro::Task<Podcast> PodcastApi::addFeed(QString feedUrl, std::optional<QString> session, QString source) const
{
    // Thrown inside the coroutine, so the caller meets it on awaiting the task, as with a server
    // failure.
    if (!isWebAddress(feedUrl))
        throw WavorlyException(QStringLiteral("Only http and https feed addresses can be added"));
    const json::Value body =
        json::Object().add(QStringLiteral("feed_url"), feedUrl).add(QStringLiteral("source"), source);
    auto pending = send(QByteArrayLiteral("POST"), uri(kPodcasts + QStringLiteral("/feeds"), {}, session), body);
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return Podcast::fromJson(decodeObject(response));
}

QCoro::Task<QJsonObject> PodcastApi::importOpml(QString opml, std::optional<QString> session) const
{
    const json::Value body = json::Object().add(QStringLiteral("opml"), opml);
    // The explicit time-out replaces the one given to ApiBase for this request alone: by default
    // 180 seconds instead of 12.
    auto pending = send(QByteArrayLiteral("POST"), uri(kPodcasts + QStringLiteral("/import-opml"), {}, session), body,
                        importTimeout_);
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return decodeObject(response);
}

QCoro::Task<QList<Podcast>> PodcastApi::subscriptions(std::optional<QString> session) const
{
    return getList<Podcast>(uri(kSubscriptionsPath, {}, session), &Podcast::fromJson);
}

QCoro::Task<void> PodcastApi::subscribe(QString showId, std::optional<QString> session) const
{
    // The id travels as a JSON value here and needs no path encoding, unlike in unsubscribe.
    const json::Value body = json::Object().add(QStringLiteral("show_id"), showId);
    auto pending = send(QByteArrayLiteral("POST"), uri(kSubscriptionsPath, {}, session), body);
    const HttpResponse response = co_await std::move(pending);
    check(response);
}

QCoro::Task<void> PodcastApi::unsubscribe(QString showId, std::optional<QString> session) const
{
    // Encoding keeps a slash inside the id from splitting it into further path segments, which
    // would address another resource.
    const QUrl url = uri(kSubscriptionsPath + u'/' + segment(showId), {}, session);
    auto pending = send(QByteArrayLiteral("DELETE"), url);
    const HttpResponse response = co_await std::move(pending);
    check(response);
}

QCoro::Task<QString> PodcastApi::transcriptText(QString transcriptUrl) const
{
    auto pending = get(uri(kPodcasts + QStringLiteral("/transcript"), {{QStringLiteral("url"), transcriptUrl}}));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    // A response without a Content-Type passes an empty value, leaving the decoder to judge by the
    // bytes alone.
    co_return decodeTranscript(response.body, response.header(QByteArrayLiteral("Content-Type")).value_or(QByteArray()));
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
    // Without an item the key is still written, as an explicit null, so the body has the same five
    // keys in every report.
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

// Take care with the argument order: the duration comes before the position, and a plain double
// converts to the optional, so swapped values still compile.
QCoro::Task<void> PodcastApi::putPosition(QString episodeId, QDateTime savedAt, bool completed,
                                          std::optional<double> durationSeconds, double positionSeconds,
                                          std::optional<QString> session) const
{
    const QUrl url = uri(positionPath(episodeId), {}, session);
    // An unknown duration and one that is not finite both end as none, which drops the key below.
    // The position key is required, so there a value that is not finite becomes 0. For example,
    // position 61.9 with a NaN duration sends position_seconds 61 and no duration_seconds.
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
