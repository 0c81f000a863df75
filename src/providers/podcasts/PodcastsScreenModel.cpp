/*
 * Merges the providers' lists, the subscribed shows and the sign-in state into rows around a paged
 * catalogue, and runs the flows that add feeds. A change of the providers, the subscriptions, the
 * sign-in state or the search mode leads to rebuildRows, which makes both row lists anew from
 * current state and signals it. Typed text reaches the providers after a pause, and their change
 * signal moves the catalogue watch to the new key. The add and import flows are coroutines that
 * can outlive the model, so they hold guarded pointers and check them after a wait before touching
 * members.
 */
#include "providers/podcasts/PodcastsScreenModel.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "platform/FilePicker.h"
#include "providers/PagedListController.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"

namespace wavorly {

namespace {
QVariantList variants(const QList<PodcastListRow> &rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const PodcastListRow &row : rows)
        out << row.toVariant();
    return out;
}

// A missing entry and an entry without a value both give an empty list, so callers that must tell
// loading from empty ask isLoading as well.
template <class T> QList<T> valueOr(const FutureValue<QList<T>> *value)
{
    return value && value->value() ? *value->value() : QList<T>();
}
} // namespace

PodcastsScreenModel::PodcastsScreenModel(QObject *parent) : QObject(parent), clock_(Clock::system()) {}

PodcastsScreenModel::~PodcastsScreenModel()
{
    // The watches are children and go with this object; only the timer needs stopping first.
    debounce_.reset();
}

void PodcastsScreenModel::setClock(std::shared_ptr<Clock> clock)
{
    // The timer was made by the previous clock, so it goes with it, along with a pause still
    // pending; the next searchChanged makes one from the new clock.
    debounce_.reset();
    clock_ = std::move(clock);
}

void PodcastsScreenModel::setPodcasts(PodcastProviders *podcasts)
{
    if (podcasts_ == podcasts)
        return;
    for (const auto &c : std::as_const(providerConnections_))
        disconnect(c);
    providerConnections_.clear();
    podcasts_ = podcasts;
    // The search text lives in the providers for the whole run: a screen that opens with an empty
    // field must not list the matches of a search an earlier screen left behind.
    if (podcasts && !searching_)
        podcasts->setSearchText(QString());
    // Connected after the reset above, so a change signal from clearing the text cannot run
    // watchCatalog while the watches still belong to the previous providers.
    if (podcasts) {
        providerConnections_ << connect(podcasts, &PodcastProviders::searchTextChanged, this, [this] {
            watchCatalog();
            rebuildRows();
        });
    }
    rewatch();
    Q_EMIT inputsChanged();
}

void PodcastsScreenModel::setSubscriptions(SubscriptionsNotifier *subscriptions)
{
    if (subscriptions_ == subscriptions)
        return;
    disconnect(subscriptionsConnection_);
    subscriptions_ = subscriptions;
    if (subscriptions)
        subscriptionsConnection_ =
            connect(subscriptions, &SubscriptionsNotifier::stateChanged, this, &PodcastsScreenModel::rebuildRows);
    rebuildRows();
    Q_EMIT inputsChanged();
}

void PodcastsScreenModel::setSignedIn(bool signedIn)
{
    if (signedIn_ == signedIn)
        return;
    // The watches do not depend on the sign-in state, so new rows are enough: rebuildRows takes
    // the subscribed shows in or leaves them out.
    signedIn_ = signedIn;
    rebuildRows();
    Q_EMIT inputsChanged();
}

void PodcastsScreenModel::setFilePicker(FilePicker *picker)
{
    if (picker_ == picker)
        return;
    picker_ = picker;
    Q_EMIT inputsChanged();
}

PagedListController *PodcastsScreenModel::catalog() const
{
    // Looks up the key being watched, not the providers' current search text, so the list returned
    // matches the entry that catalog_ holds.
    return podcasts_ && catalog_ ? podcasts_->shows().entry(catalogKey_) : nullptr;
}

QString PodcastsScreenModel::catalogHeader() const
{
    return searching_ ? QStringLiteral("In catalog") : QString();
}

QString PodcastsScreenModel::emptyText() const
{
    return searching_ ? podcastrules::kNoMatches : podcastrules::kNoPodcasts;
}

void PodcastsScreenModel::rewatch()
{
    // Dropping a watch releases its entry: the values are made again only for a new provider set.
    for (FamilyWatch *watch : {trending_, categories_, discover_, catalog_})
        delete watch;
    // Without the null, watchCatalog would find a watch with an unchanged key and return early,
    // and watchDiscover would take the deleted watch for a live one.
    trending_ = categories_ = discover_ = catalog_ = nullptr;
    // Comes after the deletes: the destroyed handler that follow installs must still be connected
    // then to cut the entry's link to rebuildRows.
    for (const auto &c : std::as_const(valueConnections_))
        disconnect(c);
    valueConnections_.clear();
    if (podcasts_) {
        trending_ = podcasts_->trending().watch(PodcastProviders::kOnly, this);
        categories_ = podcasts_->categories().watch(PodcastProviders::kOnly, this);
        follow(trending_, valueConnections_);
        follow(categories_, valueConnections_);
    }
    watchDiscover();
    watchCatalog();
    rebuildRows();
}

// The directory is asked only while the search is open.
void PodcastsScreenModel::watchDiscover()
{
    // Returns when the watch already is as wanted. With the search open and a watch present this
    // is true == true, so a repeated call does not drop the running directory query; closing the
    // search makes it true == false and the watch goes.
    if (bool(discover_) == (searching_ && podcasts_))
        return;
    for (const auto &c : std::as_const(discoverConnections_))
        disconnect(c);
    discoverConnections_.clear();
    delete std::exchange(discover_, nullptr);
    if (searching_ && podcasts_) {
        discover_ = podcasts_->discover().watch(PodcastProviders::kOnly, this);
        follow(discover_, discoverConnections_);
    }
}

// Rows follow the watched entry's changes, and a new entry when the family makes one.
void PodcastsScreenModel::follow(FamilyWatch *watch, QList<QMetaObject::Connection> &connections)
{
    // The entry can be a single value or a paged list, which have separate stateChanged signals.
    // With neither, the empty connection returned is harmless to disconnect later.
    auto attach = [this, watch] {
        QObject *entry = watch->entry();
        if (auto *value = qobject_cast<FutureValueBase *>(entry))
            return connect(value, &FutureValueBase::stateChanged, this, &PodcastsScreenModel::rebuildRows);
        if (auto *list = qobject_cast<PagedListController *>(entry))
            return connect(list, &PagedListController::stateChanged, this, &PodcastsScreenModel::rebuildRows);
        return QMetaObject::Connection();
    };
    // Shared by both handlers below, so that each sees the connection to the latest entry and not
    // the one made here.
    auto current = std::make_shared<QMetaObject::Connection>(attach());
    connections << connect(watch, &FamilyWatch::entryChanged, this, [this, attach, current, watch] {
        disconnect(*current);
        *current = attach();
        // catalog() looks its entry up on each call, so readers of the property must be told to
        // fetch the new list.
        if (watch == catalog_)
            Q_EMIT catalogChanged();
        rebuildRows();
    });
    connections << connect(watch, &QObject::destroyed, this, [current] { disconnect(*current); });
}

void PodcastsScreenModel::watchCatalog()
{
    // Outside the search the key is empty, which stands for the whole catalogue. Opening the
    // search with an empty search text gives the same key, so the list on screen and its loaded
    // pages stay.
    const QString key = podcasts_ && searching_ ? podcasts_->searchText() : QString();
    if (catalog_ && key == catalogKey_)
        return;
    for (const auto &c : std::as_const(catalogConnections_))
        disconnect(c);
    catalogConnections_.clear();
    FamilyWatch *old = std::exchange(catalog_, nullptr);
    catalogKey_ = key;
    if (podcasts_) {
        catalog_ = podcasts_->shows().watch(key, this);
        follow(catalog_, catalogConnections_);
    }
    // After the new watch, so that an entry both share is kept.
    delete old;
    Q_EMIT catalogChanged();
}

void PodcastsScreenModel::rebuildRows()
{
    // Without providers both lists are emptied and signalled, so rows of the previous set do not
    // linger.
    if (!podcasts_) {
        leading_.clear();
        trailing_.clear();
        Q_EMIT rowsChanged();
        return;
    }
    // Each view fills one side and clears the other: the default view puts its rows before the
    // catalogue, the search view puts the directory results after the matches.
    if (!searching_) {
        DefaultViewInputs in;
        in.signedIn = signedIn_;
        // While signed out the list stays empty, even if the notifier still holds shows.
        if (signedIn_ && subscriptions_)
            in.subscriptions = subscriptions_->state().shows;
        const auto *trending = podcasts_->trending().entry(PodcastProviders::kOnly);
        in.trending = valueOr(trending);
        in.trendingLoading = trending && trending->isLoading();
        in.chosenCategory = podcasts_->trendingCategory();
        in.categories = valueOr(podcasts_->categories().entry(PodcastProviders::kOnly));
        leading_ = variants(podcastrules::defaultLeadingRows(in));
        trailing_.clear();
    } else {
        const auto *discover = discover_ ? podcasts_->discover().entry(PodcastProviders::kOnly) : nullptr;
        // The matches are passed along so that shows already listed there are left out. If two of
        // five directory results have a feed URL among the matches, three rows remain; follow
        // reruns this when the matches change.
        const PagedListController *matches = catalog();
        leading_.clear();
        trailing_ = variants(podcastrules::directorySection(valueOr(discover), discover && discover->isLoading(),
                                                            matches ? matches->itemsAs<Podcast>() : QList<Podcast>()));
    }
    Q_EMIT rowsChanged();
}

QString PodcastsScreenModel::showSubtitle(const QVariant &show)
{
    return podcastrules::showSubtitle(show.value<Podcast>());
}

void PodcastsScreenModel::toggleSearch()
{
    // Flipped before anything else, because clearing the providers' text below can run
    // watchCatalog at once through their signal, and that must already see the closed search and
    // pick the empty key.
    searching_ = !searching_;
    if (!searching_) {
        if (debounce_)
            debounce_->stop();
        if (!searchText_.isEmpty()) {
            searchText_.clear();
            Q_EMIT searchTextChanged();
        }
        if (podcasts_)
            podcasts_->setSearchText(QString());
    }
    Q_EMIT searchingChanged();
    watchDiscover();
    watchCatalog();
    rebuildRows();
}

void PodcastsScreenModel::searchChanged(const QString &text)
{
    if (searchText_ != text) {
        searchText_ = text;
        Q_EMIT searchTextChanged();
    }
    // Made once and then reused. The callback reads searchText_ when it fires: "ab" followed by
    // "abc" within the pause searches for "abc". The field keeps its outer spaces, while " news "
    // is sent as "news".
    if (!debounce_)
        debounce_ = clock_->createTimer([this] {
            if (podcasts_ && searching_)
                podcasts_->setSearchText(searchText_.trimmed());
        });
    debounce_->start(kSearchPause, false);
}

void PodcastsScreenModel::chooseCategory(const QString &category)
{
    // The choice lives in the providers and rebuildRows reads it from there. With "News" chosen, a
    // second tap on "News" gives an empty category, which is "All".
    if (podcasts_)
        podcasts_->setTrendingCategory(podcastrules::categoryAfterTap(podcasts_->trendingCategory(), category));
}

void PodcastsScreenModel::shown()
{
    if (signedIn_ && subscriptions_)
        subscriptions_->refresh();
}

void PodcastsScreenModel::addDirectoryShow(const QVariant &show)
{
    detach(runAddDirectoryShow(show.value<Podcast>()), QStringLiteral("podcast add"));
}

void PodcastsScreenModel::requestAddByUrl()
{
    if (!signedIn_) {
        showNotice(QStringLiteral("Sign in to add podcasts"));
        return;
    }
    setUrlState(false, {});
    Q_EMIT askForUrl();
}

void PodcastsScreenModel::addByUrl(const QString &text)
{
    // The task runs at once up to its first wait and sets urlBusy_ before it, so a second press
    // during the add is dropped here.
    if (!urlBusy_)
        detach(runAddByUrl(text), QStringLiteral("podcast add by address"));
}

void PodcastsScreenModel::urlEdited()
{
    // An edit during a running add must not reset the busy state, which guards against a second
    // add.
    if (!urlBusy_)
        setUrlState(false, {});
}

void PodcastsScreenModel::setUrlState(bool busy, const QString &error)
{
    if (urlBusy_ == busy && urlError_ == error)
        return;
    urlBusy_ = busy;
    urlError_ = error;
    Q_EMIT urlStateChanged();
}

void PodcastsScreenModel::importOpml()
{
    detach(runImportOpml(), QStringLiteral("podcast import"));
}

QCoro::Task<void> PodcastsScreenModel::runAddDirectoryShow(Podcast show)
{
    if (!signedIn_) {
        showNotice(QStringLiteral("Sign in to add podcasts"));
        co_return;
    }
    // Entered before the wait below, the feed URL blocks a second add of the same show while other
    // shows can still be added side by side.
    if (adding_.contains(show.feedUrl))
        co_return;
    const QPointer<PodcastsScreenModel> self(this);
    adding_.append(show.feedUrl);
    Q_EMIT addingChanged();
    co_await addFeedAndOpen(show.feedUrl, QStringLiteral("index"), QStringLiteral("Could not add that podcast"));
    if (!self)
        co_return;
    // Reached after a failure too, since addFeedAndOpen catches what addFeed throws; the show's
    // add button is then usable again.
    adding_.removeAll(show.feedUrl);
    Q_EMIT addingChanged();
}

QCoro::Task<void> PodcastsScreenModel::runAddByUrl(QString text)
{
    const QString url = text.trimmed();
    if (url.isEmpty())
        co_return;
    if (const std::optional<QString> problem = podcastrules::feedUrlProblem(url)) {
        setUrlState(false, *problem);
        co_return;
    }
    // Local guarded copies, because members may not be read after the wait if the model is gone.
    // The providers' copy lets the shows be invalidated even when the screen closed during the
    // add.
    const QPointer<PodcastsScreenModel> self(this);
    const QPointer<SubscriptionsNotifier> subscriptions = subscriptions_;
    const QPointer<PodcastProviders> podcasts = podcasts_;
    if (!subscriptions)
        co_return;
    setUrlState(true, {});
    // Stays empty when addFeed throws, which is how the failure is recognised after the catch.
    std::optional<Podcast> added;
    try {
        auto pending = subscriptions->addFeed(url, QStringLiteral("user"));
        added = co_await std::move(pending);
        if (podcasts)
            podcasts->invalidateShows();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!added) {
        // The dialog keeps the address, so the user can correct it or try again.
        setUrlState(false, QStringLiteral("Could not add that feed"));
        co_return;
    }
    // Busy ends first, then the dialog is told to close, and the show opens last.
    setUrlState(false, {});
    Q_EMIT urlAdded();
    Q_EMIT openDetail(QVariant::fromValue(*added));
}

QCoro::Task<void> PodcastsScreenModel::addFeedAndOpen(QString url, QString source, QString failureText)
{
    const QPointer<PodcastsScreenModel> self(this);
    const QPointer<SubscriptionsNotifier> subscriptions = subscriptions_;
    const QPointer<PodcastProviders> podcasts = podcasts_;
    if (!subscriptions)
        co_return;
    showNotice(QStringLiteral("Adding podcast\u2026"));
    // A flag is needed because a default Podcast in added would not tell a failure from a success.
    bool failed = false;
    Podcast added;
    try {
        auto pending = subscriptions->addFeed(url, source);
        added = co_await std::move(pending);
        if (podcasts)
            podcasts->invalidateShows();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // The progress notice asks for 4000 ms; an add that ends sooner would otherwise leave it
    // showing over the result.
    Q_EMIT hideNotice();
    if (failed)
        showNotice(failureText);
    else
        Q_EMIT openDetail(QVariant::fromValue(added));
}

QCoro::Task<void> PodcastsScreenModel::runImportOpml()
{
    if (!signedIn_) {
        showNotice(QStringLiteral("Sign in to import podcasts"));
        co_return;
    }
    const QPointer<PodcastsScreenModel> self(this);
    const QPointer<FilePicker> picker = picker_;
    if (!picker)
        co_return;
    auto picking = picker->pickOne(QStringLiteral("OPML file"), {QStringLiteral("opml"), QStringLiteral("xml")});
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || path->isEmpty())
        co_return;
    const podcastrules::OpmlFile file = podcastrules::readOpmlFile(*path);
    // Checked before the text: a refused file has no text either, and the check below would end
    // the flow without telling the user why.
    if (!file.problem.isEmpty()) {
        showNotice(file.problem);
        co_return;
    }
    if (!file.text)
        co_return;
    // Read after the file was picked, so a notifier replaced while the picker was open is not
    // used.
    const QPointer<SubscriptionsNotifier> subscriptions = subscriptions_;
    const QPointer<PodcastProviders> podcasts = podcasts_;
    if (!subscriptions)
        co_return;
    showNotice(QStringLiteral("Importing\u2026 this can take a minute"));
    std::optional<QJsonObject> answer;
    try {
        auto pending = subscriptions->importOpml(*file.text);
        answer = co_await std::move(pending);
        if (podcasts)
            podcasts->invalidateShows();
    } catch (...) {
    }
    if (!self)
        co_return;
    Q_EMIT hideNotice();
    // Having an answer counts as success even if it reports failed feeds; the summary states their
    // number. "Import failed" is for a call that threw or a notifier that gave no answer.
    showNotice(answer ? podcastrules::importSummary(*answer) : QStringLiteral("Import failed"));
}

} // namespace wavorly
