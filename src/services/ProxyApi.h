#pragma once
// The server's live-radio relays: the HLS relay (playlist, now-playing document, delayed live for
// speakers), the plain stream relay, and the account's record of casts to speakers.

#include "core/ApiBase.h"

#include <QJsonObject>

namespace wavorly {

struct HlsStart
{
    QString stationKey;
    QString playlistUrl;
    std::optional<QString> nowPlayingUrl;
};

struct CastSession
{
    QString sinkId;
    QString stationKey;
    QJsonObject station; // a RadioStation's JSON; empty when the server gave none
};

class ProxyApi : public ApiBase
{
public:
    ProxyApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // Each call takes the caller's token, which travels as "session" only when this object holds none.
    QCoro::Task<HlsStart> hlsStart(std::optional<QString> token, QString url) const;
    QCoro::Task<void> hlsKeepalive(std::optional<QString> token, QString stationKey) const;
    QCoro::Task<void> hlsPrefetch(std::optional<QString> token, QStringList urls) const;
    // The stream relay's URL; it carries the token, so it must never be logged.
    QString relayUrl(const QString &token, const QString &url, const std::optional<QString> &sid = {}) const;
    QCoro::Task<void> relayKeepalive(std::optional<QString> token, QString sid) const;
    QCoro::Task<QList<CastSession>> casts(std::optional<QString> token) const;
    QCoro::Task<void> putCast(std::optional<QString> token, QString sinkId, QString sinkName, QJsonObject station,
                              QString stationKey) const;
    QCoro::Task<void> deleteCast(std::optional<QString> token, QString sinkId) const;
};

} // namespace wavorly
