// The output-target holder: This device first, then the speakers found (named, or by address), and the
// chosen target that no discovery changes. Searches are bound to the speaker fake on loopback.
#include "SpeakerFake.h"
#include "TestAwait.h"

#include "providers/playback/SonosNotifier.h"
#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/ZoneGroupState.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QTest>

using namespace wavorly;
using wavorly::test::await;
using wavorly::test::SpeakerFake;

namespace {

// Tests the holder that keeps the list of playback outputs and the chosen one. Tests build a
// SonosNotifier around search(), whose SSDP half returns a canned answer and whose scan half
// probes the fake speakers, then await discoverSpeakers and look at the state; the loopback test
// takes the library's own search instead. The canned answer, the failure switch and the scan
// counter are shared fields that init resets, while the fake speakers run on across tests.
// Expected lists are written as id=name strings.
QStringList describe(const QList<OutputTarget> &targets)
{
    QStringList out;
    for (const OutputTarget &t : targets)
        out.append(t.id + u'=' + t.name);
    return out;
}

} // namespace

class TestSonosOutputTargets : public QObject
{
    Q_OBJECT

    SpeakerFake fake_;
    int scans_ = 0;
    // No value and an empty set both lead to the scan; a set with speakers is used as it is and
    // the scan is left out.
    std::optional<sonos::SpeakerSet> ssdpAnswer_;
    bool ssdpFails_ = false;

    // SSDP stands in as a canned answer; the scan really probes the fake's block.
    SonosSearch search()
    {
        SonosSearch s;
        s.discover = [this]() -> QCoro::Task<std::optional<sonos::SpeakerSet>> {
            // The lambda is a coroutine, so this exception is stored in the task and reaches the
            // holder when it awaits the task, not at the call.
            if (ssdpFails_)
                throw sonos::ConnectionException(QStringLiteral("network is down"));
            co_return std::optional<sonos::SpeakerSet>(ssdpAnswer_);
        };
        s.scan = [this](int maxThreads, double timeout) {
            ++scans_;
            sonos::ScanOptions options;
            options.networksToScan = QStringList{fake_.network()};
            // Checks the arguments indirectly: with anything but 64 and 1.0 the fake's network is
            // taken out, and the tests that expect speakers fail.
            if (maxThreads != 64 || timeout != 1.0)
                options.networksToScan = QStringList{};
            return sonos::scanNetwork(maxThreads, timeout, options);
        };
        return s;
    }

private slots:
    void initTestCase()
    {
        // Three speakers run but the topology names two, so a full list has three entries: this
        // device, Kitchen and the unnamed one.
        QVERIFY(fake_.start(3));
        // The second speaker has no ZoneName: it is listed under its address.
        fake_.setZoneGroupState(
            QStringLiteral("<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator=\"RINCON_001400\" ID=\"g1\">"
                           "<ZoneGroupMember UUID=\"RINCON_001400\" Location=\"http://%1:1400/xml/device_description.xml\" ZoneName=\"Kitchen\"/>"
                           "<ZoneGroupMember UUID=\"RINCON_101400\" Location=\"http://%2:1400/xml/device_description.xml\"/>"
                           "</ZoneGroup></ZoneGroups></ZoneGroupState>")
                .arg(fake_.address(0), fake_.address(1)));
    }

    void init()
    {
        sonos::SonosSpeaker::zoneGroupState().reset();
        scans_ = 0;
        ssdpAnswer_.reset();
        ssdpFails_ = false;
    }

    // The run command's search: SSDP goes to this machine's own address, not to the multicast group,
    // and the search ends (the scan after it covers 127.0.0.0/24 only).
    void theLoopbackSearchStaysOnThisMachine()
    {
        QUdpSocket listener;
        if (!listener.bind(QHostAddress(QHostAddress::LocalHost), 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            QSKIP("127.0.0.1:1900 is taken on this machine");
        QByteArray received;
        connect(&listener, &QUdpSocket::readyRead, this, [&] {
            while (listener.hasPendingDatagrams())
                received += listener.receiveDatagram().data();
        });
        SonosNotifier holder(SonosSearch::loopback());
        holder.startDiscovery();
        QTRY_VERIFY_WITH_TIMEOUT(received.startsWith("M-SEARCH"), 5000);
        QVERIFY(received.contains("ZonePlayer"));
        // The listener never replies, so the wait has to cover the SSDP timeout and the scan after
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!holder.state().isDiscovering, 30000);
    }

    void initialState()
    {
        SonosNotifier notifier(search());
        QCOMPARE(describe(notifier.state().speakers), QStringList{QStringLiteral("local=This device")});
        QCOMPARE(notifier.state().activeTarget.id, QStringLiteral("local"));
        QVERIFY(notifier.state().activeTarget.isLocal());
        QVERIFY(!notifier.state().isDiscovering);
    }

    void scanAfterAnEmptySearch()
    {
        SonosNotifier notifier(search());
        QSignalSpy changes(&notifier, &SonosNotifier::stateChanged);
        QList<bool> discovering;
        connect(&notifier, &SonosNotifier::stateChanged, this, [&] { discovering.append(notifier.state().isDiscovering); });
        ssdpAnswer_ = sonos::SpeakerSet{};
        await(notifier.discoverSpeakers());
        QCOMPARE(scans_, 1);
        QCOMPARE(describe(notifier.state().speakers),
                 (QStringList{QStringLiteral("local=This device"), fake_.address(0) + QStringLiteral("=Kitchen"),
                              fake_.address(1) + u'=' + fake_.address(1)}));
        QCOMPARE(notifier.state().speakers[1].speaker, &sonos::SonosSpeaker::forIp(fake_.address(0)));
        // Exactly two signals: one as the search starts and one as it ends. A separate signal for
        // the new list would add a third entry.
        QCOMPARE(discovering, (QList<bool>{true, false}));
        QCOMPARE(notifier.state().activeTarget.id, QStringLiteral("local"));
    }

    void ssdpAnswerIsUsedWithoutScan()
    {
        SonosNotifier notifier(search());
        ssdpAnswer_ = sonos::SpeakerSet{&sonos::SonosSpeaker::forIp(fake_.address(0))};
        await(notifier.discoverSpeakers());
        QCOMPARE(scans_, 0);
        // This device plus the one speaker in the answer: the second speaker of the topology is
        // not added, unlike after a scan.
        QCOMPARE(notifier.state().speakers.size(), 2);
        QCOMPARE(notifier.state().speakers[1].name, QStringLiteral("Kitchen"));
    }

    void discoveryNeverChangesTheChoice()
    {
        SonosNotifier notifier(search());
        await(notifier.discoverSpeakers());
        // Index 0 is this device, so 1 is the first speaker found. The copy is taken before the
        // list shrinks.
        const OutputTarget kitchen = notifier.state().speakers.at(1);
        notifier.selectTarget(kitchen);
        QCOMPARE(notifier.state().activeTarget, kitchen);

        fake_.stop(); // nothing answers any more
        await(notifier.discoverSpeakers());
        // A search that finds nobody cuts the list down to this device, but the choice keeps its
        // id and name although it is no longer listed.
        QCOMPARE(describe(notifier.state().speakers), QStringList{QStringLiteral("local=This device")});
        QCOMPARE(notifier.state().activeTarget.id, kitchen.id);
        QCOMPARE(notifier.state().activeTarget.name, QStringLiteral("Kitchen"));
        QVERIFY(fake_.start(3));
        initTestCase();
    }

    void failedSearchKeepsTheList()
    {
        SonosNotifier notifier(search());
        await(notifier.discoverSpeakers());
        QCOMPARE(notifier.state().speakers.size(), 3);
        ssdpFails_ = true;
        await(notifier.discoverSpeakers());
        // A search that throws differs from one that finds nobody: the three entries stay, and the
        // flag is still cleared.
        QCOMPARE(notifier.state().speakers.size(), 3);
        QVERIFY(!notifier.state().isDiscovering);
    }

    void holderGoneDuringDiscovery()
    {
        auto *notifier = new SonosNotifier(search());
        QCoro::Task<void> running = notifier->discoverSpeakers();
        // Shows that the call has returned with its search still under way, so the delete below
        // really hits a suspended coroutine.
        QVERIFY(notifier->state().isDiscovering);
        delete notifier;
        await(std::move(running)); // ends without touching the dead holder
    }

    void selectingAnEqualTargetIsStillANewState()
    {
        SonosNotifier notifier(search());
        QSignalSpy changes(&notifier, &SonosNotifier::stateChanged);
        const OutputTarget renamed{QStringLiteral("local"), QStringLiteral("Renamed"), nullptr};
        notifier.selectTarget(renamed);
        // The new target equals the old one by id, but the state must still be replaced, or the
        // new name would be lost.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(notifier.state().activeTarget, OutputTarget::local()); // equal by id
        QCOMPARE(notifier.state().activeTarget.name, QStringLiteral("Renamed"));
        const OutputTarget elsewhere{QStringLiteral("192.0.2.1"), QStringLiteral("Not listed"), nullptr};
        notifier.selectTarget(elsewhere); // need not be in the list
        QCOMPARE(notifier.state().activeTarget.id, QStringLiteral("192.0.2.1"));
        QCOMPARE(notifier.state().speakers.size(), 1);
    }

    void targetsAreEqualByIdOnly()
    {
        const OutputTarget a{QStringLiteral("192.168.1.20"), QStringLiteral("Kitchen"), nullptr};
        const OutputTarget b{QStringLiteral("192.168.1.20"), QStringLiteral("Kueche"), nullptr};
        const OutputTarget c{QStringLiteral("192.168.1.21"), QStringLiteral("Kitchen"), nullptr};
        QVERIFY(a == b);
        QVERIFY(!(a == c));
        // nullopt leaves the speakers as they are, so the list keeps its single default entry. The
        // name is compared below because == on targets looks at the id alone.
        const SonosState state = SonosState{}.copyWith(std::nullopt, a, true);
        QCOMPARE(state.copyWith().activeTarget.name, QStringLiteral("Kitchen"));
        QVERIFY(state.copyWith().isDiscovering);
        QCOMPARE(state.speakers.size(), 1);
    }
};

// Defines main, so this file builds into a test program of its own.
QTEST_GUILESS_MAIN(TestSonosOutputTargets)
#include "tst_sonos_output_targets.moc"
