#pragma once
// What the catalogue screens show: the whole lists (top voted, tags, countries), the keyed paged station
// lists (by country, tag and place, search results, similar stations), the place levels, and the
// station search text. Every list is built on the one RadioApi. A token refresh rebuilds nothing: the
// authenticated client puts the current token on each request. Only a new catalogue client (rebuild())
// fetches the read whole lists again and starts live entries again from their first page. A search or
// similar-stations entry sends the token it was made with on every page, so a change of account makes
// those entries again when an account leaves (onAccountLeft()): its token is never sent for the next.

#include "models/PlaceRef.h"
#include "models/RadioCountry.h"
#include "models/RadioStation.h"
#include "models/RadioTag.h"
#include "providers/catalogue/CatalogueList.h"
#include "providers/PagedListController.h"
#include "providers/catalogue/Places.h"
#include "providers/ProviderFamily.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class RadioApi;

struct CatalogueDependencies
{
    // The catalogue client of the moment.
    std::function<std::shared_ptr<RadioApi>()> radioApi;
    // Read when a search or similar-stations entry is made, and used for all its pages.
    std::function<std::optional<QString>()> accessToken;
};

class CatalogueProviders : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::CatalogueListBase *topVoted READ topVotedObject CONSTANT)
    Q_PROPERTY(wavorly::CatalogueListBase *tags READ tagsObject CONSTANT)
    Q_PROPERTY(wavorly::CatalogueListBase *countries READ countriesObject CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)

public:
    static constexpr int kByCountryPageSize = 100;
    static constexpr int kByTagPageSize = 100;
    static constexpr int kByPlacePageSize = 100;
    static constexpr int kSearchPageSize = 50;
    static constexpr int kSimilarPageSize = 20;

    using StationFamily = KeyedFamily<QString, PagedListController>;
    using PlaceStationFamily = KeyedFamily<PlaceRef, PagedListController>;
    using PlaceFamily = KeyedFamily<PlaceRef, PlaceLevel>;

    explicit CatalogueProviders(CatalogueDependencies deps, QObject *parent = nullptr);
    ~CatalogueProviders() override;

    // Each read starts the list's fetch once; later readers share it.
    CatalogueList<RadioStation> &topVoted();
    CatalogueList<RadioTag> &tags();
    CatalogueList<RadioCountry> &countries();

    StationFamily &stationsByCountry() { return byCountry_; }
    StationFamily &stationsByTag() { return byTag_; }
    PlaceStationFamily &stationsByPlace() { return byPlace_; }
    StationFamily &searchResults() { return search_; }
    StationFamily &similarStations() { return similar_; }
    PlaceFamily &places() { return places_; }

    QString searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString &query);

    // For a replaced catalogue client.
    void rebuild();
    // The account signed in went (a sign-out, another account; the container wires it): see above.
    void onAccountLeft();

    // For views: a watch of the key's entry, owned by `owner` (the screen), so the entry goes with it.
    Q_INVOKABLE wavorly::FamilyWatch *watchStationsByCountry(const QString &countryCode, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchStationsByTag(const QString &tag, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchStationsByPlace(const QVariant &place, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchSearchResults(const QString &query, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchSimilarStations(const QString &stationId, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchPlaces(const QVariant &place, QObject *owner);
    // A PlaceRef, or an invalid value when the route names no place.
    Q_INVOKABLE static QVariant placeFromRoute(const QString &route);

Q_SIGNALS:
    void searchQueryChanged();

private:
    CatalogueListBase *topVotedObject() { return &topVoted(); }
    CatalogueListBase *tagsObject() { return &tags(); }
    CatalogueListBase *countriesObject() { return &countries(); }
    FamilyWatch *forView(FamilyWatch *watch, QObject *owner);

    CatalogueDependencies deps_;
    CatalogueList<RadioStation> *topVoted_;
    CatalogueList<RadioTag> *tags_;
    CatalogueList<RadioCountry> *countries_;
    StationFamily byCountry_;
    StationFamily byTag_;
    PlaceStationFamily byPlace_;
    StationFamily search_;
    StationFamily similar_;
    PlaceFamily places_;
    QString searchQuery_;
};

} // namespace wavorly
