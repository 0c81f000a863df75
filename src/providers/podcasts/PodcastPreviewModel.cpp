/*
 * Shows a podcast as read from its feed and lets a signed-in user add it. rewatch() follows the
 * preview entry keyed by the show's feed URL; shown(), status() and episodeRows() read that entry
 * when called, and previewChanged tells the view to ask again. subscribe() starts runSubscribe(),
 * which holds busy_ while the feed is being added and ends that request in either the subscribed
 * signal or a notice.
 */
#include "providers/podcasts/PodcastPreviewModel.h"

#include "core/Async.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/PodcastScreenRules.h"
#include "providers/podcasts/SubscriptionsNotifier.h"

namespace wavorly {

PodcastPreviewModel::PodcastPreviewModel(QObject *parent) : QObject(parent) {}

PodcastPreviewModel::~PodcastPreviewModel() = default;

void PodcastPreviewModel::setPodcasts(PodcastProviders *podcasts)
{
    if (podcasts_ == podcasts)
        return;
    podcasts_ = podcasts;
    rewatch();
    Q_EMIT inputsChanged();
}

void PodcastPreviewModel::setSubscriptions(SubscriptionsNotifier *subscriptions)
{
    if (subscriptions_ == subscriptions)
        return;
    subscriptions_ = subscriptions;
    Q_EMIT inputsChanged();
}

void PodcastPreviewModel::setSignedIn(bool signedIn)
{
    if (signedIn_ == signedIn)
        return;
    signedIn_ = signedIn;
    Q_EMIT inputsChanged();
}

void PodcastPreviewModel::setShow(const QVariant &show)
{
    show_ = show.value<Podcast>();
    rewatch();
    Q_EMIT inputsChanged();
}

void PodcastPreviewModel::rewatch()
{
    for (const auto &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    delete std::exchange(watch_, nullptr);
    if (podcasts_ && !show_.feedUrl.isEmpty()) {
        watch_ = podcasts_->preview().watch(show_.feedUrl, this);
        auto follow = [this] {
            if (auto *value = podcasts_ ? podcasts_->preview().entry(show_.feedUrl) : nullptr)
                return connect(value, &FutureValueBase::stateChanged, this, &PodcastPreviewModel::previewChanged);
            return QMetaObject::Connection();
        };
        auto current = std::make_shared<QMetaObject::Connection>(follow());
        // A retry or an account change puts a new value object behind the same URL, so the state
        // connection has to move to it.
        connections_ << connect(watch_, &FamilyWatch::entryChanged, this, [this, current, follow] {
            disconnect(*current);
            *current = follow();
            Q_EMIT previewChanged();
        });
        connections_ << connect(watch_, &QObject::destroyed, this, [current] { disconnect(*current); });
    }
    Q_EMIT previewChanged();
}

Podcast PodcastPreviewModel::shown() const
{
    // While the entry has no value, the show passed in is used, so the header has something to
    // display before the feed is read.
    const auto *value = podcasts_ && watch_ ? podcasts_->preview().entry(show_.feedUrl) : nullptr;
    return value && value->value() ? value->value()->show : show_;
}

QString PodcastPreviewModel::episodeCount() const
{
    return podcastrules::episodeCountLabel(shown().episodeCount);
}

QString PodcastPreviewModel::status() const
{
    // A show without a feed address has nothing to read: no fetch will ever end a spinner.
    if (show_.feedUrl.trimmed().isEmpty())
        return QStringLiteral("failed");
    const auto *value = podcasts_ && watch_ ? podcasts_->preview().entry(show_.feedUrl) : nullptr;
    // A missing entry counts as loading, for instance before the providers are set. Loading is
    // tested before the value, so a missing value means failure only once the read has ended.
    if (!value || value->isLoading())
        return QStringLiteral("loading");
    return value->value() ? QStringLiteral("loaded") : QStringLiteral("failed");
}

QVariantList PodcastPreviewModel::episodeRows() const
{
    const auto *value = podcasts_ && watch_ ? podcasts_->preview().entry(show_.feedUrl) : nullptr;
    QVariantList out;
    if (!value || !value->value())
        return out;
    for (const PodcastEpisode &episode : value->value()->episodes)
        out << QVariantMap{{QStringLiteral("title"), episode.title},
                           {QStringLiteral("subtitle"), podcastrules::episodeSubtitle(episode)}};
    return out;
}

void PodcastPreviewModel::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void PodcastPreviewModel::retry()
{
    if (podcasts_)
        podcasts_->invalidatePreview(show_.feedUrl);
}

void PodcastPreviewModel::subscribe()
{
    // The button is disabled while busy; a second press that still arrives starts nothing.
    if (busy_)
        return;
    detach(runSubscribe(), QStringLiteral("podcast preview subscribe"));
}

QCoro::Task<void> PodcastPreviewModel::runSubscribe()
{
    if (!signedIn_) {
        Q_EMIT notice(QStringLiteral("Sign in to subscribe"), 4000);
        co_return;
    }
    // These locals live in the coroutine's frame. The model can be destroyed during the wait, and
    // its members could not be read afterwards.
    const QPointer<PodcastPreviewModel> self(this);
    const QPointer<SubscriptionsNotifier> subscriptions = subscriptions_;
    const QPointer<PodcastProviders> podcasts = podcasts_;
    if (!subscriptions)
        co_return;
    setBusy(true);
    // Stays empty if addFeed() throws, and that emptiness selects the failure path below.
    std::optional<Podcast> added;
    try {
        auto pending = subscriptions->addFeed(show_.feedUrl, QStringLiteral("index"));
        added = co_await std::move(pending);
        // Runs before the check on self, so the catalogue lists are renewed even if the screen
        // closed during the wait.
        if (podcasts)
            podcasts->invalidateShows();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (added) {
        // busy_ stays true after success, so another press cannot add the feed again before the
        // screen gives way.
        Q_EMIT subscribed(QVariant::fromValue(*added));
        co_return;
    }
    // Cleared first so that subscribe() accepts another try.
    setBusy(false);
    Q_EMIT notice(QStringLiteral("Could not subscribe to that podcast"), 4000);
}

} // namespace wavorly
