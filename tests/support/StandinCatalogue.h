#pragma once
// The stand-in's station catalogue and the users' own stations: a demo catalogue made in code (the same
// on every run), served under "/api/radio/..." (lists, search, similar stations, one station, the place
// tree, stream discovery) and "/api/my-stations". The relay, its HLS sessions and the click counter are
// StandinRelay's.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace wavorly::test {

class StandinServer;

struct CatalogueOptions
{
    // Where every demo station streams from (the local Icecast station); empty: a loopback address
    // that answers nothing.
    QString streamBase;
    int stationCount = 3000;
};

// The demo stations as the server sends them, in catalogue order.
QList<QJsonObject> demoStations(const CatalogueOptions &options);

// Without a bearer token (or a "session" query), "/api/my-stations" and discovery answer 401. Each token
// has its own list, kept in memory for the server's life.
void installCatalogueRoutes(StandinServer &server, CatalogueOptions options = {});

} // namespace wavorly::test
