#pragma once
// The podcast side of the product's API server. For now what playback needs: the saved listening
// position of one episode, and the account's now-playing record (what this account last played, on
// which device, and where).

#include "core/ApiBase.h"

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

    PodcastApi(QString baseUrl, std::shared_ptr<HttpClient> client, std::optional<Milliseconds> timeout = defaultTimeout);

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
};

} // namespace wavorly
