#pragma once
// A value computed from holders that notifies its watchers only when the result differs from the
// previous one. QML reads it through "value".

#include <QObject>
#include <QVariant>
#include <functional>

namespace wavorly {

class DerivedValueBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ variant NOTIFY changed)
public:
    using QObject::QObject;
    virtual QVariant variant() const = 0;
    virtual void recompute() = 0;

    // Recomputes whenever `sender` emits `signal`.
    template <typename Sender, typename Signal> void watch(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, [this] { recompute(); });
    }

Q_SIGNALS:
    void changed();
};

template <typename T> class DerivedValue : public DerivedValueBase
{
public:
    using Compute = std::function<T()>;
    explicit DerivedValue(Compute compute, QObject *parent = nullptr)
        : DerivedValueBase(parent), compute_(std::move(compute)), value_(compute_())
    {
    }

    const T &value() const { return value_; }
    QVariant variant() const override { return QVariant::fromValue(value_); }
    void recompute() override
    {
        T next = compute_();
        if (next == value_)
            return;
        value_ = std::move(next);
        Q_EMIT changed();
    }

private:
    Compute compute_;
    T value_;
};

} // namespace wavorly
