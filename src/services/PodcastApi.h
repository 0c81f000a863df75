#pragma once
// The podcast side of the product's API server. For now only the account's now-playing record: what
// this account last played, on which device, and where.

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
};

} // namespace wavorly
