// The sign-in's loopback server against clients that do not behave like a browser: peers that leave
// before they are answered, connections that never send a request, more connections than it holds,
// and a flood that uses up every descriptor of the process.
#include "quillon/services/LoopbackServer.h"

#include "RawLoopbackClient.h"
#include "TestAwait.h"

#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

QByteArray get(const QByteArray &target) { return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }

// Answers requests as the sign-in does, 404 to every other one, until the one for `target` arrives.
bool serveUntil(LoopbackServer &server, const QString &target)
{
    for (;;) {
        const std::optional<LoopbackServer::Request> request = await(server.next(5s));
        if (!request)
            return false;
        if (request->url.toString() == target) {
            server.respond(*request, 200, "text/plain", "yours");
            return true;
        }
        server.respond(*request, 404, "text/plain", "not found");
    }
}

} // namespace

class TestLoopbackServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void peerThatLeavesBeforeItsAnswer_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closes") << false;
        QTest::newRow("resets") << true;
    }
    void peerThatLeavesBeforeItsAnswer()
    {
        QFETCH(bool, reset);
        LoopbackServer server;
        QVERIFY(server.listen());
        {
            RawClient gone(server.port());
            QVERIFY(gone.send(get("/favicon.ico")));
            QTest::qWait(100); // read and queued, not yet answered
            reset ? gone.reset() : gone.close();
            QTest::qWait(100);
        }
        RawClient browser(server.port());
        QVERIFY(browser.send(get("/?code=real")));
        QVERIFY(serveUntil(server, u"/?code=real"_qs));
        QVERIFY(browser.response().startsWith("HTTP/1.1 200 OK\r\n"));
        server.close();
    }

    void connectionsWithoutARequestHeadAreClosed()
    {
        LoopbackServer server;
        QVERIFY(server.listen());
        RawClient silent(server.port());
        RawClient halfHead(server.port());
        RawClient trickle(server.port());
        RawClient prompt(server.port());
        QVERIFY(halfHead.send("GET /?code=late HTTP/1.1\r\nHost: local"));
        QVERIFY(prompt.send(get("/?code=prompt")));
        QTimer dripping;
        QObject::connect(&dripping, &QTimer::timeout, [&trickle] { trickle.send("a"); });
        dripping.start(200); // never ends its head, but never goes quiet either

        QTRY_VERIFY_WITH_TIMEOUT(silent.closedByServer() && halfHead.closedByServer() && trickle.closedByServer(),
                                 9000);
        dripping.stop();
        // A complete request waits for its answer, however long that takes.
        QVERIFY(!prompt.closedByServer());
        QVERIFY(serveUntil(server, u"/?code=prompt"_qs));
        QVERIFY(prompt.response().startsWith("HTTP/1.1 200 OK\r\n"));
    }

    void aFullServerClosesItsOldestIdleConnection()
    {
        LoopbackServer server;
        QVERIFY(server.listen());
        RawClient queued(server.port());
        QVERIFY(queued.send(get("/favicon.ico")));
        QTest::qWait(100);
        // More idle connections than the server holds at once, in order of arrival.
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 48; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.port()));
            QVERIFY(idle.back()->connected());
            QTest::qWait(1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(idle.front()->closedByServer(), 3000);
        QTest::qWait(100);
        int closed = 0;
        while (closed < int(idle.size()) && idle[closed]->closedByServer())
            ++closed;
        for (int i = closed; i < int(idle.size()); ++i)
            QVERIFY2(!idle[i]->closedByServer(),
                     qPrintable(QStringLiteral("connection %1 closed while the older %2 is open").arg(i).arg(closed)));
        QVERIFY2(closed < 40, "the server should hold a fair number of connections");
        QVERIFY(!queued.closedByServer());

        // The callback still gets in, and the queued request still gets its answer.
        RawClient browser(server.port());
        QVERIFY(browser.send(get("/?code=real")));
        QTRY_VERIFY(idle[closed]->closedByServer());
        QVERIFY(serveUntil(server, u"/?code=real"_qs));
        QVERIFY(browser.response().startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(queued.response().startsWith("HTTP/1.1 404 Not Found\r\n"));
    }

    // Every descriptor in use: accepting stops, and must start again once they are given back.
    void floodThatExhaustsDescriptors()
    {
        LoopbackServer server;
        QVERIFY(server.listen());
        const int peak = floodThenReset(server.port());
        QVERIFY2(peak > 64, qPrintable(QString::number(peak)));
        RawClient browser(server.port());
        QVERIFY(browser.send(get("/?code=real")));
        QVERIFY(serveUntil(server, u"/?code=real"_qs));
        QVERIFY(browser.response().startsWith("HTTP/1.1 200 OK\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestLoopbackServer)
#include "tst_loopback_server.moc"
