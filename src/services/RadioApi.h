#pragma once
// The station catalogue on the product's API server: the whole lists (top voted, tags, countries), the
// paged station lists (by country, tag and place, search, similar stations), the place tree, one station
// and the play counter. Every id, code and tag from outside goes into a path as one encoded segment.

#include "core/ApiBase.h"
#include "models/PlaceNode.h"
#include "models/PlaceRef.h"
#include "models/RadioCountry.h"
#include "models/RadioStation.h"
#include "models/RadioTag.h"

namespace wavorly {

class RadioApi : public ApiBase
{
public:
    static constexpr int kTopVotedCount = 50;

    RadioApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    QCoro::Task<QList<RadioStation>> topVoted() const;
    QCoro::Task<QList<RadioTag>> tags() const;
    QCoro::Task<QList<RadioCountry>> countries() const;
    QCoro::Task<QList<RadioStation>> stationsByCountry(QString countryCode, int limit, int offset) const;
    QCoro::Task<QList<RadioStation>> stationsByTag(QString tag, int limit, int offset) const;
    QCoro::Task<QList<RadioStation>> stationsByPlace(PlaceRef place, int limit, int offset) const;
    // A token that is given and not empty goes on the request as its own bearer header.
    QCoro::Task<QList<RadioStation>> searchStations(std::optional<QString> token, int limit, int offset,
                                                    QString query) const;
    QCoro::Task<QList<RadioStation>> similarStations(QString stationId, std::optional<QString> token, int limit,
                                                     int offset) const;
    // The level of the tree under a country, or under a region of it when one is given.
    QCoro::Task<PlaceNode> places(QString countryCode, std::optional<QString> regionCode = {}) const;
    QCoro::Task<RadioStation> station(QString stationId) const;

    // Counts one play of a station. Straight through the client: no ApiBase headers, no body, no
    // time-out, the answer not looked at; only a failed request fails. The authenticated client adds
    // the bearer token. An id that cannot be a path segment ("", ".", "..") sends nothing.
    QCoro::Task<void> registerClick(QString stationId) const;

private:
    template <typename T, typename FromJson>
    QCoro::Task<QList<T>> getList(QString path, FromJson fromJson, QueryParams query = {},
                                  std::optional<QString> token = {}) const;
    QCoro::Task<QJsonObject> getObject(QUrl url) const;
};

} // namespace wavorly
