#pragma once
// The podcast side of the product's API server: the show catalogue, a show's episodes and listening
// progress, feed previews, categories, the trending chart, the directory search, adding feeds and OPML
// imports, the user's subscriptions, transcript texts, and what playback needs (the saved position of
// one episode and the account's now-playing record). Ids from outside go into a path as one encoded
// segment.

#include "core/ApiBase.h"
#include "models/Podcast.h"
#include "models/PodcastEpisode.h"

#include <QDateTime>
#include <QJsonObject>

namespace wavorly {

// The now-playing record as its readers see it. fromJson throws (json::JsonError naming the key) only
// for "device_id" or "device_name" that are neither text nor null and for a "position_seconds" that is
// neither a number nor null; the other keys never fail: "item" that is not an object, "is_playing" that
// is not true and "updated_at" that is not an ISO-8601 text all read as nothing recorded.
struct NowPlayingRecord
{
    std::optional<QJsonObject> item; // {"type": "radio", "station": ...} or {"type": "podcast", ...}
    std::optional<QString> deviceId;
    std::optional<QString> deviceName;
    bool isPlaying = false;
    std::optional<QDateTime> updatedAt;
    std::optional<qint64> positionSeconds; // a fraction is dropped

    static NowPlayingRecord fromJson(const QJsonObject &json);
    bool operator==(const NowPlayingRecord &) const = default;
};

// One episode's saved position as its readers see it. fromJson throws (json::JsonError naming the key)
// for a "position_seconds" that is neither a number nor null; "completed" counts only when it is the
// JSON value true.
struct EpisodePosition
{
    qint64 positionSeconds = 0; // missing or null reads as 0; a fraction is dropped
    bool completed = false;

    static EpisodePosition fromJson(const QJsonObject &json);
    bool operator==(const EpisodePosition &) const = default;
};

class PodcastApi : public ApiBase
{
public:
    static constexpr Milliseconds defaultTimeout{12'000};
    // A large OPML file makes the server fetch every feed in it before it answers.
    static constexpr Milliseconds defaultImportTimeout{180'000};
    static constexpr int kTrendingLimit = 10;
    static constexpr int kDiscoverLimit = 25;

    PodcastApi(QString baseUrl, std::shared_ptr<HttpClient> client,
               std::optional<Milliseconds> timeout = defaultTimeout, Milliseconds importTimeout = defaultImportTimeout);

    Milliseconds importTimeout() const { return importTimeout_; }

    // Every call below fails with ApiException "HTTP <code>" (no body) outside 200..299, and with
    // FormatException when a list is not a JSON array of objects or an object is not one. Show ids go
    // into the path as one segment; "", "." and ".." fail before anything is sent.

    // GET "/api/podcasts/shows", query "limit", "offset" and "q" (only a query that is not empty).
    QCoro::Task<QList<Podcast>> shows(int limit, int offset, std::optional<QString> query = {}) const;
    QCoro::Task<QList<PodcastEpisode>> episodes(QString showId, int limit, int offset = 0) const;
    QCoro::Task<QList<EpisodeProgress>> progress(QString showId, std::optional<QString> session) const;
    // A feed the catalogue may not hold yet, read by the server; "episodes" missing or null reads empty.
    QCoro::Task<PodcastPreview> preview(QString feedUrl) const;
    QCoro::Task<QList<PodcastCategory>> categories() const;
    // The top ten, of one category when one is given and not empty.
    QCoro::Task<QList<Podcast>> trending(std::optional<QString> category = {}) const;
    // The directory search; an empty text answers the empty list without asking.
    QCoro::Task<QList<Podcast>> discover(QString query) const;
    // `source` is "user" for a typed address and "index" for a show picked from the directory or the
    // chart. Only http and https addresses with a host go out; anything else fails before a request.
    QCoro::Task<Podcast> addFeed(QString feedUrl, std::optional<QString> session,
                                 QString source = QStringLiteral("user")) const;
    // The server's answer ("added" and "failed" counts), under the import time-out instead of the default.
    QCoro::Task<QJsonObject> importOpml(QString opml, std::optional<QString> session) const;
    QCoro::Task<QList<Podcast>> subscriptions(std::optional<QString> session) const;
    QCoro::Task<void> subscribe(QString showId, std::optional<QString> session) const;
    QCoro::Task<void> unsubscribe(QString showId, std::optional<QString> session) const;
    // The transcript at `transcriptUrl` as the server relays it, not decoded as JSON or trimmed: as
    // decodeTranscript reads bytes (a byte-order mark, the declared charset, UTF-8, else windows-1252),
    // so that no encoding fails the transcript. Bounded by the client's answer cap like every other body.
    QCoro::Task<QString> transcriptText(QString transcriptUrl) const;

    // `session` is the caller's access token; it travels as the "session" query parameter only when
    // this object holds no bearer token. Both fail with ApiException "HTTP <code>" (no body) outside
    // 200..299.
    //
    // The record as sent by the last device that reported; a body that is not a JSON object fails with
    // FormatException.
    QCoro::Task<QJsonObject> getNowPlaying(std::optional<QString> session) const;
    // Sends {"item", "position_seconds", "is_playing", "device_id", "device_name"} in that order; "item"
    // is null when none is given, and its "type" is written first. "device_name" is the operating
    // system this build runs on ("Linux", "Windows", "macOS"): how the account's other devices name it.
    QCoro::Task<void> putNowPlaying(QString deviceId, bool playing, std::optional<QJsonObject> item,
                                    int positionSeconds, std::optional<QString> session) const;

    // GET "/api/podcasts/episodes/<id>/position", the id percent-encoded as one path segment (an empty
    // id, "." or ".." fails before anything is sent). The answer as sent; a body that is not a JSON
    // object fails with FormatException. Read it with EpisodePosition::fromJson.
    QCoro::Task<QJsonObject> getPosition(QString episodeId, std::optional<QString> session) const;
    // PUT to the same path {"position_seconds", "duration_seconds", "completed", "client_updated_at"} in
    // that order. Seconds are truncated to whole seconds; "duration_seconds" is left out when no duration
    // is known (or it is not a finite number). `savedAt` is written in UTC with milliseconds and "Z".
    QCoro::Task<void> putPosition(QString episodeId, QDateTime savedAt, bool completed,
                                  std::optional<double> durationSeconds, double positionSeconds,
                                  std::optional<QString> session) const;

private:
    template <typename T, typename FromJson>
    QCoro::Task<QList<T>> getList(QUrl url, FromJson fromJson) const;

    Milliseconds importTimeout_;
};

} // namespace wavorly
