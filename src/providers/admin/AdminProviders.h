#pragma once
// The admin console's lists and values (candidateQueueProvider, dupQueueProvider, editorialListProvider,
// adminStationSearchProvider, candidateStatsProvider, dupStatsProvider, adminOverviewProvider,
// stationInspectorProvider), made when a screen first watches them and gone with their
// last watch. Everything is in memory only. A change of account (rebuild(), wired by the container)
// makes every live entry again, so the queues start from their first page and the counts and the
// overview load again; a token refresh keeps them as they are.

#include "models/DupGroup.h"
#include "models/StationCandidate.h"
#include "providers/FutureValue.h"
#include "providers/PagedListController.h"
#include "providers/ProviderFamily.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>

namespace wavorly {

class AdminApi;

struct CandidateQueueKey
{
    QString status;
    QString q;
    bool operator==(const CandidateQueueKey &) const = default;
};
inline size_t qHash(const CandidateQueueKey &k, size_t seed = 0) { return qHashMulti(seed, k.status, k.q); }

struct DupQueueKey
{
    QString dupClass;
    QString status;
    QString q;
    bool operator==(const DupQueueKey &) const = default;
};
inline size_t qHash(const DupQueueKey &k, size_t seed = 0) { return qHashMulti(seed, k.dupClass, k.status, k.q); }

enum class AdminSection { home, dups, candidates, stations, config };

struct AdminSectionRow
{
    AdminSection section;
    QString route;
    QString label;
};
// The section menu's rows, in order.
const QList<AdminSectionRow> &adminSections();

class AdminProviders : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 50;
    using CandidateFamily = KeyedFamily<CandidateQueueKey, PagedListController>;
    using DupFamily = KeyedFamily<DupQueueKey, PagedListController>;
    using CandidateStatsFamily = KeyedFamily<QString, FutureValue<QList<CandidateStat>>>;
    using DupStatsFamily = KeyedFamily<QString, FutureValue<QList<DupStat>>>;
    using OverviewFamily = KeyedFamily<QString, FutureValue<QJsonObject>>;
    // Station rows are the server's objects as they come (QJsonObject items), by list name or search text.
    using StationListFamily = KeyedFamily<QString, PagedListController>;
    // The inspector document by station uuid.
    using InspectorFamily = KeyedFamily<QString, FutureValue<QJsonObject>>;
    static inline const QString kOnly = QString();

    // `api`: the client of the moment (adminApiProvider).
    explicit AdminProviders(std::function<std::shared_ptr<AdminApi>()> api, QObject *parent = nullptr);
    ~AdminProviders() override;

    CandidateFamily &candidateQueue() { return candidateQueue_; }
    DupFamily &dupQueue() { return dupQueue_; }
    CandidateStatsFamily &candidateStats() { return candidateStats_; }
    DupStatsFamily &dupStats() { return dupStats_; }
    OverviewFamily &overview() { return overview_; }
    StationListFamily &editorialList() { return editorialList_; }
    StationListFamily &stationSearch() { return stationSearch_; }
    InspectorFamily &stationInspector() { return stationInspector_; }
    std::shared_ptr<AdminApi> api() const { return api_(); }

    // Another account: every live entry again.
    void rebuild();

Q_SIGNALS:
    // After rebuild(): screens that hold entries through watches see them change themselves.
    void rebuilt();

private:
    std::function<std::shared_ptr<AdminApi>()> api_;
    CandidateFamily candidateQueue_;
    DupFamily dupQueue_;
    CandidateStatsFamily candidateStats_;
    DupStatsFamily dupStats_;
    OverviewFamily overview_;
    StationListFamily editorialList_;
    StationListFamily stationSearch_;
    InspectorFamily stationInspector_;
};

} // namespace wavorly
