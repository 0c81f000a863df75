#pragma once
// A whole list of the catalogue (top voted, tags, countries): fetched on its first read and shared by
// every reader; loading, data or error. Nothing refreshes it but a new API client (reload()), which
// fetches it again if it was ever read; late answers of the client before are dropped.

#include "core/Async.h"
#include "core/Errors.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class CatalogueListBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    using QObject::QObject;

    bool isLoading() const { return loading_; }
    bool hasError() const { return error_ != nullptr; }
    QString errorText() const { return wavorly::errorText(error_); }
    const std::exception_ptr &error() const { return error_; }
    QVariantList items() const { return items_; }
    int count() const { return int(items_.size()); }
    bool wasRead() const { return read_; }

    // Starts the first fetch unless one was started; later reads share it.
    Q_INVOKABLE virtual void read() = 0;

Q_SIGNALS:
    void stateChanged();

protected:
    bool loading_ = false;
    bool read_ = false;
    std::exception_ptr error_;
    QVariantList items_;
};

template <class T>
class CatalogueList : public CatalogueListBase
{
public:
    using Loader = std::function<QCoro::Task<QList<T>>()>;

    explicit CatalogueList(Loader loader, QObject *parent = nullptr) : CatalogueListBase(parent), loader_(std::move(loader))
    {
    }

    const std::optional<QList<T>> &value() const { return value_; }

    void read() override
    {
        if (read_)
            return;
        auto pending = get();
        detach(swallow(std::move(pending)), QStringLiteral("catalogue list"));
    }

    // The list, fetching it when nothing was fetched for this client yet; fails with the fetch's error.
    QCoro::Task<QList<T>> get()
    {
        if (read_ && !loading_) {
            if (error_)
                std::rethrow_exception(error_);
            co_return QList<T>(*value_);
        }
        if (!loading_)
            begin();
        std::function<QCoro::Task<QList<T>>()> start = [this, generation = generation_, loader = loader_] {
            return fetch(generation, loader);
        };
        auto pending = flight_->join(std::move(start));
        co_return co_await std::move(pending);
    }

    // A new client: fetched again at once when it was read, else on its first read. The data stays in
    // view while the new fetch runs.
    void reload(Loader loader)
    {
        loader_ = std::move(loader);
        ++generation_;
        flight_ = std::make_unique<SharedFlight<QList<T>>>();
        if (!read_)
            return;
        read_ = false;
        loading_ = false;
        read();
    }

private:
    void begin()
    {
        read_ = true;
        loading_ = true;
        error_ = nullptr;
        Q_EMIT stateChanged();
    }

    QCoro::Task<QList<T>> fetch(quint64 generation, Loader loader)
    {
        const QPointer<CatalogueListBase> self(this);
        std::optional<QList<T>> result;
        std::exception_ptr failure;
        try {
            auto pending = loader();
            result.emplace(co_await std::move(pending));
        } catch (...) {
            failure = std::current_exception();
        }
        if (self && generation_ == generation) {
            loading_ = false;
            error_ = failure;
            if (result) {
                value_ = result;
                items_.clear();
                for (const T &item : *result)
                    items_.append(QVariant::fromValue(item));
            } else {
                value_.reset();
                items_.clear();
            }
            Q_EMIT stateChanged();
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return QList<T>(*result);
    }

    static QCoro::Task<void> swallow(QCoro::Task<QList<T>> task)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            // Kept as the list's error value.
        }
    }

    Loader loader_;
    quint64 generation_ = 0;
    std::optional<QList<T>> value_;
    std::unique_ptr<SharedFlight<QList<T>>> flight_ = std::make_unique<SharedFlight<QList<T>>>();
};

} // namespace wavorly
