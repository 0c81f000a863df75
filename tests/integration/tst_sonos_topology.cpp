// Zone group topology: payload normalisation, groups, coordinators and visible zones read from the zone
// group state, and the shared 5 s cache against the speaker fake.
#include "SpeakerFake.h"
#include "TestAwait.h"

#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/ZoneGroupState.h"

#include <QTest>

using namespace wavorly::sonos;
using wavorly::test::await;
using wavorly::test::SpeakerFake;
using wavorly::test::SpeakerReply;

namespace {

// Members on TEST-NET-2 addresses: the payload tests never send anything.
QString member(int host, const QString &extra = {}, const QString &children = {})
{
    const QString open = QStringLiteral("<ZoneGroupMember UUID=\"RINCON_%1\" Location=\"http://198.51.100.%1:1400/xml/device_description.xml\" "
                                        "ZoneName=\"Room %1\" %2")
                             .arg(host)
                             .arg(extra);
    return children.isEmpty() ? open + QStringLiteral("/>") : open + u'>' + children + QStringLiteral("</ZoneGroupMember>");
}

QString satellite(int host, const QString &extra = {})
{
    return QStringLiteral("<Satellite UUID=\"RINCON_%1\" Location=\"http://198.51.100.%1:1400/xml/device_description.xml\" "
                          "ZoneName=\"Room %1\" %2/>")
        .arg(host)
        .arg(extra);
}

QString group(const QString &coordinator, const QString &members)
{
    return QStringLiteral("<ZoneGroup Coordinator=\"%1\" ID=\"%1:7\">%2</ZoneGroup>").arg(coordinator, members);
}

QString payload(const QString &groups)
{
    return QStringLiteral("<ZoneGroupState><ZoneGroups>") + groups + QStringLiteral("</ZoneGroups><VanishedDevices/></ZoneGroupState>");
}

SonosSpeaker *at(int host) { return &SonosSpeaker::forIp(QStringLiteral("198.51.100.%1").arg(host)); }

QStringList ips(const QList<SonosSpeaker *> &speakers)
{
    QStringList out;
    for (const SonosSpeaker *s : speakers)
        out.append(s->ip().section(u'.', 3));
    return out;
}

} // namespace

class TestSonosTopology : public QObject
{
    Q_OBJECT

    SpeakerFake fake_;
    qint64 nowMs_ = 1'700'000'000'000;

private slots:
    void initTestCase()
    {
        QVERIFY(fake_.start(4));
        SonosSpeaker::zoneGroupState().setClock([this] { return nowMs_; });
    }

    void init()
    {
        SonosSpeaker::zoneGroupState().reset();
        fake_.clearRequests();
        fake_.clearScripts();
        nowMs_ += 60'000;
    }

    void groupsCoordinatorsAndOrder()
    {
        ZoneGroupState state;
        // Groups and members out of order on purpose: the result follows Coordinator and UUID order.
        state.processPayload(payload(group(QStringLiteral("RINCON_30"), member(31) + member(30, {}, satellite(33) + satellite(32))) +
                                     group(QStringLiteral("RINCON_20"), member(21) + member(20))),
                             QStringLiteral("198.51.100.20"));
        QCOMPARE(ips(state.visibleZones()), (QStringList{QStringLiteral("20"), QStringLiteral("21"), QStringLiteral("30"),
                                                         QStringLiteral("32"), QStringLiteral("33"), QStringLiteral("31")}));
        QCOMPARE(state.groups().size(), 2);
        QCOMPARE(state.groups()[0].uid, QStringLiteral("RINCON_20:7"));
        QCOMPARE(state.groups()[0].coordinator, at(20));
        QCOMPARE(state.groups()[1].coordinator, at(30));
        QCOMPARE(ips(state.groups()[1].members), (QStringList{QStringLiteral("30"), QStringLiteral("32"), QStringLiteral("33"), QStringLiteral("31")}));
        QVERIFY(state.groups()[1].contains(at(33)));
        QCOMPARE(at(30)->attribute(QStringLiteral("_isCoordinator")), SpeakerAttribute(true));
        QCOMPARE(at(31)->attribute(QStringLiteral("_isCoordinator")), SpeakerAttribute(false));
        QCOMPARE(at(30)->attribute(QStringLiteral("_hasSatellites")), SpeakerAttribute(true));
        QCOMPARE(at(33)->attribute(QStringLiteral("_isSatellite")), SpeakerAttribute(true));
        QCOMPARE(at(33)->attribute(QStringLiteral("_satelliteParent")), SpeakerAttribute(at(30)));
        QCOMPARE(at(21)->textAttribute(QStringLiteral("_playerName")), QStringLiteral("Room 21"));
        QVERIFY(state.groups()[0].toString().startsWith(QStringLiteral("ZoneGroup(uid: 'RINCON_20:7', coordinator: <SonosSpeaker object at ip 198.51.100.20>")));
    }

    void invisibleMemberIsNoOutput()
    {
        ZoneGroupState state;
        state.processPayload(payload(group(QStringLiteral("RINCON_40"), member(40) + member(41, QStringLiteral("Invisible=\"1\" IsZoneBridge=\"1\"")))),
                             QStringLiteral("x"));
        QCOMPARE(ips(state.allZones()), (QStringList{QStringLiteral("40"), QStringLiteral("41")}));
        QCOMPARE(ips(state.visibleZones()), QStringList{QStringLiteral("40")});
        QCOMPARE(at(41)->attribute(QStringLiteral("_isBridge")), SpeakerAttribute(true));
    }

    void coordinatorOnlyOnASatelliteDropsTheGroup()
    {
        ZoneGroupState state;
        state.processPayload(payload(group(QStringLiteral("RINCON_52"), member(50, {}, satellite(52))) +
                                     group(QStringLiteral("RINCON_60"), member(60))),
                             QStringLiteral("x"));
        QCOMPARE(state.groups().size(), 1);
        QCOMPARE(state.groups()[0].coordinator, at(60));
        QCOMPARE(ips(state.visibleZones()), (QStringList{QStringLiteral("50"), QStringLiteral("52"), QStringLiteral("60")}));
    }

    void channelMaps()
    {
        ZoneGroupState state;
        state.processPayload(payload(group(QStringLiteral("RINCON_70"),
                                           member(70, QStringLiteral("ChannelMapSet=\"RINCON_70:LF,LF;RINCON_71:RF,RF\"")) +
                                               member(71, QStringLiteral("ChannelMapSet=\"RINCON_70:LF,LF;RINCON_71:RF,RF\" "
                                                                          "HTSatChanMapSet=\"RINCON_70:LF,RF;RINCON_71:SW\"")))),
                             QStringLiteral("x"));
        QCOMPARE(at(70)->textAttribute(QStringLiteral("_channel")), QStringLiteral("LF,LF"));
        QCOMPARE(at(71)->textAttribute(QStringLiteral("_channel")), QStringLiteral("SW")); // the home-theatre map wins
    }

    void rootMayBeZoneGroups()
    {
        ZoneGroupState wrapped;
        ZoneGroupState bare;
        const QString groups = group(QStringLiteral("RINCON_80"), member(80) + member(81));
        wrapped.processPayload(payload(groups), QStringLiteral("x"));
        bare.processPayload(QStringLiteral("<ZoneGroups>") + groups + QStringLiteral("</ZoneGroups>"), QStringLiteral("x"));
        QCOMPARE(bare.visibleZones(), wrapped.visibleZones());
        QCOMPARE(bare.groups(), wrapped.groups());
    }

    void reorderedPayloadIsADuplicate()
    {
        ZoneGroupState state;
        const QString a = group(QStringLiteral("RINCON_90"), member(90) + member(91));
        const QString b = group(QStringLiteral("RINCON_95"), member(95));
        state.processPayload(payload(a + b), QStringLiteral("x"));
        state.processPayload(payload(b + group(QStringLiteral("RINCON_90"), member(91) + member(90))), QStringLiteral("x"));
        QCOMPARE(state.requestCount(), 2);
        QCOMPARE(state.processedCount(), 1);
        QCOMPARE(ZoneGroupState::normalize(QStringLiteral("<a><c UUID=\"2\"/><b Coordinator=\"1\"><x UUID=\"z\"/><x UUID=\"y\"/></b></a>")),
                 QStringLiteral("<a><b Coordinator=\"1\"><x UUID=\"y\"/><x UUID=\"z\"/></b><c UUID=\"2\"/></a>"));
    }

    void brokenPayloadKeepsThePreviousTopology_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::newRow("no Location") << payload(group(QStringLiteral("RINCON_101"), member(101)) +
                                                group(QStringLiteral("RINCON_X"), QStringLiteral("<ZoneGroupMember UUID=\"RINCON_X\"/>")));
        QTest::newRow("no // in Location")
            << payload(group(QStringLiteral("RINCON_101"), member(101)) +
                       group(QStringLiteral("RINCON_X"), QStringLiteral("<ZoneGroupMember UUID=\"RINCON_X\" Location=\"198.51.100.9\"/>")));
        QTest::newRow("no Coordinator") << payload(group(QStringLiteral("RINCON_101"), member(101)) +
                                                   QStringLiteral("<ZoneGroup ID=\"g\">") + member(102) + QStringLiteral("</ZoneGroup>"));
        QTest::newRow("host name") << payload(group(QStringLiteral("RINCON_101"), member(101)) +
                                              group(QStringLiteral("RINCON_X"), QStringLiteral("<ZoneGroupMember UUID=\"RINCON_X\" "
                                                                                               "Location=\"http://kitchen:1400/x\"/>")));
        QTest::newRow("not XML") << QStringLiteral("<ZoneGroups><ZoneGroup");
    }
    void brokenPayloadKeepsThePreviousTopology()
    {
        QFETCH(QString, broken);
        ZoneGroupState state;
        state.processPayload(payload(group(QStringLiteral("RINCON_100"), member(100))), QStringLiteral("x"));
        if (broken.startsWith(QStringLiteral("<ZoneGroups><ZoneGroup")))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to normalize ZGS XML")));
        QVERIFY_THROWS_EXCEPTION(Error, state.processPayload(broken, QStringLiteral("x")));
        QCOMPARE(ips(state.visibleZones()), QStringList{QStringLiteral("100")});
        QCOMPARE(state.groups().size(), 1);
        QCOMPARE(at(101)->textAttribute(QStringLiteral("_playerName")), std::nullopt); // nothing of the broken payload applied
        QCOMPARE(state.processedCount(), 2);
        QVERIFY(state.lastPayload()->contains(QStringLiteral("RINCON_100")));
    }

    void pollThroughTheFake()
    {
        fake_.setZoneGroupState(fake_.household({{{1, QStringLiteral("Kitchen")}, {0, QStringLiteral("Kitchen Sub")}},
                                                 {{2, QStringLiteral("Bedroom")}}}));
        SonosSpeaker &a = SonosSpeaker::forIp(fake_.address(0));
        SonosSpeaker &b = SonosSpeaker::forIp(fake_.address(1));
        SonosSpeaker &c = SonosSpeaker::forIp(fake_.address(2));
        const std::optional<ZoneGroup> g = await(a.group());
        QVERIFY(g);
        QCOMPARE(g->coordinator, &b);
        QCOMPARE(g->members, (QList<SonosSpeaker *>{&a, &b}));
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState")).size(), 1);
        QCOMPARE(fake_.requests()[0].path, QByteArray("/ZoneGroupTopology/Control"));

        // Within 5 s any speaker answers from the shared state.
        nowMs_ += 4'900;
        QCOMPARE(await(c.playerName()), QStringLiteral("Bedroom"));
        QCOMPARE(await(c.allGroups()).size(), 2);
        QCOMPARE(await(b.visibleZones()), (QList<SonosSpeaker *>{&a, &b, &c}));
        QVERIFY(await(c.isVisible()));
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState")).size(), 1);

        nowMs_ += 200;
        QCOMPARE(await(c.playerName()), QStringLiteral("Bedroom"));
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState")).size(), 2);
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState"))[1].speaker, 2);
        QCOMPARE(SonosSpeaker::zoneGroupState().processedCount(), 1); // the same payload again
    }

    void uidIsAskedOnce()
    {
        fake_.setZoneGroupState(fake_.household({{{0, QStringLiteral("Office")}}}));
        SonosSpeaker &a = SonosSpeaker::forIp(fake_.address(0));
        QCOMPARE(await(a.uid()), SpeakerFake::uuid(0));
        nowMs_ += 60'000;
        QCOMPARE(await(a.uid()), SpeakerFake::uuid(0));
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState")).size(), 1);
    }

    void missingNameAndUid()
    {
        // A speaker that answers but is in no payload (attributes, once read, are never removed).
        fake_.setZoneGroupState(payload(group(QStringLiteral("RINCON_120"), member(120))));
        SonosSpeaker &c = SonosSpeaker::forIp(fake_.address(3));
        try {
            await(c.playerName());
            QFAIL("no error");
        } catch (const MissingValueError &error) {
            QCOMPARE(error.message(), QStringLiteral("No player name for ") + fake_.address(3));
        }
        QVERIFY_THROWS_EXCEPTION(MissingValueError, await(c.uid()));
        QVERIFY(!c.cachedUid());
        QVERIFY(!await(c.group()));
        QVERIFY(!await(c.isVisible()));
    }

    void failedPollKeepsTheState()
    {
        fake_.setZoneGroupState(fake_.household({{{0, QStringLiteral("Office")}}}));
        SonosSpeaker &a = SonosSpeaker::forIp(fake_.address(0));
        QCOMPARE(await(a.visibleZones()).size(), 1);
        nowMs_ += 10'000;
        const double until = SonosSpeaker::zoneGroupState().cacheUntil();
        fake_.script(QStringLiteral("GetZoneGroupState"), SpeakerReply::upnpFault(501, QStringLiteral("x")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetZoneGroupState")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no event-based fallback")));
        QVERIFY_THROWS_EXCEPTION(SonosUPnPException, await(a.visibleZones()));
        QCOMPARE(SonosSpeaker::zoneGroupState().visibleZones().size(), 1);
        QCOMPARE(SonosSpeaker::zoneGroupState().cacheUntil(), until);
        // The next getter asks again.
        QCOMPARE(await(a.visibleZones()).size(), 1);
        QCOMPARE(fake_.requests(QStringLiteral("GetZoneGroupState")).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSonosTopology)
#include "tst_sonos_topology.moc"
