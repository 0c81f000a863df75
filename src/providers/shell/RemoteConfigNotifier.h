#pragma once
// The one remote configuration of the run: the built-in default, then the cached copy, then fresh
// documents from the server when the one in force is stale or when asked. A failed or ignored fetch
// keeps what is in force; one fetch runs at a time and every caller that arrives meanwhile shares it.

#include "models/RemoteConfig.h"

#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <functional>
#include <list>
#include <memory>

namespace wavorly {

class Clock;
class ConfigApi;
class Preferences;
class Wakeup;

class RemoteConfigNotifier : public QObject
{
    Q_OBJECT
public:
    static inline const QString cacheKey = QStringLiteral("remote_config.json");
    static inline const QString fetchedAtKey = QStringLiteral("remote_config.fetched_at");
    static inline const QString nudgedVersionKey = QStringLiteral("remote_config.nudged_version");

    struct Dependencies
    {
        std::shared_ptr<Preferences> preferences;
        std::function<std::shared_ptr<ConfigApi>()> configApi;
        std::function<QCoro::Task<QString>()> appVersion; // fails when the version cannot be had
        std::shared_ptr<Clock> clock;
        QString platform; // sent as "X-App-Platform"
    };

    explicit RemoteConfigNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~RemoteConfigNotifier() override;

    const RemoteConfig &state() const { return state_; }

    // The cache first, then a refresh when stale. Started once at start-up, not awaited.
    QCoro::Task<void> init();
    QCoro::Task<void> refreshIfStale();
    // Never fails.
    QCoro::Task<void> refresh();
    bool isRefreshing() const { return running_ != nullptr; }

    // True once per version: the update nudge shows for each recommended version only once.
    bool shouldNudge(const QString &version);

    // For views ("Check again"): a refresh that nobody awaits.
    Q_INVOKABLE void requestRefresh();

Q_SIGNALS:
    // On every applied document, also one equal to the last.
    void stateChanged();

private:
    struct Flight
    {
        bool done = false;
        std::list<Wakeup *> waiters;
    };

    void loadCache();
    QCoro::Task<void> fly(std::shared_ptr<Flight> flight);
    QCoro::Task<void> fetch();
    void setState(RemoteConfig next);

    Dependencies deps_;
    RemoteConfig state_;
    std::shared_ptr<Flight> running_;
};

} // namespace wavorly
