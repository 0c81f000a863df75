#pragma once
// A server list read page by page (limit and offset), its loading state, and the rules of its view.
// Items are records stored type-erased in QVariant so that QML can show any of them.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>

namespace wavorly {

struct PagedState
{
    QVariantList items = {};
    bool isLoading = true;
    bool isLoadingMore = false;
    bool hasMore = true;
    std::exception_ptr error = nullptr;

    struct Changes
    {
        std::optional<QVariantList> items = std::nullopt;
        std::optional<bool> isLoadingMore = std::nullopt;
        std::optional<bool> hasMore = std::nullopt;
        std::exception_ptr error = nullptr;
        bool clearError = false;
    };
    // Given values replace their fields, clearError wins over error, isLoading is always carried over.
    PagedState copyWith(const Changes &changes) const;
    // The display text of the error, empty when there is none.
    QString errorText() const;

    bool operator==(const PagedState &) const = default;
};

// The loaded items as rows: role "item" is the record, role "index" its row.
class PagedItemsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, IndexRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(const QVariantList &items);
    void append(const QVariantList &tail);
    void replace(int row, const QVariant &item);
    // Rows in ascending order.
    void remove(const QList<int> &rows);

private:
    QVariantList items_;
};

class PagedListController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    Q_PROPERTY(Footer footer READ footer NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *model READ model CONSTANT)

public:
    // What the view shows after the last item.
    enum class Footer { None, Retry, Spinner, Trailing };
    Q_ENUM(Footer)

    using Fetch = std::function<QCoro::Task<QVariantList>(int limit, int offset)>;

    // Starts loading the first page at once, without waiting for it.
    explicit PagedListController(Fetch fetch, int pageSize = 50, QObject *parent = nullptr);
    ~PagedListController() override;

    template <class T>
    static PagedListController *create(std::function<QCoro::Task<QList<T>>(int limit, int offset)> fetch,
                                       int pageSize = 50, QObject *parent = nullptr);

    const PagedState &state() const { return state_; }
    int pageSize() const { return pageSize_; }
    bool isLoading() const { return state_.isLoading; }
    bool isLoadingMore() const { return state_.isLoadingMore; }
    bool hasMore() const { return state_.hasMore; }
    QString errorText() const { return state_.errorText(); }
    int count() const { return int(state_.items.size()); }
    Footer footer() const;
    QAbstractListModel *model() const;

    template <class T> QList<T> itemsAs() const;

    // "Error: " and the error's text when there is an error, else emptyText.
    Q_INVOKABLE QString emptyMessage(const QString &emptyText) const;
    // Whether the view shows emptyMessage: nothing at all to show, and no leading or trailing parts.
    Q_INVOKABLE bool showEmptyText(bool hasLeading, bool hasTrailing) const;
    // The scroll position is within 400 logical pixels of the end.
    Q_INVOKABLE static bool shouldLoadMore(double offset, double maxExtent);

    // Fetches the next page unless one is already being fetched or none is expected.
    Q_INVOKABLE void loadMore();
    // After a failure: the first page again when none was read, else the next page.
    Q_INVOKABLE void retry();

    void replaceWhere(const std::function<bool(const QVariant &)> &test, const QVariant &item);
    void removeWhere(const std::function<bool(const QVariant &)> &test);

    template <class T, std::predicate<const T &> Test>
        requires(!std::same_as<T, QVariant>)
    void replaceWhere(Test test, const T &item)
    {
        replaceWhere([&test](const QVariant &v) { return holds<T>(v) && test(v.value<T>()); },
                     QVariant::fromValue(item));
    }
    template <class T, std::predicate<const T &> Test>
        requires(!std::same_as<T, QVariant>)
    void removeWhere(Test test)
    {
        removeWhere([&test](const QVariant &v) { return holds<T>(v) && test(v.value<T>()); });
    }

Q_SIGNALS:
    void stateChanged();

private:
    // How the model's rows follow a new state.
    enum class Rows { Reset, Append, Keep };

    template <class T> static bool holds(const QVariant &v) { return v.metaType() == QMetaType::fromType<T>(); }
    template <class T>
    static QCoro::Task<QVariantList> erasedPage(std::function<QCoro::Task<QList<T>>(int, int)> fetch, int limit,
                                                int offset);

    QCoro::Task<void> loadInitial();
    QCoro::Task<void> loadNextPage();
    void setState(PagedState next, Rows rows = Rows::Reset);

    Fetch fetch_;
    int pageSize_;
    bool busy_ = false;
    PagedState state_;
    PagedItemsModel *model_;
};

// The view-side rules of one paged list view: what it shows given its controller and its own parts.
class PagedListViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::PagedListController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool hasLeading READ hasLeading WRITE setHasLeading NOTIFY changed)
    Q_PROPERTY(bool hasTrailing READ hasTrailing WRITE setHasTrailing NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText WRITE setEmptyText NOTIFY changed)
    Q_PROPERTY(bool showEmptyText READ showEmptyText NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    Q_PROPERTY(bool showAboveItems READ showAboveItems NOTIFY changed)
    // A page failed: the view offers to read it again (under the leading parts when no row was read).
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)

public:
    using QObject::QObject;

    PagedListController *controller() const { return controller_; }
    void setController(PagedListController *controller);
    bool hasLeading() const { return hasLeading_; }
    void setHasLeading(bool value);
    bool hasTrailing() const { return hasTrailing_; }
    void setHasTrailing(bool value);
    QString emptyText() const { return emptyText_; }
    void setEmptyText(const QString &value);

    bool showEmptyText() const;
    QString emptyMessage() const;
    bool showAboveItems() const;
    bool showRetry() const;

    // Called when the scroll position may have moved; near the end it asks for the next page.
    // Only a real change of the offset counts: layout passes report the same position again.
    Q_INVOKABLE void scrolled(double offset, double maxExtent);

Q_SIGNALS:
    void controllerChanged();
    void changed();

private:
    QPointer<PagedListController> controller_;
    QMetaObject::Connection stateConnection_;
    bool hasLeading_ = false;
    bool hasTrailing_ = false;
    QString emptyText_;
    double lastOffset_ = 0;
};

template <class T>
QCoro::Task<QVariantList> PagedListController::erasedPage(std::function<QCoro::Task<QList<T>>(int, int)> fetch,
                                                          int limit, int offset)
{
    const QList<T> page = co_await fetch(limit, offset);
    QVariantList items;
    items.reserve(page.size());
    for (const T &item : page)
        items.append(QVariant::fromValue(item));
    co_return items;
}

template <class T>
PagedListController *PagedListController::create(std::function<QCoro::Task<QList<T>>(int, int)> fetch,
                                                 int pageSize, QObject *parent)
{
    // The page source travels by value into each fetch, so a fetch outlives a released controller safely.
    Fetch erased = [fetch = std::move(fetch)](int limit, int offset) { return erasedPage<T>(fetch, limit, offset); };
    return new PagedListController(std::move(erased), pageSize, parent);
}

template <class T> QList<T> PagedListController::itemsAs() const
{
    QList<T> out;
    out.reserve(state_.items.size());
    for (const QVariant &v : state_.items)
        out.append(v.value<T>());
    return out;
}

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::PagedState)
