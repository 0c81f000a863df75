#pragma once
// A show from the directory or the chart, read from its feed before it is in the catalogue: the show
// as the feed tells it once read, its episodes, the feed's failure with a retry, and "Subscribe",
// which adds the feed once (busy until it fails or the screen goes) and hands back the catalogue show.

#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"
#include "models/Podcast.h"

#include <QCoroTask>
#include "providers/podcasts/PodcastScreenRules.h"

#include <QObject>
#include <QPointer>
#include <QVariant>


namespace wavorly {

class PodcastPreviewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::PodcastProviders *podcasts READ podcasts WRITE setPodcasts NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::SubscriptionsNotifier *subscriptions READ subscriptions WRITE setSubscriptions NOTIFY inputsChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY inputsChanged)
    // The directory's show; its feed URL is the preview's key.
    Q_PROPERTY(QVariant show READ showVariant WRITE setShow NOTIFY inputsChanged)

    Q_PROPERTY(QVariant shown READ shownVariant NOTIFY previewChanged)
    Q_PROPERTY(QString episodeCount READ episodeCount NOTIFY previewChanged)
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString status READ status NOTIFY previewChanged)
    // {title, subtitle} per episode of the feed.
    Q_PROPERTY(QVariantList episodeRows READ episodeRows NOTIFY previewChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit PodcastPreviewModel(QObject *parent = nullptr);
    ~PodcastPreviewModel() override;

    PodcastProviders *podcasts() const { return podcasts_; }
    void setPodcasts(PodcastProviders *podcasts);
    SubscriptionsNotifier *subscriptions() const { return subscriptions_; }
    void setSubscriptions(SubscriptionsNotifier *subscriptions);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool signedIn);
    QVariant showVariant() const { return QVariant::fromValue(show_); }
    void setShow(const QVariant &show);

    Podcast shown() const;
    QVariant shownVariant() const { return QVariant::fromValue(shown()); }
    QString episodeCount() const;
    QString status() const;
    QVariantList episodeRows() const;
    bool busy() const { return busy_; }

    Q_INVOKABLE void subscribe();
    // The show's description without its markup.
    Q_INVOKABLE QString plainText(const QString &html) const { return podcastrules::plainDescription(html); }
    Q_INVOKABLE void retry();
    QCoro::Task<void> runSubscribe();

Q_SIGNALS:
    void inputsChanged();
    void previewChanged();
    void busyChanged();
    void notice(const QString &text, int durationMs);
    // The show as the catalogue now holds it: the screen gives way to its detail screen.
    void subscribed(const QVariant &show);

private:
    void rewatch();
    void setBusy(bool busy);

    QPointer<PodcastProviders> podcasts_;
    QPointer<SubscriptionsNotifier> subscriptions_;
    bool signedIn_ = false;
    Podcast show_;
    bool busy_ = false;
    FamilyWatch *watch_ = nullptr;
    QList<QMetaObject::Connection> connections_;
};

} // namespace wavorly
