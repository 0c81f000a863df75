#pragma once
// The signed-in user's own stations for the whole run (myStationsProvider). One load at a time, shared
// by every caller that arrives while it runs. Changes need a signed-in user: without one they fail with
// SignInRequired instead of pretending to succeed, and the caller keeps what it was about to save.
// A change of account empties the list at once and, once anybody has loaded it, reads the new
// account's; an answer meant for the previous account is dropped (a token refresh is no change).

#include "core/Errors.h"
#include "models/RadioStation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class MyStationsApi;
template <typename T> class SharedFlight;

class SignInRequired : public WavorlyException
{
public:
    SignInRequired() : WavorlyException(QStringLiteral("Sign in to keep your own stations.")) {}
};

struct MyStationsState
{
    bool isLoading = false;
    QList<RadioStation> stations = {}; // empty while loading and after a failure
    std::exception_ptr error = nullptr;

    bool operator==(const MyStationsState &other) const
    {
        return isLoading == other.isLoading && error == other.error && sameStations(other);
    }

private:
    bool sameStations(const MyStationsState &other) const;
};

struct MyStationsDependencies
{
    // A client holding the current token.
    std::function<std::shared_ptr<MyStationsApi>()> api;
    // Read when each operation starts.
    std::function<std::optional<QString>()> accessToken;
};

class MyStationsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList stations READ stationsVariant NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    explicit MyStationsNotifier(MyStationsDependencies deps, QObject *parent = nullptr);
    ~MyStationsNotifier() override;

    const MyStationsState &state() const { return state_; }
    bool isLoading() const { return state_.isLoading; }
    bool hasError() const { return state_.error != nullptr; }
    QString errorText() const { return wavorly::errorText(state_.error); }
    QVariantList stationsVariant() const;
    int count() const { return int(state_.stations.size()); }
    bool isLoadRunning() const;

    // The list, or none when the load failed (the error is the state's, not the caller's). Signed out:
    // the empty list without asking the server.
    QCoro::Task<std::optional<QList<RadioStation>>> load();
    // Store the station, then reload. A failed call is raised and nothing is reloaded.
    QCoro::Task<void> add(RadioStation station);
    QCoro::Task<void> update(RadioStation station);
    QCoro::Task<void> remove(QString stationId);

    // The user's copy of a station, by id.
    std::optional<RadioStation> find(const QString &stationId) const;
    Q_INVOKABLE QVariant findStation(const QString &stationId) const;
    Q_INVOKABLE bool contains(const QString &stationId) const { return find(stationId).has_value(); }
    // The filter of the list view: contained, ignoring case, in name, tags, country or stream URL.
    // Not trimmed: what the user typed is the filter.
    Q_INVOKABLE static bool stationMatches(const QVariant &station, const QString &filter);
    static bool matches(const RadioStation &station, const QString &filter);

    // For views. Failures come back as actionFailed with the text to show, never silently.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void save(const QVariant &station);   // the now-playing screen's "save"
    Q_INVOKABLE void unsave(const QString &stationId); // ... and "unsave"
    Q_INVOKABLE void deleteStation(const QString &stationId);
    // The edit screen's session: one station id for all its saves.
    Q_INVOKABLE QObject *beginEdit(const QVariant &station, QObject *owner);

    // The account changed (the container wires it): see above.
    void onAccountChanged();

Q_SIGNALS:
    void stateChanged();
    // `action` is "save", "unsave" or "delete"; signInRequired tells the view to offer signing in.
    void actionDone(const QString &action, const QString &stationId);
    void actionFailed(const QString &action, const QString &stationId, const QString &message, bool signInRequired);

private:
    QCoro::Task<std::optional<QList<RadioStation>>> runLoad();
    QCoro::Task<void> reloadAfterWrite();
    QCoro::Task<void> change(QString action, QString stationId, std::function<QCoro::Task<void>()> call);
    void setState(MyStationsState next);
    std::optional<QString> requireToken() const;

    MyStationsDependencies deps_;
    MyStationsState state_;
    std::unique_ptr<SharedFlight<std::optional<QList<RadioStation>>>> loadFlight_;
    int account_ = 0;    // counts changes of account
    bool asked_ = false; // somebody loaded the list in this run
};

} // namespace wavorly
