#include "providers/admin/AdminQueueModel.h"

#include "core/Errors.h"
#include "providers/FutureValue.h"
#include "providers/admin/AdminProviders.h"

#include <algorithm>

namespace wavorly {

AdminQueueModel::AdminQueueModel(AdminProviders *providers, AdminStationDependencies stations, QString status,
                                 QObject *parent)
    : QObject(parent), providers_(providers), stations_(std::move(stations)), status_(std::move(status))
{
}

AdminQueueModel::~AdminQueueModel() = default;

PagedListController *AdminQueueModel::controller() const
{
    return list_ ? list_->entryAs<PagedListController>() : nullptr;
}

std::shared_ptr<AdminApi> AdminQueueModel::api() const { return providers_ ? providers_->api() : nullptr; }

void AdminQueueModel::watchList()
{
    FamilyWatch *old = list_;
    list_ = watchCurrent();
    connect(list_, &FamilyWatch::entryChanged, this, &AdminQueueModel::controllerChanged);
    delete old;
    Q_EMIT controllerChanged();
}

void AdminQueueModel::followStats(FamilyWatch *stats)
{
    stats_ = stats;
    auto follow = [this] {
        if (auto *entry = stats_->entryAs<FutureValueBase>())
            connect(entry, &FutureValueBase::stateChanged, this, &AdminQueueModel::chipsChanged, Qt::UniqueConnection);
        Q_EMIT chipsChanged();
    };
    connect(stats_, &FamilyWatch::entryChanged, this, follow);
    follow();
}

void AdminQueueModel::setCursor(int cursor)
{
    if (cursor_ == cursor)
        return;
    cursor_ = cursor;
    Q_EMIT cursorChanged();
}

void AdminQueueModel::selectStatus(const QString &status)
{
    status_ = status;
    watchList();
    restart();
    Q_EMIT filtersChanged();
    Q_EMIT chipsChanged();
}

void AdminQueueModel::submitSearch(const QString &text)
{
    query_ = text.trimmed();
    watchList();
    restart();
    Q_EMIT filtersChanged();
}

void AdminQueueModel::clearSearch() { submitSearch(QString()); }

void AdminQueueModel::refresh()
{
    if (!providers_)
        return;
    rebuildCurrent();
    restart();
}

void AdminQueueModel::move(int delta)
{
    PagedListController *list = controller();
    const int n = list ? list->count() : 0;
    if (n == 0)
        return;
    setCursor(std::clamp(cursor_ + delta, 0, n - 1));
    Q_EMIT scrollTo(cursor_);
    if (cursor_ >= n - 5)
        list->loadMore();
}

QCoro::Task<std::optional<RadioStation>> AdminQueueModel::station(QString uuid)
{
    QPointer<AdminQueueModel> self(this);
    const auto lookup = stations_.station;
    if (!lookup)
        co_return std::nullopt;
    try {
        auto pending = lookup(uuid);
        RadioStation found = co_await std::move(pending);
        co_return found;
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT self->notice(u"Could not load station: "_qs + errorText(e), 4000);
    }
    co_return std::nullopt;
}

} // namespace wavorly
