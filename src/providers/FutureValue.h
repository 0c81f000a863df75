#pragma once
// A value fetched once when its entry is made (the entry of a keyed family a screen watches): loading,
// data or error. Nothing refetches it; a family's rebuild() makes a new entry instead, and an answer
// that arrives after the entry went is dropped.

#include "core/Async.h"
#include "core/Errors.h"
#include "models/RecordLists.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <exception>
#include <functional>
#include <optional>

namespace wavorly {

class FutureValueBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // Lists reach QML as lists of records, maps as maps; undefined until the value is there.
    Q_PROPERTY(QVariant value READ variant NOTIFY stateChanged)

public:
    using QObject::QObject;

    bool isLoading() const { return loading_; }
    bool hasError() const { return error_ != nullptr; }
    const std::exception_ptr &error() const { return error_; }
    QString errorText() const { return wavorly::errorText(error_); }
    virtual bool hasValue() const = 0;
    virtual QVariant variant() const = 0;

Q_SIGNALS:
    void stateChanged();

protected:
    bool loading_ = true;
    std::exception_ptr error_;
};

namespace detail {
template <class T> QVariant toVariant(const T &value) { return QVariant::fromValue(value); }
template <class T> QVariant toVariant(const QList<T> &list) { return variantList(list); }
template <class T> QVariant toVariant(const QMap<QString, T> &map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
}
} // namespace detail

template <class T>
class FutureValue : public FutureValueBase
{
public:
    using Loader = std::function<QCoro::Task<T>()>;

    // Starts the fetch at once.
    explicit FutureValue(Loader loader, QObject *parent = nullptr) : FutureValueBase(parent)
    {
        detach(run(QPointer<FutureValue>(this), std::move(loader)), QStringLiteral("future value"));
    }

    const std::optional<T> &value() const { return value_; }
    bool hasValue() const override { return value_.has_value(); }
    QVariant variant() const override { return value_ ? detail::toVariant(*value_) : QVariant(); }

private:
    // The loader lives in this frame, not in the entry, so an entry released mid-fetch takes nothing
    // the fetch still needs.
    static QCoro::Task<void> run(QPointer<FutureValue> self, Loader loader)
    {
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            auto pending = loader();
            result.emplace(co_await std::move(pending));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        self->loading_ = false;
        self->value_ = std::move(result);
        self->error_ = failure;
        Q_EMIT self->stateChanged();
    }

    std::optional<T> value_;
};

} // namespace wavorly
