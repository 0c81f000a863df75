// Time limits on coroutines: the result when it comes in time, the time-out when it does not, and the
// late task running on to its end harmlessly. Work on a worker thread: a large answer is decoded there
// while the caller's event loop goes on, its failure reaches the caller; a small one is decoded in place.
#include "core/ApiBase.h"
#include "core/Async.h"
#include "core/Clock.h"

#include "TestAwait.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> after(std::chrono::milliseconds delay, int value, std::shared_ptr<bool> finished = {})
{
    Wakeup later;
    QTimer::singleShot(delay, [&later] { later.fire(); });
    co_await later;
    if (finished)
        *finished = true;
    co_return value;
}

QCoro::Task<void> failing()
{
    Wakeup later;
    QTimer::singleShot(10ms, [&later] { later.fire(); });
    co_await later;
    throw ApiException(QStringLiteral("HTTP 500"));
}

QCoro::Task<int> immediately() { co_return 7; }

// Takes a turn, notes its start, holds the turn until `release` fires, notes its end, hands the turn on
// and then runs `after`.
QCoro::Task<void> inTurn(std::shared_ptr<InTurn> turns, QStringList *log, QString name, std::shared_ptr<Wakeup> release,
                         std::function<void()> after = {})
{
    auto take = turns->take();
    co_await std::move(take);
    log->append(name + QStringLiteral(" starts"));
    if (release)
        co_await *release;
    log->append(name + QStringLiteral(" ends"));
    turns->done();
    if (after)
        after();
}

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aTaskInTimeGivesItsResult()
    {
        QCOMPARE(await(withTimeLimit(after(20ms, 42), 2000ms, QStringLiteral("volume"))), 42);
        QCOMPARE(await(withTimeLimit(immediately(), 10ms, QStringLiteral("now"))), 7);
    }

    // One turn at a time, in the order asked; a caller that comes while the turn is being handed on
    // waits behind the one it was handed to.
    void turnsAreTakenInTheOrderAsked()
    {
        auto turns = std::make_shared<InTurn>();
        QStringList log;
        auto holdA = std::make_shared<Wakeup>();
        auto holdB = std::make_shared<Wakeup>();
        // D asks the moment A hands the turn to B, before B has run: D is still last.
        const auto askD = [&] { detach(inTurn(turns, &log, QStringLiteral("d"), {}), QStringLiteral("d")); };
        detach(inTurn(turns, &log, QStringLiteral("a"), holdA, askD), QStringLiteral("a"));
        detach(inTurn(turns, &log, QStringLiteral("b"), holdB), QStringLiteral("b"));
        detach(inTurn(turns, &log, QStringLiteral("c"), {}), QStringLiteral("c"));
        QCOMPARE(log, QStringList{QStringLiteral("a starts")});
        holdA->fire();
        QTRY_COMPARE(log.size(), 3);
        QTest::qWait(20);
        QCOMPARE(log.size(), 3); // B holds the turn
        holdB->fire();
        QTRY_COMPARE(log.size(), 8);
        QCOMPARE(log, (QStringList{u"a starts"_qs, u"a ends"_qs, u"b starts"_qs, u"b ends"_qs, u"c starts"_qs,
                                   u"c ends"_qs, u"d starts"_qs, u"d ends"_qs}));
        // All done: the next one goes at once.
        detach(inTurn(turns, &log, QStringLiteral("e"), {}), QStringLiteral("e"));
        QCOMPARE(log.size(), 10);
    }

    void aLateTaskTimesOutAndRunsOnHarmlessly()
    {
        auto finished = std::make_shared<bool>(false);
        const auto error = failureOf(withTimeLimit(after(300ms, 1, finished), 30ms, QStringLiteral("Stop")));
        QCOMPARE(error, QStringLiteral("TimeoutException: Stop took longer than 30 ms"));
        QVERIFY(!*finished);
        QTRY_VERIFY(*finished);
    }

    void failuresPassThrough()
    {
        QCOMPARE(failureOf(withTimeLimit(failing(), 1000ms, QStringLiteral("x"))),
                 QStringLiteral("Exception: HTTP 500"));
    }

    void theLimitRunsOnTheGivenClock()
    {
        auto clock = std::make_shared<ManualClock>();
        auto finished = std::make_shared<bool>(false);
        bool done = false;
        QString error;
        auto run = [](std::shared_ptr<ManualClock> clock, std::shared_ptr<bool> finished, bool *done,
                      QString *error) -> QCoro::Task<void> {
            try {
                auto limited = withTimeLimit(after(2000ms, 1, finished), 4000ms, QStringLiteral("Play"), clock);
                co_await std::move(limited);
            } catch (const std::exception &e) {
                *error = errorText(e);
            }
            *done = true;
        };
        auto task = run(clock, finished, &done, &error);
        clock->advance(3999);
        QTest::qWait(20);
        QVERIFY(!done);
        clock->advance(1);
        QTRY_VERIFY(done);
        QCOMPARE(error, QStringLiteral("TimeoutException: Play took longer than 4000 ms"));
        QTRY_VERIFY(*finished); // the loser's frame ends with the test, not after it
    }

    // A delay longer than the event loop's int of milliseconds (a token that lives weeks) runs and does
    // not fire early: it must neither wrap to a negative wait nor to a short one.
    void longDelaysRunTheirWholeLength_data()
    {
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<bool>("repeating");
        QTest::newRow("25 days") << qint64(25) * 86'400'000 << false;
        QTest::newRow("40 days, repeating") << qint64(40) * 86'400'000 << true;
        QTest::newRow("2^32 ms and 300 ms more") << (qint64(1) << 32) + 300 << false;
        QTest::newRow("longest there is") << qint64(std::chrono::milliseconds::max().count()) << false;
    }
    void longDelaysRunTheirWholeLength()
    {
        QFETCH(qint64, delay);
        QFETCH(bool, repeating);
        int fired = 0;
        auto timer = Clock::system()->createTimer([&fired] { ++fired; });
        timer->start(std::chrono::milliseconds(delay), repeating);
        QVERIFY(timer->isActive());
        QTest::qWait(600);
        QCOMPARE(fired, 0);
        QVERIFY(timer->isActive());
        timer->stop();
        QVERIFY(!timer->isActive());
    }

    // What the event loop cannot wait for at once is waited for in steps, to the full interval.
    void aLongIntervalIsWaitedForInSteps_data()
    {
        QTest::addColumn<bool>("repeating");
        QTest::newRow("once") << false;
        QTest::newRow("repeating") << true;
    }
    void aLongIntervalIsWaitedForInSteps()
    {
        QFETCH(bool, repeating);
        const auto clock = Clock::systemWaitingAtMost(40ms);
        QElapsedTimer since;
        QList<qint64> firedAt;
        auto timer = clock->createTimer([&] { firedAt.append(since.elapsed()); });
        since.start();
        timer->start(150ms, repeating);
        QTest::qWait(70); // between two steps
        QVERIFY(timer->isActive());
        QCOMPARE(firedAt.size(), 0);
        QTRY_COMPARE(firedAt.size(), repeating ? 2 : 1);
        QVERIFY2(firedAt.first() >= 145, qPrintable(QString::number(firedAt.first())));
        if (repeating) {
            QVERIFY2(firedAt.last() >= 295, qPrintable(QString::number(firedAt.last())));
            QVERIFY(timer->isActive());
            timer->stop();
        }
        QTest::qWait(200);
        QCOMPARE(firedAt.size(), repeating ? 2 : 1);
        QVERIFY(!timer->isActive());

        // Stopped halfway through its steps, it never fires.
        firedAt.clear();
        timer->start(150ms, false);
        QTest::qWait(60);
        timer->stop();
        QTest::qWait(200);
        QCOMPARE(firedAt.size(), 0);
    }

    // The decoder waits until the caller's event loop has turned a few times: decoding in place would
    // never see that, and time out.
    void aLargeAnswerIsDecodedWhileTheEventLoopTurns_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("large") << ApiBase::kLargeAnswerBytes << true;
        QTest::newRow("small") << ApiBase::kLargeAnswerBytes - 1 << false;
    }
    void aLargeAnswerIsDecodedWhileTheEventLoopTurns()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, onWorker);
        HttpResponse response;
        response.status = 200;
        response.body = QByteArray(size, ' ');
        auto turns = std::make_shared<QSemaphore>();
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [turns] { turns->release(); });
        ticker.start(5ms);
        QThread *const caller = QThread::currentThread();
        const auto decode = [turns, caller, onWorker](const HttpResponse &r) {
            const bool elsewhere = QThread::currentThread() != caller;
            if (onWorker && !turns->tryAcquire(3, 5000))
                throw FormatException(QStringLiteral("the event loop stood still while decoding"));
            return std::pair(elsewhere, r.body.size());
        };
        const auto [elsewhere, decoded] = await(ApiBase::decodeAnswer(response, decode));
        QCOMPARE(elsewhere, onWorker);
        QCOMPARE(decoded, size);

        response.body = QByteArray(ApiBase::kLargeAnswerBytes, '[');
        QVERIFY_THROWS_EXCEPTION(FormatException, await(ApiBase::decodeAnswer(response, &ApiBase::decodeObject)));
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
