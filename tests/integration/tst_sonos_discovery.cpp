// SSDP discovery against a unicast responder on loopback and the port-1400 scan of the speaker fake's
// 127.x.y.0/29 block. Nothing is sent off loopback: interfaces, target and networks are inputs.
#include "SonosSsdpResponder.h"
#include "SpeakerFake.h"
#include "TestAwait.h"

#include "sonos/Discovery.h"
#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/ZoneGroupState.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTcpServer>

using namespace wavorly::sonos;
using wavorly::test::await;
using wavorly::test::SonosSsdpResponder;
using wavorly::test::SpeakerFake;
using wavorly::test::SpeakerReply;

// Checks the two ways of finding speakers, the SSDP search and the port scan, against fakes on
// loopback. A test fills in the options, awaits discover or scanNetwork and compares the result
// with a list from fakeSpeakers. One speaker that answers is enough, because its topology names
// the rest and sets their order. The tests share fake_ and the library's topology state, so init
// clears both before each of them. The packet bytes and address ranges are tested without any
// network.
class TestSonosDiscovery : public QObject
{
    Q_OBJECT

    SpeakerFake fake_;

    // Searches from .7 of the fake's block, where the tests also start the responder. Without the
    // two target lines the search would go to the multicast group.
    DiscoveryOptions toResponder(const SonosSsdpResponder &responder, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        DiscoveryOptions options;
        options.interfaceAddresses = QStringList{fake_.hostAddress(7)};
        options.target = responder.address();
        options.targetPort = responder.port();
        options.timeout = timeout;
        return options;
    }

    // Builds the expected result. The lists hold pointers, so a compare passes only if discovery
    // returned the very objects that forIp gives for these addresses, in the same order.
    QList<SonosSpeaker *> fakeSpeakers(std::initializer_list<int> indexes)
    {
        QList<SonosSpeaker *> out;
        for (int i : indexes)
            out.append(&SonosSpeaker::forIp(fake_.address(i)));
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fake_.start(3));
        // Speakers 0 and 2 form one group and speaker 1 stands alone. Results follow this order,
        // so the tests expect 0, 2, 1 and not 0, 1, 2.
        fake_.setZoneGroupState(fake_.household({{{0, QStringLiteral("Kitchen")}, {2, QStringLiteral("Kitchen 2")}},
                                                 {{1, QStringLiteral("Hall")}}}));
    }

    void init()
    {
        // The topology state is reached through a static call and outlives a test. Left in place,
        // it could upset firstSonosAnswerWins, which counts exactly one GetZoneGroupState request.
        SonosSpeaker::zoneGroupState().reset();
        fake_.clearScripts();
        fake_.clearRequests();
    }

    void searchPacketBytes()
    {
        const QByteArray packet = searchPacket();
        // The five lines take 20, 27, 21, 6 and 45 bytes with their line feeds, and the closing
        // blank line adds one: 120. With CRLF endings it would be 126.
        QCOMPARE(packet.size(), 120);
        QCOMPARE(packet, QByteArray("M-SEARCH * HTTP/1.1\nHOST: 239.255.255.250:1900\nMAN: \"ssdp:discover\"\nMX: 1\n"
                                    "ST: urn:schemas-upnp-org:device:ZonePlayer:1\n\n"));
        QVERIFY(!packet.contains('\r'));
        const DiscoveryOptions defaults;
        QCOMPARE(defaults.target, QHostAddress(QStringLiteral("239.255.255.250")));
        QCOMPARE(defaults.targetPort, quint16(1900));
        QCOMPARE(defaults.timeout, std::chrono::milliseconds(5000));
    }

    void hostRanges_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("/24") << QStringLiteral("192.168.1.77") << 24 << 254 << QStringLiteral("192.168.1.1") << QStringLiteral("192.168.1.254");
        QTest::newRow("/30") << QStringLiteral("192.168.5.0") << 30 << 2 << QStringLiteral("192.168.5.1") << QStringLiteral("192.168.5.2");
        QTest::newRow("/29") << QStringLiteral("127.0.0.0") << 29 << 6 << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.6");
        // A /31 has two addresses and a /32 one, so no host is left beside network and broadcast.
        // The expected result is an empty list, not an error.
        QTest::newRow("/31") << QStringLiteral("10.0.0.1") << 31 << 0 << QString() << QString();
        QTest::newRow("/32") << QStringLiteral("10.0.0.1") << 32 << 0 << QString() << QString();
    }
    void hostRanges()
    {
        QFETCH(QString, address);
        QFETCH(int, mask);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QStringList range = discovery::generateIpRange(address, mask);
        QCOMPARE(range.size(), count);
        // value(0) yields an empty string for an empty list, as the /31 and /32 rows expect.
        // last() has no such fallback, hence the check on the next line.
        QCOMPARE(range.value(0), first);
        QCOMPARE(range.isEmpty() ? QString() : range.last(), last);
    }

    void badRanges()
    {
        // A prefix above 32, an address of three parts and a part that is no number must throw; an
        // empty list already stands for a valid range without hosts.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, discovery::generateIpRange(QStringLiteral("10.0.0.1"), 33));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, discovery::generateIpRange(QStringLiteral("10.0.1"), 24));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, discovery::generateIpRange(QStringLiteral("10.0.0.x"), 24));
    }

    void privateNetworks()
    {
        const QStringList twoOnOne = discovery::findIpv4Networks(24, QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.30")});
        QCOMPARE(twoOnOne.size(), 254);
        const QStringList mixed = discovery::findIpv4Networks(
            24, QStringList{QStringLiteral("8.8.8.8"), QStringLiteral("127.0.0.1"), QStringLiteral("169.254.3.4"),
                            QStringLiteral("172.32.0.1"), QStringLiteral("172.31.0.1"), QStringLiteral("10.1.2.3")});
        QCOMPARE(mixed.size(), 2 * 254);
        QCOMPARE(mixed.first(), QStringLiteral("172.31.0.1"));
        QCOMPARE(mixed.last(), QStringLiteral("10.1.2.254"));
    }

    void noInterfaceGivesNoneAtOnce()
    {
        DiscoveryOptions options;
        options.interfaceAddresses = QStringList{};
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!await(discover(options)));
        QVERIFY(clock.elapsed() < 500);
    }

    void firstSonosAnswerWins()
    {
        SonosSsdpResponder responder;
        QVERIFY(responder.start(fake_.hostAddress(7)));
        // Two decoys are registered ahead of the real replies, one without the word sonos and one
        // with it in lower case; neither may settle the search. Speaker 1 comes before speaker 0,
        // so the request check below can tell which answer was used.
        responder.addReply(fake_.hostAddress(3), "HTTP/1.1 200 OK\r\nSERVER: Linux UPnP/1.0 MediaRenderer\r\n\r\n");
        responder.addReply(fake_.hostAddress(4), "HTTP/1.1 200 OK\r\nSERVER: some sonos clone\r\n\r\n");
        responder.addReply(fake_.address(1), SonosSsdpResponder::speakerReply(fake_.address(1)));
        responder.addReply(fake_.address(0), SonosSsdpResponder::speakerReply(fake_.address(0)));
        const std::optional<SpeakerSet> found = await(discover(toResponder(responder)));
        QVERIFY(found);
        // Speaker 2 sent no speaker reply of its own; it is in the result because the topology
        // names it.
        QCOMPARE(*found, fakeSpeakers({0, 2, 1}));
        // The speaker that answered first was asked for the topology.
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState")).size(), 1);
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState"))[0].speaker, 1);
        // Three passes of the same 120 bytes from the one socket.
        const auto datagrams = responder.datagrams();
        QCOMPARE(datagrams.size(), 3);
        for (const auto &[from, bytes] : datagrams) {
            QCOMPARE(from, QHostAddress(fake_.hostAddress(7)));
            QCOMPARE(bytes, searchPacket());
        }
    }

    void answersWithoutSonosNeverSettle()
    {
        SonosSsdpResponder responder;
        QVERIFY(responder.start(fake_.hostAddress(7)));
        responder.addReply(fake_.hostAddress(3), "HTTP/1.1 200 OK\r\nSERVER: a sonos-compatible box\r\n\r\n");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!await(discover(toResponder(responder, std::chrono::milliseconds(400)))));
        QVERIFY(clock.elapsed() >= 400);
        QVERIFY(fake_.requests().isEmpty());
    }

    void speakerWhoseTopologyFailsYieldsNone()
    {
        SonosSsdpResponder responder;
        QVERIFY(responder.start(fake_.hostAddress(7)));
        responder.addReply(fake_.address(0), SonosSsdpResponder::speakerReply(fake_.address(0)));
        fake_.script(QStringLiteral("GetZoneGroupState"), SpeakerReply::plain(500, "broken"));
        // Qt Test fails a test whose announced message does not appear, so these two lines also
        // assert that both warnings are logged. They must stand before the call that logs them.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetZoneGroupState")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Discovery failed for .*UnknownSonosException: broken")));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!await(discover(toResponder(responder))));
        QVERIFY2(clock.elapsed() < 4000, "settled at once, not by the timer");
    }

    void unusableInterfaceIsSkipped()
    {
        SonosSsdpResponder responder;
        QVERIFY(responder.start(fake_.hostAddress(7)));
        responder.addReply(fake_.address(1), SonosSsdpResponder::speakerReply(fake_.address(1)));
        DiscoveryOptions options = toResponder(responder);
        options.interfaceAddresses = QStringList{QStringLiteral("192.0.2.77"), fake_.hostAddress(7)}; // not ours: bind fails
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot make a discovery socket for 192.0.2.77")));
        QCOMPARE(await(discover(options)), std::optional<SpeakerSet>(fakeSpeakers({0, 2, 1})));
    }

    void scanFindsTheFirstSpeaker()
    {
        ScanOptions options;
        options.networksToScan = QStringList{fake_.network()};
        // At most 64 probes run at a time, with a limit of 1 second. The /29 block has the hosts
        // .1 to .6.
        const std::optional<SpeakerSet> found = await(scanNetwork(64, 1.0, options));
        QVERIFY(found);
        QCOMPARE(*found, fakeSpeakers({0, 2, 1}));
    }

    void openPortThatIsNoSpeaker()
    {
        // .4 of the block listens on 1400 but answers no SOAP; .1 answers GetZoneGroupState with a 404.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(fake_.hostAddress(4)), 1400));
        // Closing each connection at once makes the port look open to the scan, while the SOAP
        // request that follows gets no reply.
        connect(&other, &QTcpServer::newConnection, &other, [&other] {
            while (QTcpSocket *s = other.nextPendingConnection())
                s->close();
        });
        // With speakers 0 and 2 refusing, speaker 1 is the one host that can supply the topology.
        fake_.script(QStringLiteral("GetZoneGroupState"), SpeakerReply::plain(404, "no"), -1, 0);
        fake_.script(QStringLiteral("GetZoneGroupState"), SpeakerReply::plain(404, "no"), -1, 2);
        ScanOptions options;
        options.networksToScan = QStringList{fake_.network()};
        // Two hosts fail the speaker test: .1 (a 404) and .4 (no answer at all).
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetZoneGroupState")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetZoneGroupState")));
        const std::optional<SpeakerSet> found = await(scanNetwork(2, 1.0, options));
        QVERIFY(found);
        QCOMPARE(*found, fakeSpeakers({0, 2, 1}));
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState")).last().speaker, 1);
    }

    void multiHouseholdAsksEverySpeaker()
    {
        ScanOptions options;
        options.networksToScan = QStringList{fake_.network()};
        options.multiHousehold = true;
        const std::optional<SpeakerSet> found = await(scanNetwork(64, 1.0, options));
        QVERIFY(found);
        QCOMPARE(*found, fakeSpeakers({0, 2, 1}));
    }

    void nothingToScan_data()
    {
        QTest::addColumn<ScanOptions>("options");
        ScanOptions noPrefix;
        noPrefix.networksToScan = QStringList{QStringLiteral("192.168.5.0")};
        QTest::newRow("network without prefix length") << noPrefix;
        ScanOptions badPrefix;
        // A prefix that is no number, one above 32, and too many slashes. generateIpRange throws
        // for 33, but the scan must end without a result instead.
        badPrefix.networksToScan = QStringList{QStringLiteral("192.168.5.0/x"), QStringLiteral("192.168.5.0/33"), QStringLiteral("a/b/c")};
        QTest::newRow("bad entries") << badPrefix;
        ScanOptions publicOnly;
        // No network is named here, so one would have to come from the local addresses, and a
        // public address gives none.
        publicOnly.localAddresses = QStringList{QStringLiteral("203.0.113.5")};
        QTest::newRow("only a public address") << publicOnly;
    }
    void nothingToScan()
    {
        QFETCH(ScanOptions, options);
        QVERIFY(!await(scanNetwork(64, 1.0, options)));
    }

    void emptyBlockGivesNone()
    {
        ScanOptions options;
        const QString block = fake_.hostAddress(8); // the next /29: nothing listens there
        options.networksToScan = QStringList{block + QStringLiteral("/29")};
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!await(scanNetwork(64, 1.0, options)));
        QVERIFY(clock.elapsed() < 1000); // refused connections do not wait for the limit
    }
};

// Supplies main with a QCoreApplication, whose event loop the sockets need. The moc include must
// follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSonosDiscovery)
#include "tst_sonos_discovery.moc"
