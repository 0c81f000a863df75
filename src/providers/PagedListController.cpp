#include "providers/PagedListController.h"

#include "core/Async.h"
#include "core/Errors.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace wavorly {

namespace {
constexpr double loadMoreDistance = 400.0;
}

PagedState PagedState::copyWith(const Changes &changes) const
{
    PagedState next = *this;
    if (changes.items)
        next.items = *changes.items;
    if (changes.isLoadingMore)
        next.isLoadingMore = *changes.isLoadingMore;
    if (changes.hasMore)
        next.hasMore = *changes.hasMore;
    if (changes.clearError)
        next.error = nullptr;
    else if (changes.error)
        next.error = changes.error;
    return next;
}

QString PagedState::errorText() const
{
    return wavorly::errorText(error);
}

// ---- rows

int PagedItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant PagedItemsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case ItemRole:
        return items_.at(index.row());
    case IndexRole:
        return index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> PagedItemsModel::roleNames() const
{
    return {{ItemRole, "item"}, {IndexRole, "index"}};
}

void PagedItemsModel::reset(const QVariantList &items)
{
    beginResetModel();
    items_ = items;
    endResetModel();
}

void PagedItemsModel::append(const QVariantList &tail)
{
    if (tail.isEmpty())
        return;
    const int first = int(items_.size());
    beginInsertRows({}, first, first + int(tail.size()) - 1);
    items_.append(tail);
    endInsertRows();
}

void PagedItemsModel::replace(int row, const QVariant &item)
{
    items_[row] = item;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {ItemRole});
}

void PagedItemsModel::remove(const QList<int> &rows)
{
    // From the back, one contiguous run at a time, so earlier row numbers stay valid.
    for (qsizetype end = rows.size(); end > 0;) {
        qsizetype start = end - 1;
        while (start > 0 && rows[start - 1] == rows[start] - 1)
            --start;
        const int first = rows[start];
        const int last = rows[end - 1];
        beginRemoveRows({}, first, last);
        items_.remove(first, last - first + 1);
        endRemoveRows();
        end = start;
    }
    // Rows after the removed ones changed their "index".
    if (!rows.isEmpty() && rows.first() < items_.size())
        Q_EMIT dataChanged(index(rows.first()), index(int(items_.size()) - 1), {IndexRole});
}

// ---- controller

PagedListController::PagedListController(Fetch fetch, int pageSize, QObject *parent)
    : QObject(parent), fetch_(std::move(fetch)), pageSize_(pageSize), model_(new PagedItemsModel(this))
{
    detach(loadInitial(), u"paged list first page"_s);
}

PagedListController::~PagedListController() = default;

QAbstractListModel *PagedListController::model() const
{
    return model_;
}

PagedListController::Footer PagedListController::footer() const
{
    if (state_.isLoading)
        return Footer::None;
    if (state_.error && !state_.items.isEmpty())
        return Footer::Retry;
    // Shown whenever a further page is expected, whether or not it is being fetched.
    if (state_.hasMore || state_.isLoadingMore)
        return Footer::Spinner;
    return Footer::Trailing;
}

QString PagedListController::emptyMessage(const QString &emptyText) const
{
    return state_.error ? u"Error: "_s + state_.errorText() : emptyText;
}

bool PagedListController::showEmptyText(bool hasLeading, bool hasTrailing) const
{
    // A failed first page says so even under leading or trailing parts, which would leave it unseen.
    return !state_.isLoading && state_.items.isEmpty() && (state_.error || (!hasLeading && !hasTrailing));
}

bool PagedListController::shouldLoadMore(double offset, double maxExtent)
{
    return offset >= maxExtent - loadMoreDistance;
}

void PagedListController::loadMore()
{
    detach(loadNextPage(), u"paged list next page"_s);
}

void PagedListController::retry()
{
    if (state_.isLoading || state_.isLoadingMore || !state_.error)
        return;
    if (state_.items.isEmpty())
        detach(loadInitial(), u"paged list first page"_s);
    else
        loadMore();
}

QCoro::Task<void> PagedListController::loadInitial()
{
    if (busy_)
        co_return;
    busy_ = true;
    setState(PagedState{});

    const QPointer<PagedListController> self(this);
    // A copy in this frame keeps the page source alive while the fetch runs, even if we are released.
    const Fetch fetch = fetch_;
    const int limit = pageSize_;
    std::optional<QVariantList> page;
    std::exception_ptr failure;
    try {
        page = co_await fetch(limit, 0);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (page)
        setState({.items = *page, .isLoading = false, .hasMore = page->size() == limit});
    else
        setState({.items = {}, .isLoading = false, .hasMore = false, .error = failure});
    if (self)
        busy_ = false;
}

QCoro::Task<void> PagedListController::loadNextPage()
{
    if (busy_ || !state_.hasMore || state_.isLoading)
        co_return;
    busy_ = true;

    const QPointer<PagedListController> self(this);
    setState(state_.copyWith({.isLoadingMore = true, .clearError = true}), Rows::Keep);
    if (!self)
        co_return;

    const Fetch fetch = fetch_;
    const int limit = pageSize_;
    const int offset = int(state_.items.size());
    std::optional<QVariantList> page;
    std::exception_ptr failure;
    try {
        page = co_await fetch(limit, offset);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // Built on the state of this moment: rows may have been replaced or removed while the page was fetched.
    if (page)
        setState(state_.copyWith({.items = state_.items + *page,
                                  .isLoadingMore = false,
                                  .hasMore = page->size() == limit}),
                 Rows::Append);
    else
        setState(state_.copyWith({.isLoadingMore = false, .error = failure}), Rows::Keep);
    if (self)
        busy_ = false;
}

void PagedListController::replaceWhere(const std::function<bool(const QVariant &)> &test, const QVariant &item)
{
    const auto found = std::find_if(state_.items.cbegin(), state_.items.cend(), test);
    if (found == state_.items.cend())
        return;
    const int row = int(found - state_.items.cbegin());
    QVariantList items = state_.items;
    items[row] = item;
    model_->replace(row, item);
    setState(state_.copyWith({.items = std::move(items)}), Rows::Keep);
}

void PagedListController::removeWhere(const std::function<bool(const QVariant &)> &test)
{
    QVariantList kept;
    QList<int> removed;
    for (int row = 0; row < state_.items.size(); ++row) {
        if (test(state_.items.at(row)))
            removed.append(row);
        else
            kept.append(state_.items.at(row));
    }
    if (removed.isEmpty())
        return;
    model_->remove(removed);
    setState(state_.copyWith({.items = std::move(kept)}), Rows::Keep);
}

void PagedListController::setState(PagedState next, Rows rows)
{
    if (next == state_)
        return;
    const QVariantList previous = std::exchange(state_, std::move(next)).items;
    if (rows == Rows::Append)
        model_->append(state_.items.mid(previous.size()));
    else if (rows == Rows::Reset && !(previous == state_.items))
        model_->reset(state_.items);
    Q_EMIT stateChanged();
}

// ---- view rules

void PagedListViewModel::setController(PagedListController *controller)
{
    if (controller_ == controller)
        return;
    disconnect(stateConnection_);
    controller_ = controller;
    if (controller_)
        stateConnection_ =
            connect(controller_, &PagedListController::stateChanged, this, &PagedListViewModel::changed);
    Q_EMIT controllerChanged();
    Q_EMIT changed();
}

void PagedListViewModel::setHasLeading(bool value)
{
    if (std::exchange(hasLeading_, value) != value)
        Q_EMIT changed();
}

void PagedListViewModel::setHasTrailing(bool value)
{
    if (std::exchange(hasTrailing_, value) != value)
        Q_EMIT changed();
}

void PagedListViewModel::setEmptyText(const QString &value)
{
    if (std::exchange(emptyText_, value) != value)
        Q_EMIT changed();
}

bool PagedListViewModel::showEmptyText() const
{
    return controller_ && controller_->showEmptyText(hasLeading_, hasTrailing_);
}

QString PagedListViewModel::emptyMessage() const
{
    return controller_ ? controller_->emptyMessage(emptyText_) : emptyText_;
}

bool PagedListViewModel::showRetry() const
{
    return controller_ && !controller_->isLoading() && !controller_->state().isLoadingMore && controller_->state().error;
}

bool PagedListViewModel::showAboveItems() const
{
    return controller_ && !controller_->isLoading() && controller_->count() > 0;
}

void PagedListViewModel::scrolled(double offset, double maxExtent)
{
    if (std::exchange(lastOffset_, offset) == offset)
        return;
    if (controller_ && PagedListController::shouldLoadMore(offset, maxExtent))
        controller_->loadMore();
}

} // namespace wavorly
