#include "providers/catalogue/CatalogueProviders.h"

#include "services/RadioApi.h"

#include <QJSEngine>

namespace wavorly {

namespace {
// The client travels with the task, so a rebuilt container cannot pull it away mid-request.
template <class T, class Call>
QCoro::Task<QList<T>> withApi(std::shared_ptr<RadioApi> api, Call call)
{
    auto pending = call(*api);
    co_return co_await std::move(pending);
}

PagedListController *stationPages(std::function<QCoro::Task<QList<RadioStation>>(int, int)> fetch, int pageSize)
{
    return PagedListController::create<RadioStation>(std::move(fetch), pageSize);
}
} // namespace

CatalogueProviders::CatalogueProviders(CatalogueDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps)),
      topVoted_(new CatalogueList<RadioStation>(
          [this] { return withApi<RadioStation>(deps_.radioApi(), [](RadioApi &api) { return api.topVoted(); }); },
          this)),
      tags_(new CatalogueList<RadioTag>(
          [this] { return withApi<RadioTag>(deps_.radioApi(), [](RadioApi &api) { return api.tags(); }); }, this)),
      countries_(new CatalogueList<RadioCountry>(
          [this] { return withApi<RadioCountry>(deps_.radioApi(), [](RadioApi &api) { return api.countries(); }); },
          this)),
      byCountry_([this](const QString &code) {
          auto api = deps_.radioApi();
          return stationPages([api, code](int limit, int offset) { return api->stationsByCountry(code, limit, offset); },
                              kByCountryPageSize);
      }),
      byTag_([this](const QString &tag) {
          auto api = deps_.radioApi();
          return stationPages([api, tag](int limit, int offset) { return api->stationsByTag(tag, limit, offset); },
                              kByTagPageSize);
      }),
      byPlace_([this](const PlaceRef &place) {
          auto api = deps_.radioApi();
          return stationPages([api, place](int limit, int offset) { return api->stationsByPlace(place, limit, offset); },
                              kByPlacePageSize);
      }),
      search_([this](const QString &query) {
          auto api = deps_.radioApi();
          const std::optional<QString> token = deps_.accessToken();
          return stationPages(
              [api, token, query](int limit, int offset) { return api->searchStations(token, limit, offset, query); },
              kSearchPageSize);
      }),
      similar_([this](const QString &stationId) {
          auto api = deps_.radioApi();
          const std::optional<QString> token = deps_.accessToken();
          return stationPages(
              [api, token, stationId](int limit, int offset) {
                  return api->similarStations(stationId, token, limit, offset);
              },
              kSimilarPageSize);
      }),
      places_([this](const PlaceRef &place) { return new PlaceLevel(place, deps_.radioApi()); })
{
}

CatalogueProviders::~CatalogueProviders() = default;

CatalogueList<RadioStation> &CatalogueProviders::topVoted()
{
    topVoted_->read();
    return *topVoted_;
}

CatalogueList<RadioTag> &CatalogueProviders::tags()
{
    tags_->read();
    return *tags_;
}

CatalogueList<RadioCountry> &CatalogueProviders::countries()
{
    countries_->read();
    return *countries_;
}

void CatalogueProviders::setSearchQuery(const QString &query)
{
    if (searchQuery_ == query)
        return;
    searchQuery_ = query;
    Q_EMIT searchQueryChanged();
}

void CatalogueProviders::onAccountLeft()
{
    search_.rebuild();
    similar_.rebuild();
}

void CatalogueProviders::rebuild()
{
    // Same loaders: each asks for the client of the moment when it runs.
    topVoted_->reload([this] {
        return withApi<RadioStation>(deps_.radioApi(), [](RadioApi &api) { return api.topVoted(); });
    });
    tags_->reload([this] { return withApi<RadioTag>(deps_.radioApi(), [](RadioApi &api) { return api.tags(); }); });
    countries_->reload([this] {
        return withApi<RadioCountry>(deps_.radioApi(), [](RadioApi &api) { return api.countries(); });
    });
    byCountry_.rebuild();
    byTag_.rebuild();
    byPlace_.rebuild();
    search_.rebuild();
    similar_.rebuild();
    places_.rebuild();
}

FamilyWatch *CatalogueProviders::forView(FamilyWatch *watch, QObject *owner)
{
    // Owned by the screen when it gives itself, else by the script engine's collector.
    QJSEngine::setObjectOwnership(watch, owner ? QJSEngine::CppOwnership : QJSEngine::JavaScriptOwnership);
    return watch;
}

FamilyWatch *CatalogueProviders::watchStationsByCountry(const QString &countryCode, QObject *owner)
{
    return forView(byCountry_.watch(countryCode, owner), owner);
}

FamilyWatch *CatalogueProviders::watchStationsByTag(const QString &tag, QObject *owner)
{
    return forView(byTag_.watch(tag, owner), owner);
}

FamilyWatch *CatalogueProviders::watchStationsByPlace(const QVariant &place, QObject *owner)
{
    if (!place.canConvert<PlaceRef>())
        return nullptr;
    return forView(byPlace_.watch(place.value<PlaceRef>(), owner), owner);
}

FamilyWatch *CatalogueProviders::watchSearchResults(const QString &query, QObject *owner)
{
    return forView(search_.watch(query, owner), owner);
}

FamilyWatch *CatalogueProviders::watchSimilarStations(const QString &stationId, QObject *owner)
{
    return forView(similar_.watch(stationId, owner), owner);
}

FamilyWatch *CatalogueProviders::watchPlaces(const QVariant &place, QObject *owner)
{
    if (!place.canConvert<PlaceRef>())
        return nullptr;
    return forView(places_.watch(place.value<PlaceRef>(), owner), owner);
}

QVariant CatalogueProviders::placeFromRoute(const QString &route)
{
    const std::optional<PlaceRef> place = PlaceRef::fromRoute(route);
    return place ? QVariant::fromValue(*place) : QVariant();
}

} // namespace wavorly
