#include "providers/catalogue/MyStationsNotifier.h"

#include "core/Async.h"
#include "models/RecordLists.h"
#include "providers/catalogue/StationEditSession.h"
#include "services/MyStationsApi.h"

#include <QJSEngine>
#include <QPointer>

namespace wavorly {

bool MyStationsState::sameStations(const MyStationsState &other) const
{
    return sameRecords(stations, other.stations);
}

MyStationsNotifier::MyStationsNotifier(MyStationsDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps)),
      loadFlight_(std::make_unique<SharedFlight<std::optional<QList<RadioStation>>>>())
{
}

MyStationsNotifier::~MyStationsNotifier() = default;

QVariantList MyStationsNotifier::stationsVariant() const
{
    return variantList(state_.stations);
}

bool MyStationsNotifier::isLoadRunning() const
{
    return loadFlight_->running();
}

void MyStationsNotifier::setState(MyStationsState next)
{
    if (next == state_)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

std::optional<QString> MyStationsNotifier::requireToken() const
{
    std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty())
        throw SignInRequired();
    return token;
}

void MyStationsNotifier::onAccountChanged()
{
    ++account_;
    loadFlight_->forget();
    setState({});
    if (asked_)
        refresh();
}

QCoro::Task<std::optional<QList<RadioStation>>> MyStationsNotifier::load()
{
    asked_ = true;
    std::function<QCoro::Task<std::optional<QList<RadioStation>>>()> start = [this] { return runLoad(); };
    auto pending = loadFlight_->join(std::move(start));
    co_return co_await std::move(pending);
}

QCoro::Task<void> MyStationsNotifier::reloadAfterWrite()
{
    // A load that was already running may have read the list before the write: let it end, then read
    // again, or the list (and the station screen's star) would keep the old answer.
    const QPointer<MyStationsNotifier> self(this);
    if (loadFlight_->running()) {
        auto earlier = load();
        co_await std::move(earlier);
        if (!self)
            co_return;
    }
    auto reload = load();
    co_await std::move(reload);
}

QCoro::Task<std::optional<QList<RadioStation>>> MyStationsNotifier::runLoad()
{
    const std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty()) {
        setState({});
        co_return QList<RadioStation>();
    }
    const QPointer<MyStationsNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    setState({.isLoading = true});
    std::optional<QList<RadioStation>> stations;
    std::exception_ptr failure;
    try {
        auto pending = api->list(token);
        stations.emplace(co_await std::move(pending));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->account_ == account) {
        if (stations)
            setState({.stations = *stations});
        else
            setState({.error = failure});
    }
    co_return stations;
}

QCoro::Task<void> MyStationsNotifier::add(RadioStation station)
{
    const std::optional<QString> token = requireToken();
    const QPointer<MyStationsNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->create(token, std::move(station));
    co_await std::move(pending);
    if (self) {
        auto reload = reloadAfterWrite();
        co_await std::move(reload);
    }
}

QCoro::Task<void> MyStationsNotifier::update(RadioStation station)
{
    const std::optional<QString> token = requireToken();
    const QPointer<MyStationsNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->update(token, std::move(station));
    co_await std::move(pending);
    if (self) {
        auto reload = reloadAfterWrite();
        co_await std::move(reload);
    }
}

QCoro::Task<void> MyStationsNotifier::remove(QString stationId)
{
    const std::optional<QString> token = requireToken();
    const QPointer<MyStationsNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->remove(token, std::move(stationId));
    co_await std::move(pending);
    if (self) {
        auto reload = reloadAfterWrite();
        co_await std::move(reload);
    }
}

std::optional<RadioStation> MyStationsNotifier::find(const QString &stationId) const
{
    for (const RadioStation &station : state_.stations)
        if (station.stationUuid == stationId)
            return station;
    return std::nullopt;
}

QVariant MyStationsNotifier::findStation(const QString &stationId) const
{
    const auto station = find(stationId);
    return station ? QVariant::fromValue(*station) : QVariant();
}

bool MyStationsNotifier::matches(const RadioStation &station, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const QString needle = filter.toLower();
    for (const QString *field : {&station.name, &station.tags, &station.country, &station.url})
        if (field->toLower().contains(needle))
            return true;
    return false;
}

bool MyStationsNotifier::stationMatches(const QVariant &station, const QString &filter)
{
    return station.canConvert<RadioStation>() && matches(station.value<RadioStation>(), filter);
}

void MyStationsNotifier::refresh()
{
    auto pending = load();
    auto ignore = [](QCoro::Task<std::optional<QList<RadioStation>>> task) -> QCoro::Task<void> {
        co_await std::move(task); // failures are the state's
    };
    detach(ignore(std::move(pending)), QStringLiteral("my stations load"));
}

QCoro::Task<void> MyStationsNotifier::change(QString action, QString stationId, std::function<QCoro::Task<void>()> call)
{
    const QPointer<MyStationsNotifier> self(this);
    const int account = account_;
    QString message;
    bool signIn = false;
    try {
        auto pending = call();
        co_await std::move(pending);
    } catch (const SignInRequired &e) {
        message = e.text();
        signIn = true;
    } catch (const std::exception &e) {
        message = wavorly::errorText(e);
    }
    // How the previous account's change went is no news for the next one.
    if (!self || self->account_ != account)
        co_return;
    if (message.isEmpty())
        Q_EMIT actionDone(action, stationId);
    else
        Q_EMIT actionFailed(action, stationId, message, signIn);
}

void MyStationsNotifier::save(const QVariant &station)
{
    if (!station.canConvert<RadioStation>())
        return;
    const RadioStation s = station.value<RadioStation>();
    std::function<QCoro::Task<void>()> call = [this, s] { return add(s); };
    detach(change(QStringLiteral("save"), s.stationUuid, std::move(call)), QStringLiteral("my stations save"));
}

void MyStationsNotifier::unsave(const QString &stationId)
{
    std::function<QCoro::Task<void>()> call = [this, stationId] { return remove(stationId); };
    detach(change(QStringLiteral("unsave"), stationId, std::move(call)), QStringLiteral("my stations unsave"));
}

void MyStationsNotifier::deleteStation(const QString &stationId)
{
    std::function<QCoro::Task<void>()> call = [this, stationId] { return remove(stationId); };
    detach(change(QStringLiteral("delete"), stationId, std::move(call)), QStringLiteral("my stations delete"));
}

QObject *MyStationsNotifier::beginEdit(const QVariant &station, QObject *owner)
{
    std::optional<RadioStation> original;
    if (station.canConvert<RadioStation>())
        original = station.value<RadioStation>();
    auto *session = new StationEditSession(this, original, owner);
    QJSEngine::setObjectOwnership(session, owner ? QJSEngine::CppOwnership : QJSEngine::JavaScriptOwnership);
    return session;
}

} // namespace wavorly
