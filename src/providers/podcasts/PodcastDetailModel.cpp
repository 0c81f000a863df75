/*
 * Feeds the screen of one podcast show. The setters store the inputs, and rewatch() binds the
 * model to the episode list and the progress map of the current show id whenever the show or the
 * providers change. Episodes, subscription and marks are not copied here: they are read from the
 * providers, the notifier and the player at the time of the call, so a change reaches the view
 * through a signal. episodeRow() combines the player's episode with the progress map, and bump()
 * announces that its answers may differ.
 */
#include "providers/podcasts/PodcastDetailModel.h"

#include "core/Async.h"
#include "providers/PagedListController.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/PodcastScreenRules.h"
#include "providers/podcasts/SubscriptionsNotifier.h"

namespace wavorly {

PodcastDetailModel::PodcastDetailModel(QObject *parent) : QObject(parent) {}

PodcastDetailModel::~PodcastDetailModel() = default;

void PodcastDetailModel::setPodcasts(PodcastProviders *podcasts)
{
    if (podcasts_ == podcasts)
        return;
    podcasts_ = podcasts;
    rewatch();
    Q_EMIT inputsChanged();
}

void PodcastDetailModel::setSubscriptions(SubscriptionsNotifier *subscriptions)
{
    if (subscriptions_ == subscriptions)
        return;
    for (const auto &c : std::as_const(subscriptionConnections_))
        disconnect(c);
    subscriptionConnections_.clear();
    subscriptions_ = subscriptions;
    if (subscriptions) {
        subscriptionConnections_ << connect(subscriptions, &SubscriptionsNotifier::stateChanged, this,
                                            &PodcastDetailModel::subscribedChanged);
        subscriptionConnections_ << connect(subscriptions, &SubscriptionsNotifier::changingChanged, this,
                                            &PodcastDetailModel::subscribedChanged);
        subscriptionConnections_ << connect(
            subscriptions, &SubscriptionsNotifier::actionFailed, this,
            [this](const QString &action, const QString &showId, const QString &message) {
                if (showId != show_.showId)
                    return;
                const QString verb = action == u"subscribe" ? QStringLiteral("Subscribe") : QStringLiteral("Unsubscribe");
                Q_EMIT notice(verb + QStringLiteral(" failed: ") + message, 4000);
            });
    }
    Q_EMIT inputsChanged();
    Q_EMIT subscribedChanged();
}

void PodcastDetailModel::setAudio(AudioNotifier *audio)
{
    if (audio_ == audio)
        return;
    disconnect(audioConnection_);
    audio_ = audio;
    // Taken before connecting, so the first report of the new player is compared with its own
    // episode. The bump() at the end covers the switch itself.
    lastHeld_ = heldEpisodeId();
    if (audio)
        audioConnection_ = connect(audio, &AudioNotifier::stateChanged, this, [this] {
            // Position reports come several times a second; rows change only with the held episode.
            const std::optional<QString> held = heldEpisodeId();
            // Both sides are optional, so a player going from nothing to an episode, or back,
            // counts as a change too.
            if (held != lastHeld_) {
                lastHeld_ = held;
                bump();
            }
        });
    Q_EMIT inputsChanged();
    bump();
}

void PodcastDetailModel::setSignedIn(bool signedIn)
{
    if (signedIn_ == signedIn)
        return;
    signedIn_ = signedIn;
    Q_EMIT inputsChanged();
    Q_EMIT subscribedChanged();
}

void PodcastDetailModel::setShow(const QVariant &show)
{
    // A variant that cannot be converted gives a default Podcast. Equal shows are not filtered
    // out, so setting the same one again renews the watches.
    show_ = show.value<Podcast>();
    rewatch();
    Q_EMIT inputsChanged();
    Q_EMIT subscribedChanged();
}

void PodcastDetailModel::rewatch()
{
    for (const auto &c : std::as_const(watchConnections_))
        disconnect(c);
    watchConnections_.clear();
    delete std::exchange(episodesWatch_, nullptr);
    delete std::exchange(progressWatch_, nullptr);
    if (podcasts_ && !show_.showId.isEmpty()) {
        // The watches come before the reads: followProgress() asks for the progress entry, and an
        // entry exists only while it is watched.
        episodesWatch_ = podcasts_->episodes().watch(show_.showId, this);
        progressWatch_ = podcasts_->progress().watch(show_.showId, this);
        watchConnections_ << connect(episodesWatch_, &FamilyWatch::entryChanged, this, &PodcastDetailModel::episodesChanged);
        auto followProgress = [this] {
            if (auto *value = podcasts_ ? podcasts_->progress().entry(show_.showId) : nullptr)
                return connect(value, &FutureValueBase::stateChanged, this, &PodcastDetailModel::bump);
            return QMetaObject::Connection();
        };
        // Shared by pointer, because the lambdas below hold copies of their captures and must
        // agree on which connection is current.
        auto current = std::make_shared<QMetaObject::Connection>(followProgress());
        // A rebuilt entry is a new object, so the connection to the old value is exchanged for one
        // to the new value. Without this the bars would stop following after a change of account.
        watchConnections_ << connect(progressWatch_, &FamilyWatch::entryChanged, this, [this, current, followProgress] {
            disconnect(*current);
            *current = followProgress();
            bump();
        });
        watchConnections_ << connect(progressWatch_, &QObject::destroyed, this, [current] { disconnect(*current); });
    }
    Q_EMIT episodesChanged();
    bump();
}

void PodcastDetailModel::bump()
{
    // The number has no meaning of its own. episodeRow() is a plain call without a change signal,
    // so a binding must also read revision to be run again.
    ++revision_;
    Q_EMIT revisionChanged();
}

PagedListController *PodcastDetailModel::episodes() const
{
    return podcasts_ && episodesWatch_ ? podcasts_->episodes().entry(show_.showId) : nullptr;
}

QString PodcastDetailModel::episodeCount() const
{
    return podcastrules::episodeCountLabel(show_.episodeCount);
}

bool PodcastDetailModel::subscribed() const
{
    return signedIn_ && subscriptions_ && subscriptions_->isSubscribed(show_.showId);
}

bool PodcastDetailModel::changing() const
{
    return subscriptions_ && subscriptions_->isChanging(show_.showId);
}

std::optional<QString> PodcastDetailModel::heldEpisodeId() const
{
    if (!audio_ || !audio_->state().episode)
        return std::nullopt;
    return audio_->state().episode->episodeId;
}

QVariantMap PodcastDetailModel::episodeRow(const QVariant &value) const
{
    const PodcastEpisode episode = value.value<PodcastEpisode>();
    std::optional<EpisodeProgress> progress;
    if (podcasts_) {
        // A missing map and an episode missing from the map both leave progress empty, which reads
        // as not completed and without a bar.
        if (const auto *map = podcasts_->progress().entry(show_.showId); map && map->value()) {
            const auto it = map->value()->constFind(episode.episodeId);
            if (it != map->value()->cend())
                progress = *it;
        }
    }
    // An empty optional equals no string, so with nothing in the player no row is marked as held.
    const bool held = heldEpisodeId() == episode.episodeId;
    const auto mark = podcastrules::episodeMark(held, progress && progress->completed);
    // A fraction of 0.4 gives hasProgress true and progress 0.4; a completed episode gives false
    // and 0.0.
    const std::optional<double> bar = podcastrules::progressBarFraction(progress);
    return {{QStringLiteral("mark"), podcastrules::markName(mark)},
            {QStringLiteral("subtitle"), podcastrules::episodeSubtitle(episode)},
            {QStringLiteral("hasProgress"), bar.has_value()},
            {QStringLiteral("progress"), bar.value_or(0.0)}};
}

void PodcastDetailModel::play(const QVariant &value)
{
    if (!audio_)
        return;
    const PodcastEpisode episode = value.value<PodcastEpisode>();
    const PagedListController *list = episodes();
    std::optional<QList<PodcastEpisode>> context;
    if (list)
        context = list->itemsAs<PodcastEpisode>();
    detach(audio_->playEpisode(episode, show_, context), QStringLiteral("episode play"));
}

void PodcastDetailModel::toggleSubscription()
{
    // A press during a running change is dropped, since the target below is the opposite of the
    // state at this moment.
    if (!signedIn_ || !subscriptions_ || changing())
        return;
    subscriptions_->setSubscribed(show_.showId, !subscriptions_->isSubscribed(show_.showId));
}

} // namespace wavorly
