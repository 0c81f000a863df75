/*
 * Holds the podcast data that screens share, as families of entries made by the factory lambdas of
 * the constructor. A factory turns a key into a paged list or a future value and captures the
 * client, and where needed the token or text, of that moment. Changed inputs therefore reach an
 * entry only when it is made again, which the setters, rebuild() and the invalidate methods bring
 * about. Views get at the entries through the watch methods, which also settle who owns the watch.
 */
#include "providers/podcasts/PodcastProviders.h"

#include "services/PodcastApi.h"

#include <QJSEngine>

namespace wavorly {

namespace {
// The client travels with the task, so a token change cannot pull it away mid-request.
template <class T, class Call>
QCoro::Task<T> withApi(std::shared_ptr<PodcastApi> api, Call call)
{
    // call is a by-value parameter and so lives in the coroutine's frame: strings captured by its
    // lambda last as long as the request.
    auto pending = call(*api);
    co_return co_await std::move(pending);
}

// The chart, the categories and the directory search show nothing rather than an error.
template <class T>
QCoro::Task<QList<T>> orEmpty(QCoro::Task<QList<T>> task)
{
    try {
        // The wait must happen inside the try. Handing the task back unawaited would let its
        // exception pass by this catch.
        co_return co_await std::move(task);
    } catch (...) {
        co_return QList<T>();
    }
}

// Wraps a value that needs no request, so a factory can return the same kind of entry in both
// cases.
template <class T> QCoro::Task<T> ready(T value)
{
    co_return value;
}

QCoro::Task<PodcastProviders::ProgressMap> progressOf(std::shared_ptr<PodcastApi> api, QString showId,
                                                      std::optional<QString> token)
{
    auto pending = api->progress(std::move(showId), std::move(token));
    const QList<EpisodeProgress> list = co_await std::move(pending);
    co_return PodcastProviders::progressMap(list);
}
} // namespace

// The factories run when an entry is made, not during construction. That is why they may read
// trendingCategory_ and searchText_, which are declared after the families and do not exist yet
// while these are being built.
PodcastProviders::PodcastProviders(PodcastDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps)),
      shows_([this](const QString &query) {
          // Taken once per entry, so the pages of one list come from the same client until the
          // entry is rebuilt.
          auto api = deps_.api();
          std::function<QCoro::Task<QList<Podcast>>(int, int)> fetch = [api, query](int limit, int offset) {
              return api->shows(limit, offset, query.isEmpty() ? std::nullopt : std::optional<QString>(query));
          };
          return PagedListController::create<Podcast>(std::move(fetch), kShowsPageSize);
      }),
      episodes_([this](const QString &showId) {
          auto api = deps_.api();
          std::function<QCoro::Task<QList<PodcastEpisode>>(int, int)> fetch = [api, showId](int limit, int offset) {
              return api->episodes(showId, limit, offset);
          };
          return PagedListController::create<PodcastEpisode>(std::move(fetch), kEpisodesPageSize);
      }),
      progress_([this](const QString &showId) {
          // An empty token counts as signed out, like a missing one. The token is captured by
          // value, so a later one takes effect when the entry is next made.
          const std::optional<QString> token = deps_.accessToken();
          if (!token || token->isEmpty())
              return new FutureValue<ProgressMap>([] { return ready(ProgressMap()); });
          auto api = deps_.api();
          return new FutureValue<ProgressMap>([api, showId, token] { return progressOf(api, showId, token); });
      }),
      preview_([this](const QString &feedUrl) {
          // Not wrapped in orEmpty(), because PodcastPreviewModel::status() has to tell a failed
          // read from a feed without episodes.
          auto api = deps_.api();
          return new FutureValue<PodcastPreview>([api, feedUrl] {
              return withApi<PodcastPreview>(api, [feedUrl](PodcastApi &a) { return a.preview(feedUrl); });
          });
      }),
      categories_([this](const QString &) {
          auto api = deps_.api();
          return new FutureValue<QList<PodcastCategory>>([api] {
              return orEmpty(withApi<QList<PodcastCategory>>(api, [](PodcastApi &a) { return a.categories(); }));
          });
      }),
      trending_([this](const QString &) {
          auto api = deps_.api();
          const std::optional<QString> category =
              trendingCategory_.isEmpty() ? std::nullopt : std::optional<QString>(trendingCategory_);
          return new FutureValue<QList<Podcast>>([api, category] {
              return orEmpty(withApi<QList<Podcast>>(api, [category](PodcastApi &a) { return a.trending(category); }));
          });
      }),
      discover_([this](const QString &) {
          // The length is taken as typed, spaces included: "ab" gives the ready empty list, "abc"
          // sends a request.
          const QString text = searchText_;
          if (text.size() < kDiscoverMinLength)
              return new FutureValue<QList<Podcast>>([] { return ready(QList<Podcast>()); });
          auto api = deps_.api();
          return new FutureValue<QList<Podcast>>([api, text] {
              return orEmpty(withApi<QList<Podcast>>(api, [text](PodcastApi &a) { return a.discover(text); }));
          });
      })
{
}

PodcastProviders::~PodcastProviders() = default;

PodcastProviders::ProgressMap PodcastProviders::progressMap(const QList<EpisodeProgress> &list)
{
    ProgressMap map;
    for (const EpisodeProgress &entry : list)
        map.insert(entry.episodeId, entry);
    return map;
}

void PodcastProviders::setTrendingCategory(const QString &category)
{
    if (trendingCategory_ == category)
        return;
    // Stored before the rebuild, since the factory reads this member when it makes the new entry.
    trendingCategory_ = category;
    trending_.rebuild();
    Q_EMIT trendingCategoryChanged();
}

void PodcastProviders::setSearchText(const QString &text)
{
    if (searchText_ == text)
        return;
    searchText_ = text;
    discover_.rebuild();
    Q_EMIT searchTextChanged();
}

void PodcastProviders::rebuild()
{
    shows_.rebuild();
    episodes_.rebuild();
    progress_.rebuild();
    preview_.rebuild();
    categories_.rebuild();
    trending_.rebuild();
    discover_.rebuild();
}

void PodcastProviders::invalidateShows()
{
    shows_.rebuild();
}

void PodcastProviders::invalidatePreview(const QString &feedUrl)
{
    preview_.rebuild(feedUrl);
}

// Ownership is set explicitly because the script engine may otherwise collect an object it
// receives from an invokable. A watch deleted too early would take its entry along if it was the
// last one.
FamilyWatch *PodcastProviders::forView(FamilyWatch *watch, QObject *owner)
{
    // Owned by the screen when it gives itself, else by the script engine's collector.
    QJSEngine::setObjectOwnership(watch, owner ? QJSEngine::CppOwnership : QJSEngine::JavaScriptOwnership);
    return watch;
}

FamilyWatch *PodcastProviders::watchShows(const QString &query, QObject *owner)
{
    return forView(shows_.watch(query, owner), owner);
}

FamilyWatch *PodcastProviders::watchEpisodes(const QString &showId, QObject *owner)
{
    return forView(episodes_.watch(showId, owner), owner);
}

FamilyWatch *PodcastProviders::watchProgress(const QString &showId, QObject *owner)
{
    return forView(progress_.watch(showId, owner), owner);
}

FamilyWatch *PodcastProviders::watchPreview(const QString &feedUrl, QObject *owner)
{
    return forView(preview_.watch(feedUrl, owner), owner);
}

FamilyWatch *PodcastProviders::watchCategories(QObject *owner)
{
    return forView(categories_.watch(kOnly, owner), owner);
}

FamilyWatch *PodcastProviders::watchTrending(QObject *owner)
{
    return forView(trending_.watch(kOnly, owner), owner);
}

FamilyWatch *PodcastProviders::watchDiscover(QObject *owner)
{
    return forView(discover_.watch(kOnly, owner), owner);
}

} // namespace wavorly
