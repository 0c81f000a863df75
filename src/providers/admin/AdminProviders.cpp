/*
 * Makes the admin console's lists and values on demand. The constructor gives each family a
 * factory that runs for a key, asks api_ for the client of that moment and builds either a paged
 * list or a single future value around it. Requests go through withApi(), which keeps that client
 * alive until the answer is in. The two review queues also correct their page offsets for rows
 * decided since loading. rebuild() replaces the entries in all families, which is how they come to
 * use a new client.
 */
#include "providers/admin/AdminProviders.h"

#include "services/AdminApi.h"

namespace wavorly {

// The rows are built at the first call and live until the program ends, so callers may keep the
// reference.
const QList<AdminSectionRow> &adminSections()
{
    static const QList<AdminSectionRow> rows = {
        {AdminSection::home, QStringLiteral("/admin"), QStringLiteral("Admin home")},
        {AdminSection::dups, QStringLiteral("/admin/dups"), QStringLiteral("Duplicates")},
        {AdminSection::candidates, QStringLiteral("/admin/candidates"), QStringLiteral("FCC wikidata")},
        {AdminSection::stations, QStringLiteral("/admin/stations"), QStringLiteral("Editorial lists")},
        {AdminSection::config, QStringLiteral("/admin/config"), QStringLiteral("Client config")},
    };
    return rows;
}

namespace {
// The client travels in the task, so a change of client cannot pull it away mid-request.
template <class T, class Call> QCoro::Task<T> withApi(std::shared_ptr<AdminApi> api, Call call)
{
    // The call object sits in the coroutine frame as well, so the search texts and keys it
    // captured outlast the request that may refer to them.
    auto pending = call(*api);
    co_return co_await std::move(pending);
}
// Decided rows stay in their list with their new status, but the server's filter no longer holds them:
// the next page starts after the loaded rows that are still in it, or the rows behind would be skipped.
template <class T> int leftFilter(const QPointer<PagedListController> &list, const QString &status)
{
    // Under "all" a decided row still matches the filter, so nothing has moved. The list is also
    // null before the controller is stored and after it is destroyed.
    if (!list || status == u"all")
        return 0;
    int left = 0;
    for (const T &item : list->itemsAs<T>())
        if (item.status != status)
            ++left;
    return left;
}
} // namespace

AdminProviders::AdminProviders(std::function<std::shared_ptr<AdminApi>()> api, QObject *parent)
    : QObject(parent), api_(std::move(api)),
      candidateQueue_([this](const CandidateQueueKey &key) {
          // The fetch function is needed to create the controller, yet has to look at that
          // controller's rows. This shared holder breaks the circle: it is filled after create().
          // The QPointer inside does not own the controller and turns null when it goes.
          auto list = std::make_shared<QPointer<PagedListController>>();
          std::function<QCoro::Task<QList<StationCandidate>>(int, int)> fetch = [api = api_(), key, list](int limit, int offset) {
              // With an asked offset of 50 and 3 loaded rows decided since, the server is asked
              // from 47, where the next unseen row now stands.
              offset -= leftFilter<StationCandidate>(*list, key.status);
              return withApi<QList<StationCandidate>>(api, [=](const AdminApi &a) {
                  return a.listCandidates(limit, offset, key.q, key.status);
              });
          };
          auto *controller = PagedListController::create<StationCandidate>(std::move(fetch), kPageSize);
          *list = controller;
          return controller;
      }),
      dupQueue_([this](const DupQueueKey &key) {
          auto list = std::make_shared<QPointer<PagedListController>>();
          // Same correction as in the candidate queue; the class is part of the key, so each
          // class, status and search text pages on its own.
          std::function<QCoro::Task<QList<DupGroup>>(int, int)> fetch = [api = api_(), key, list](int limit, int offset) {
              offset -= leftFilter<DupGroup>(*list, key.status);
              return withApi<QList<DupGroup>>(api, [=](const AdminApi &a) {
                  return a.listDups(key.dupClass, limit, offset, key.q, key.status);
              });
          };
          auto *controller = PagedListController::create<DupGroup>(std::move(fetch), kPageSize);
          *list = controller;
          return controller;
      }),
      candidateStats_([this](const QString &) {
          // The client is taken once per entry, outside the loader, so loading the same entry
          // again uses the same client. The key is ignored, as there is only one such value.
          auto api = api_();
          return new FutureValue<QList<CandidateStat>>([api] {
              return withApi<QList<CandidateStat>>(api, [](const AdminApi &a) { return a.candidateStats(); });
          });
      }),
      dupStats_([this](const QString &) {
          auto api = api_();
          return new FutureValue<QList<DupStat>>(
              [api] { return withApi<QList<DupStat>>(api, [](const AdminApi &a) { return a.dupStats(); }); });
      }),
      overview_([this](const QString &) {
          auto api = api_();
          return new FutureValue<QJsonObject>(
              [api] { return withApi<QJsonObject>(api, [](const AdminApi &a) { return a.overview(); }); });
      }),
      editorialList_([this](const QString &name) {
          // Rows here are plain JSON objects without a status filter, so the offset goes to the
          // server unchanged.
          std::function<QCoro::Task<QList<QJsonObject>>(int, int)> fetch = [api = api_(), name](int limit, int offset) {
              return withApi<QList<QJsonObject>>(api, [=](const AdminApi &a) { return a.listStations(name, limit, offset); });
          };
          return PagedListController::create<QJsonObject>(std::move(fetch), kPageSize);
      }),
      stationSearch_([this](const QString &text) {
          std::function<QCoro::Task<QList<QJsonObject>>(int, int)> fetch = [api = api_(), text](int limit, int offset) {
              return withApi<QList<QJsonObject>>(api, [=](const AdminApi &a) { return a.searchAllStations(text, limit, offset); });
          };
          return PagedListController::create<QJsonObject>(std::move(fetch), kPageSize);
      }),
      stationInspector_([this](const QString &uuid) {
          // The uuid is copied into both lambdas, since the key reference may be gone when the
          // request runs.
          auto api = api_();
          return new FutureValue<QJsonObject>(
              [api, uuid] { return withApi<QJsonObject>(api, [uuid](const AdminApi &a) { return a.inspector(uuid); }); });
      })
{
}

AdminProviders::~AdminProviders() = default;

// The signal comes last, so a listener finds all eight families already rebuilt. A family added to
// this class needs its line here, or its entries would keep the previous account's client.
void AdminProviders::rebuild()
{
    candidateQueue_.rebuild();
    dupQueue_.rebuild();
    candidateStats_.rebuild();
    dupStats_.rebuild();
    overview_.rebuild();
    editorialList_.rebuild();
    stationSearch_.rebuild();
    stationInspector_.rebuild();
    Q_EMIT rebuilt();
}

} // namespace wavorly
