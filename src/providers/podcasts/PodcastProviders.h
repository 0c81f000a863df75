#pragma once
// What the podcast screens show besides the subscriptions: the keyed paged lists of shows (by query)
// and episodes (by show), the keyed values of a show's progress and a feed preview, and the values of
// the categories, the trending chart and the directory search, with the two texts they follow (the
// chosen trending category and the search text). Entries are made when a screen first watches them and
// go with their last watch. A change of account (rebuild(), wired by the container) makes every live
// entry afresh, so paged lists start again from their first page; a token refresh keeps them.

#include "models/Podcast.h"
#include "models/PodcastEpisode.h"
#include "providers/FutureValue.h"
#include "providers/PagedListController.h"
#include "providers/ProviderFamily.h"

#include <QMap>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class PodcastApi;

struct PodcastDependencies
{
    // The podcast client of the moment (podcastApiProvider).
    std::function<std::shared_ptr<PodcastApi>()> api;
    // Read when an entry is made.
    std::function<std::optional<QString>()> accessToken;
};

class PodcastProviders : public QObject
{
    Q_OBJECT
    // trendingCategoryProvider: empty for all categories.
    Q_PROPERTY(QString trendingCategory READ trendingCategory WRITE setTrendingCategory NOTIFY trendingCategoryChanged)
    // podcastSearchProvider: written by the screen once its typing pause has passed.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    static constexpr int kShowsPageSize = 50;
    static constexpr int kEpisodesPageSize = 50;
    // Fewer characters than this search nothing.
    static constexpr int kDiscoverMinLength = 3;

    using ProgressMap = QMap<QString, EpisodeProgress>;
    using PagedFamily = KeyedFamily<QString, PagedListController>;
    using ProgressFamily = KeyedFamily<QString, FutureValue<ProgressMap>>;
    using PreviewFamily = KeyedFamily<QString, FutureValue<PodcastPreview>>;
    using CategoriesFamily = KeyedFamily<QString, FutureValue<QList<PodcastCategory>>>;
    using ShowsFamily = KeyedFamily<QString, FutureValue<QList<Podcast>>>;
    // The key of the families that have one entry only.
    static inline const QString kOnly = QString();

    explicit PodcastProviders(PodcastDependencies deps, QObject *parent = nullptr);
    ~PodcastProviders() override;

    // podcastShowsProvider: the empty query is the whole catalogue.
    PagedFamily &shows() { return shows_; }
    // podcastEpisodesProvider, by show id.
    PagedFamily &episodes() { return episodes_; }
    // episodeProgressProvider, by show id: episode id to its progress; empty without a request when
    // signed out. A failure is the entry's error.
    ProgressFamily &progress() { return progress_; }
    // podcastPreviewProvider, by feed URL; a failure is the entry's error.
    PreviewFamily &preview() { return preview_; }
    // podcastCategoriesProvider, podcastTrendingProvider, podcastDiscoverProvider (key kOnly): a
    // failure reads as the empty list.
    CategoriesFamily &categories() { return categories_; }
    ShowsFamily &trending() { return trending_; }
    ShowsFamily &discover() { return discover_; }

    QString trendingCategory() const { return trendingCategory_; }
    void setTrendingCategory(const QString &category);
    QString searchText() const { return searchText_; }
    void setSearchText(const QString &text);

    // For another account.
    void rebuild();

    // The later of two elements with one episode id wins.
    static ProgressMap progressMap(const QList<EpisodeProgress> &list);

    // For views: a watch of the entry, owned by `owner` (the screen), so the entry goes with it.
    Q_INVOKABLE wavorly::FamilyWatch *watchShows(const QString &query, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchEpisodes(const QString &showId, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchProgress(const QString &showId, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchPreview(const QString &feedUrl, QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchCategories(QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchTrending(QObject *owner);
    Q_INVOKABLE wavorly::FamilyWatch *watchDiscover(QObject *owner);
    // Retry: the entries of every query (after adding a feed or an import), one preview.
    Q_INVOKABLE void invalidateShows();
    Q_INVOKABLE void invalidatePreview(const QString &feedUrl);

Q_SIGNALS:
    void trendingCategoryChanged();
    void searchTextChanged();

private:
    FamilyWatch *forView(FamilyWatch *watch, QObject *owner);

    PodcastDependencies deps_;
    PagedFamily shows_;
    PagedFamily episodes_;
    ProgressFamily progress_;
    PreviewFamily preview_;
    CategoriesFamily categories_;
    ShowsFamily trending_;
    ShowsFamily discover_;
    QString trendingCategory_;
    QString searchText_;
};

} // namespace wavorly
