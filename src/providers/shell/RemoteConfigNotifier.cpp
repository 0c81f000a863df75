#include "providers/shell/RemoteConfigNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Preferences.h"
#include "services/ConfigApi.h"

#include <QDebug>

namespace wavorly {

namespace {

void log(const QString &line) { qInfo().noquote() << QStringLiteral("[remote-config] ") + line; }

QString describeAppliedConfig(const RemoteConfig &config)
{
    QStringList off;
    for (const QString &name : Flags::all())
        if (!config.flag(name))
            off.append(name);
    auto list = [](const QStringList &items) { return u'[' + items.join(QStringLiteral(", ")) + u']'; };
    auto orNull = [](const std::optional<QString> &v) { return v.value_or(QStringLiteral("null")); };
    QStringList copyKeys, linkKeys;
    for (const QString &key : Copy::all())
        if (config.copy.contains(key))
            copyKeys.append(key);
    for (const QString &key : Links::all())
        if (config.links.contains(key))
            linkKeys.append(key);
    return QStringLiteral("applied: off=%1 min=%2 rec=%3 copy=%4 theme=%5 nav=%6 links=%7")
        .arg(list(off), orNull(config.version.minimum), orNull(config.version.recommended), list(copyKeys),
             describeJson(config.theme.toJson()), describeJson(config.nav.toJson()), list(linkKeys));
}

} // namespace

RemoteConfigNotifier::RemoteConfigNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent), deps_(std::move(dependencies))
{
    if (!deps_.clock)
        deps_.clock = Clock::system();
}

RemoteConfigNotifier::~RemoteConfigNotifier() = default;

QCoro::Task<void> RemoteConfigNotifier::init()
{
    loadCache();
    co_await refreshIfStale();
}

QCoro::Task<void> RemoteConfigNotifier::refreshIfStale()
{
    if (state_.isStale(deps_.clock->now()))
        co_await refresh();
}

QCoro::Task<void> RemoteConfigNotifier::refresh()
{
    std::shared_ptr<Flight> flight = running_;
    if (!flight) {
        flight = std::make_shared<Flight>();
        running_ = flight;
        detach(fly(flight), QStringLiteral("remote configuration refresh"));
    }
    if (!flight->done) {
        Wakeup wake;
        const auto it = flight->waiters.insert(flight->waiters.end(), &wake);
        co_await wake;
        flight->waiters.erase(it);
    }
}

void RemoteConfigNotifier::requestRefresh() { detach(refresh(), QStringLiteral("remote configuration refresh")); }

QCoro::Task<void> RemoteConfigNotifier::fly(std::shared_ptr<Flight> flight)
{
    const QPointer<RemoteConfigNotifier> self(this);
    co_await fetch();
    flight->done = true;
    if (self && self->running_ == flight)
        self->running_.reset();
    for (Wakeup *wake : flight->waiters)
        wake->fire();
}

QCoro::Task<void> RemoteConfigNotifier::fetch()
{
    const QPointer<RemoteConfigNotifier> self(this);
    // Copies: a late answer must not reach into a holder that is gone.
    const Dependencies deps = deps_;
    QString appVersion;
    try {
        appVersion = co_await deps.appVersion();
    } catch (...) {
        co_return; // no version, no fetch; nothing to report
    }
    if (!self)
        co_return;
    try {
        const std::shared_ptr<ConfigApi> api = deps.configApi();
        const QJsonObject document = co_await api->fetch(appVersion, deps.platform);
        const QDateTime fetchedAt = deps.clock->now();
        std::optional<RemoteConfig> config = RemoteConfig::fromJson(document, fetchedAt);
        if (!config) {
            log(QStringLiteral("newer schema than this build; ignoring"));
            co_return;
        }
        if (!self)
            co_return;
        self->setState(*config);
        log(describeAppliedConfig(*config));
        deps.preferences->setText(cacheKey, QString::fromUtf8(config->toJson().toJson()));
        deps.preferences->setInteger(fetchedAtKey, fetchedAt.toMSecsSinceEpoch());
    } catch (...) {
        log(QStringLiteral("fetch failed, keeping current: ") + errorText(std::current_exception()));
    }
}

void RemoteConfigNotifier::loadCache()
{
    try {
        const std::optional<QString> text = deps_.preferences->text(cacheKey);
        if (!text)
            return;
        const QJsonValue value = json::parseValue(text->toUtf8());
        if (!value.isObject())
            return;
        const std::optional<qint64> ms = deps_.preferences->integer(fetchedAtKey);
        // Without a stored time the document counts as fetched now.
        const QDateTime fetchedAt = ms ? QDateTime::fromMSecsSinceEpoch(*ms) : deps_.clock->now();
        if (std::optional<RemoteConfig> config = RemoteConfig::fromJson(value.toObject(), fetchedAt))
            setState(std::move(*config));
    } catch (...) {
        log(QStringLiteral("cache unreadable: ") + errorText(std::current_exception()));
    }
}

bool RemoteConfigNotifier::shouldNudge(const QString &version)
{
    try {
        if (deps_.preferences->text(nudgedVersionKey) == version)
            return false;
        deps_.preferences->setText(nudgedVersionKey, version);
        return true;
    } catch (...) {
        return false;
    }
}

void RemoteConfigNotifier::setState(RemoteConfig next)
{
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

} // namespace wavorly
