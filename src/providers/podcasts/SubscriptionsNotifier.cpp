/*
 * Holds the podcast subscriptions of the current account as one state that changes through
 * setState(), which signals on a difference. Reads go from load() through the shared flight to
 * runLoad(); the operations that alter subscriptions call the server first and then reread the
 * list through reloadAfterChange(). Coroutines that await the server note account_ beforehand and
 * compare it afterwards, so a late answer can't touch the next account's state. refresh() and
 * setSubscribed() start the same work detached, for views that can't await.
 */
#include "providers/podcasts/SubscriptionsNotifier.h"

#include "core/Async.h"
#include "models/RecordLists.h"
#include "services/PodcastApi.h"

#include <QPointer>

namespace wavorly {

bool SubscriptionsState::operator==(const SubscriptionsState &other) const
{
    // Two exception pointers are equal only when they refer to the same exception object, so a
    // second failure with the same text still counts as a new state.
    return isLoading == other.isLoading && error == other.error && sameRecords(shows, other.shows);
}

SubscriptionsNotifier::SubscriptionsNotifier(SubscriptionsDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps)),
      loadFlight_(std::make_unique<SharedFlight<std::optional<QList<Podcast>>>>())
{
}

SubscriptionsNotifier::~SubscriptionsNotifier() = default;

QVariantList SubscriptionsNotifier::showsVariant() const
{
    return variantList(state_.shows);
}

bool SubscriptionsNotifier::isLoadRunning() const
{
    return loadFlight_->running();
}

void SubscriptionsNotifier::setState(SubscriptionsState next)
{
    if (next == state_)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

bool SubscriptionsNotifier::isSubscribed(const QString &showId) const
{
    if (state_.error)
        return false;
    for (const Podcast &show : state_.shows)
        if (show.showId == showId)
            return true;
    return false;
}

void SubscriptionsNotifier::onAccountChanged()
{
    // Raised first, so a coroutine still waiting finds its number outdated: a load begun at 0 sees
    // 1 and leaves the state alone. forget() must precede refresh(), whose load() would otherwise
    // join the read for the old account.
    ++account_;
    loadFlight_->forget();
    setState({});
    if (asked_)
        refresh();
}

QCoro::Task<std::optional<QList<Podcast>>> SubscriptionsNotifier::load()
{
    // Set even when signed out, so that a later sign-in makes onAccountChanged() read the list.
    asked_ = true;
    std::function<QCoro::Task<std::optional<QList<Podcast>>>()> start = [this] { return runLoad(); };
    auto pending = loadFlight_->join(std::move(start));
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<QList<Podcast>>> SubscriptionsNotifier::runLoad()
{
    const std::optional<QString> token = deps_.accessToken();
    // Being signed out is not a failure: the caller gets an empty list, while a failed fetch gives
    // no value at all.
    if (!token || token->isEmpty()) {
        setState({});
        co_return QList<Podcast>();
    }
    const QPointer<SubscriptionsNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    // The list before stays readable: a subscribed show must not flicker to "Subscribe" meanwhile.
    setState({.isLoading = true, .shows = state_.error ? QList<Podcast>() : state_.shows});
    std::optional<QList<Podcast>> shows;
    std::exception_ptr failure;
    try {
        auto pending = api->subscriptions(token);
        shows.emplace(co_await std::move(pending));
    } catch (...) {
        failure = std::current_exception();
    }
    // The previous account's list is not this one's.
    if (self && self->account_ == account) {
        // Both states leave isLoading at its default of false, which ends the loading; the failed
        // one also drops the kept list.
        if (shows)
            setState({.shows = *shows});
        else
            setState({.error = failure});
    }
    // Callers get the fetched list even when the account changed meanwhile; only the state is
    // guarded.
    co_return shows;
}

QCoro::Task<void> SubscriptionsNotifier::reloadAfterChange()
{
    // A load that was already running may have read the list before the change: let it end, then read
    // again, or the list would end on the answer from before the change.
    const QPointer<SubscriptionsNotifier> self(this);
    if (loadFlight_->running()) {
        auto earlier = load();
        co_await std::move(earlier);
        if (!self)
            co_return;
    }
    auto reload = load();
    // A failed fetch comes back as no value, not as an exception, so a change the server accepted
    // still counts as done when this read fails.
    co_await std::move(reload);
}

QCoro::Task<void> SubscriptionsNotifier::subscribe(QString showId)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty())
        co_return;
    const QPointer<SubscriptionsNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    auto pending = api->subscribe(std::move(showId), token);
    co_await std::move(pending);
    if (self && self->account_ == account) {
        auto reload = reloadAfterChange();
        co_await std::move(reload);
    }
}

QCoro::Task<void> SubscriptionsNotifier::unsubscribe(QString showId)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty())
        co_return;
    const QPointer<SubscriptionsNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    auto pending = api->unsubscribe(std::move(showId), token);
    co_await std::move(pending);
    if (self && self->account_ == account) {
        auto reload = reloadAfterChange();
        co_await std::move(reload);
    }
}

QCoro::Task<Podcast> SubscriptionsNotifier::addFeed(QString feedUrl, QString source)
{
    // Without an account there is no show to return, hence the exception; thrown inside a
    // coroutine, it reaches the caller when the task is awaited, not at the call.
    const std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty())
        throw NotSignedIn();
    const QPointer<SubscriptionsNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    auto pending = api->addFeed(std::move(feedUrl), token, std::move(source));
    const Podcast show = co_await std::move(pending);
    if (self && self->account_ == account) {
        auto reload = reloadAfterChange();
        co_await std::move(reload);
    }
    co_return show;
}

QCoro::Task<QJsonObject> SubscriptionsNotifier::importOpml(QString opml)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty())
        throw NotSignedIn();
    const QPointer<SubscriptionsNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    auto pending = api->importOpml(std::move(opml), token);
    const QJsonObject answer = co_await std::move(pending);
    if (self && self->account_ == account) {
        auto reload = reloadAfterChange();
        co_await std::move(reload);
    }
    co_return answer;
}

void SubscriptionsNotifier::refresh()
{
    auto pending = load();
    // The lambda captures nothing and takes the task as a parameter, which the coroutine's frame
    // owns, so the work may outlive this function's locals.
    auto ignore = [](QCoro::Task<std::optional<QList<Podcast>>> task) -> QCoro::Task<void> {
        co_await std::move(task); // failures are the state's
    };
    detach(ignore(std::move(pending)), QStringLiteral("podcast subscriptions load"));
}

QCoro::Task<void> SubscriptionsNotifier::change(QString action, QString showId)
{
    const QPointer<SubscriptionsNotifier> self(this);
    const int account = account_;
    QString message;
    try {
        auto pending = action == u"subscribe" ? subscribe(showId) : unsubscribe(showId);
        co_await std::move(pending);
    } catch (const std::exception &e) {
        message = wavorly::errorText(e);
    }
    // How the previous account's change went is no news for the next one.
    if (!self || self->account_ != account)
        co_return;
    // When the server took the change, the operation has awaited its reload by now, so receivers
    // of actionDone find the list already reread.
    if (message.isEmpty())
        Q_EMIT actionDone(action, showId);
    else
        Q_EMIT actionFailed(action, showId, message);
}

void SubscriptionsNotifier::setSubscribed(const QString &showId, bool subscribed)
{
    detach(change(subscribed ? QStringLiteral("subscribe") : QStringLiteral("unsubscribe"), showId),
           QStringLiteral("podcast subscription change"));
}

} // namespace wavorly
