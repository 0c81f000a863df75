#pragma once
// A show of the catalogue: its episodes page by page with each one's mark (the one the player holds,
// completed, or not started), subtitle and progress bar, the subscribe button of a signed-in user, and
// playing an episode with the episodes loaded so far as its skip list. A failed subscription change
// is reported as a snack bar.

#include "providers/PagedListController.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"
#include "models/Podcast.h"

#include "providers/podcasts/PodcastScreenRules.h"

#include <QObject>
#include <QPointer>
#include <QVariant>


namespace wavorly {

class PodcastDetailModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::PodcastProviders *podcasts READ podcasts WRITE setPodcasts NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::SubscriptionsNotifier *subscriptions READ subscriptions WRITE setSubscriptions NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::AudioNotifier *audio READ audio WRITE setAudio NOTIFY inputsChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY inputsChanged)
    Q_PROPERTY(QVariant show READ showVariant WRITE setShow NOTIFY inputsChanged)

    Q_PROPERTY(wavorly::PagedListController *episodes READ episodes NOTIFY episodesChanged)
    // "<n> episodes" of the header; empty without a count.
    Q_PROPERTY(QString episodeCount READ episodeCount NOTIFY inputsChanged)
    Q_PROPERTY(bool subscribed READ subscribed NOTIFY subscribedChanged)
    // A subscription change of this show runs: the button waits for it.
    Q_PROPERTY(bool changing READ changing NOTIFY subscribedChanged)
    // Bumped whenever the rows' marks or bars may have changed (the held episode, the progress).
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit PodcastDetailModel(QObject *parent = nullptr);
    ~PodcastDetailModel() override;

    PodcastProviders *podcasts() const { return podcasts_; }
    void setPodcasts(PodcastProviders *podcasts);
    SubscriptionsNotifier *subscriptions() const { return subscriptions_; }
    void setSubscriptions(SubscriptionsNotifier *subscriptions);
    AudioNotifier *audio() const { return audio_; }
    void setAudio(AudioNotifier *audio);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool signedIn);
    const Podcast &show() const { return show_; }
    QVariant showVariant() const { return QVariant::fromValue(show_); }
    void setShow(const QVariant &show);

    PagedListController *episodes() const;
    QString episodeCount() const;
    bool subscribed() const;
    bool changing() const;
    int revision() const { return revision_; }

    // {mark: "held" | "completed" | "play", subtitle, hasProgress, progress} of one episode.
    Q_INVOKABLE QVariantMap episodeRow(const QVariant &episode) const;
    // The show's description without its markup.
    Q_INVOKABLE QString plainText(const QString &html) const { return podcastrules::plainDescription(html); }
    Q_INVOKABLE void play(const QVariant &episode);
    Q_INVOKABLE void toggleSubscription();

Q_SIGNALS:
    void inputsChanged();
    void episodesChanged();
    void subscribedChanged();
    void revisionChanged();
    void notice(const QString &text, int durationMs);

private:
    void rewatch();
    void bump();
    std::optional<QString> heldEpisodeId() const;

    QPointer<PodcastProviders> podcasts_;
    QPointer<SubscriptionsNotifier> subscriptions_;
    QPointer<AudioNotifier> audio_;
    bool signedIn_ = false;
    Podcast show_;
    FamilyWatch *episodesWatch_ = nullptr;
    FamilyWatch *progressWatch_ = nullptr;
    QList<QMetaObject::Connection> watchConnections_;
    QList<QMetaObject::Connection> subscriptionConnections_;
    QMetaObject::Connection audioConnection_;
    std::optional<QString> lastHeld_;
    int revision_ = 0;
};

} // namespace wavorly
