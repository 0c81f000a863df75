#pragma once
// The stand-in's admin console under "/api/admin/": a demo queue of station candidates and duplicate
// groups large enough to page, the members' catalogue records, the overview computed from them, and
// small editorial lists, overrides and the client configuration. Every route answers 401 without
// credentials and 403 for a caller who is not an administrator; decisions keep their effect in memory.
// Scripted failures per route come from the server's own script().

#include "StandinConfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace wavorly::test {

class StandinServer;

struct AdminOptions
{
    // Callers (made-up bearer tokens or "session" values, or subjects) that count as administrators.
    QStringList administratorTokens = {QStringLiteral("admin-token")};
    // The run command's sign-in provider: a token it issued (its JWT's "iss") counts when its subject is
    // one of `administratorLogins`. Empty: only the callers above count.
    QString signInBaseUrl;
    QStringList administratorLogins = {QStringLiteral("admin")};
    // Where the candidates' and members' demo streams play from; a closed loopback port when empty.
    QString streamBase;
    // Candidates per status and pending groups of the first class; the defaults page at 50.
    int heldCandidates = 120;
    int pendingGroups = 120;
    // Catalogue stations the inspector and the search also know (the demo catalogue's).
    QList<QJsonObject> catalogueStations;
    // The client configuration "/api/config" serves (installConfigRoutes); none: a store of their own.
    std::optional<StandinConfig> config;
};

// A handle on the routes' data for tests; copies share it. Safe from any thread.
class StandinAdmin
{
public:
    // The candidate or group as the routes answer it now (an empty object when unknown).
    QJsonObject candidate(qint64 fid) const;
    QJsonObject group(qint64 id) const;
    QJsonObject station(const QString &uuid) const;
    // The first facility ids / group ids of a status, in list order.
    QList<qint64> candidateIds(const QString &status) const;
    QList<qint64> groupIds(const QString &dupClass, const QString &status) const;

    struct State;

private:
    friend StandinAdmin installAdminRoutes(StandinServer &, const AdminOptions &);
    explicit StandinAdmin(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

StandinAdmin installAdminRoutes(StandinServer &server, const AdminOptions &options = {});

} // namespace wavorly::test
