#pragma once
// The shows the signed-in user is subscribed to, for the whole run (subscriptionsProvider). Nothing is
// loaded until somebody calls load(); one load runs at a time and callers that arrive while it runs
// share it. A reload keeps the list it replaces readable, so a subscribed show never looks unsubscribed
// while the list is read again; isLoading tells screens that a load runs. A change of account empties
// the list at once (the previous account's shows never stay readable) and, once anybody has loaded
// it, reads the new account's; answers meant for the previous account are dropped.

#include "core/Errors.h"
#include "models/Podcast.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class PodcastApi;
template <typename T> class SharedFlight;

// What adding a feed or importing OPML without an account fails with.
class NotSignedIn : public WavorlyException
{
public:
    NotSignedIn() : WavorlyException(QStringLiteral("not signed in")) {}
    QString text() const override { return QStringLiteral("Exception: ") + message(); }
};

struct SubscriptionsState
{
    bool isLoading = false;
    // The last list read: kept while a reload runs, empty after a failure or when signed out.
    QList<Podcast> shows = {};
    std::exception_ptr error = nullptr;

    bool operator==(const SubscriptionsState &other) const;
};

struct SubscriptionsDependencies
{
    // A client holding the current token.
    std::function<std::shared_ptr<PodcastApi>()> api;
    // Read when each operation starts.
    std::function<std::optional<QString>()> accessToken;
};

class SubscriptionsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList shows READ showsVariant NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    explicit SubscriptionsNotifier(SubscriptionsDependencies deps, QObject *parent = nullptr);
    ~SubscriptionsNotifier() override;

    const SubscriptionsState &state() const { return state_; }
    bool isLoading() const { return state_.isLoading; }
    bool hasError() const { return state_.error != nullptr; }
    QString errorText() const { return wavorly::errorText(state_.error); }
    QVariantList showsVariant() const;
    int count() const { return int(state_.shows.size()); }
    bool isLoadRunning() const;

    // The list, or none when the load failed (the failure is the state's, not the caller's). Signed
    // out: the empty list without asking the server.
    QCoro::Task<std::optional<QList<Podcast>>> load();
    Q_INVOKABLE bool isSubscribed(const QString &showId) const;

    // Change one subscription, then read the list again. Signed out they do nothing; a failed server
    // call reaches the caller and nothing is reloaded.
    QCoro::Task<void> subscribe(QString showId);
    QCoro::Task<void> unsubscribe(QString showId);
    // Fail with NotSignedIn without an account, else as the server call does; reload on success.
    QCoro::Task<Podcast> addFeed(QString feedUrl, QString source = QStringLiteral("user"));
    QCoro::Task<QJsonObject> importOpml(QString opml);

    // For views: the outcome comes back as actionDone or actionFailed (with the error's text form).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setSubscribed(const QString &showId, bool subscribed);

    // The account changed (the container wires it): see above.
    void onAccountChanged();

Q_SIGNALS:
    void stateChanged();
    // `action` is "subscribe" or "unsubscribe".
    void actionDone(const QString &action, const QString &showId);
    void actionFailed(const QString &action, const QString &showId, const QString &message);

private:
    QCoro::Task<std::optional<QList<Podcast>>> runLoad();
    QCoro::Task<void> reloadAfterChange();
    QCoro::Task<void> change(QString action, QString showId);
    void setState(SubscriptionsState next);

    SubscriptionsDependencies deps_;
    SubscriptionsState state_;
    std::unique_ptr<SharedFlight<std::optional<QList<Podcast>>>> loadFlight_;
    int account_ = 0; // counts changes of account
    bool asked_ = false; // somebody loaded the list in this run
};

} // namespace wavorly
