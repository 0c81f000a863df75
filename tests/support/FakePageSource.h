#pragma once
// A page source for paged lists whose fetches stay pending until the test answers or fails them, oldest
// first. Every call is recorded with its limit and offset.

#include "core/Errors.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QString>
#include <memory>

namespace wavorly::test {

template <typename T>
class FakePageSource
{
public:
    struct Call
    {
        int limit;
        int offset;
        bool operator==(const Call &) const = default;
    };

    ~FakePageSource()
    {
        while (!pending_.isEmpty())
            fail(QStringLiteral("abandoned"));
    }

    QCoro::Task<QList<T>> fetch(int limit, int offset)
    {
        calls.append({limit, offset});
        auto promise = std::make_shared<QPromise<QList<T>>>();
        promise->start();
        pending_.append(promise);
        const QFuture<QList<T>> future = promise->future();
        co_return co_await future;
    }

    void answer(const QList<T> &page)
    {
        const auto promise = pending_.takeFirst();
        promise->addResult(page);
        promise->finish();
        settle();
    }
    void fail(const QString &message)
    {
        const auto promise = pending_.takeFirst();
        promise->setException(std::make_exception_ptr(ApiException(message)));
        promise->finish();
        settle();
    }
    qsizetype pendingCount() const { return pending_.size(); }
    QList<int> offsets() const
    {
        QList<int> out;
        for (const Call &c : calls)
            out.append(c.offset);
        return out;
    }

    // Delivers the futures' completion, resuming the waiting coroutines to their end.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QList<Call> calls;

private:
    QList<std::shared_ptr<QPromise<QList<T>>>> pending_;
};

} // namespace wavorly::test
