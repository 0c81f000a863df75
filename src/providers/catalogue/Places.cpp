#include "providers/catalogue/Places.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "services/RadioApi.h"

#include <QPointer>

namespace wavorly {

PlaceLevel::PlaceLevel(PlaceRef place, std::shared_ptr<RadioApi> api, QObject *parent)
    : QObject(parent), place_(std::move(place))
{
    detach(fetch(std::move(api)), QStringLiteral("place level"));
}

std::optional<QString> PlaceLevel::requestedRegion(const PlaceRef &place)
{
    return place.isRegion() ? place.region : std::nullopt;
}

QString PlaceLevel::errorText() const
{
    return wavorly::errorText(error_);
}

QCoro::Task<void> PlaceLevel::fetch(std::shared_ptr<RadioApi> api)
{
    const QPointer<PlaceLevel> self(this);
    std::optional<PlaceNode> node;
    std::exception_ptr failure;
    try {
        auto pending = api->places(place_.cc, requestedRegion(place_));
        node.emplace(co_await std::move(pending));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    loading_ = false;
    node_ = std::move(node);
    error_ = failure;
    Q_EMIT stateChanged();
}

} // namespace wavorly
