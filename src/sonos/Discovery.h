#pragma once
// Finding speakers: an SSDP search from every IPv4 interface that takes the first speaker to answer, and a
// probe of TCP port 1400 across the private networks for networks that drop multicast. The interfaces,
// the search target and the networks are inputs, so tests run both on loopback.

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace wavorly::sonos {

class SonosSpeaker;

using SpeakerSet = QList<SonosSpeaker *>;

struct DiscoveryOptions
{
    // The local addresses to search from; absent: every IPv4 interface address but loopback and link-local.
    std::optional<QStringList> interfaceAddresses;
    QHostAddress target{QStringLiteral("239.255.255.250")};
    quint16 targetPort = 1900;
    std::chrono::milliseconds timeout{5000};
};

struct ScanOptions
{
    int minNetmask = 24;
    bool multiHousehold = false;
    // "a.b.c.d/len" entries that replace the machine's own private networks.
    std::optional<QStringList> networksToScan;
    // The machine's own addresses, when a test stands in for the interface list.
    std::optional<QStringList> localAddresses;
};

// The visible speakers of the first speaker that answers, or none within the timeout.
QCoro::Task<std::optional<SpeakerSet>> discover(DiscoveryOptions options = {});

// Probes port 1400 with up to `maxThreads` concurrent tasks and a connect limit of `timeout` seconds.
QCoro::Task<std::optional<SpeakerSet>> scanNetwork(int maxThreads, double timeout, ScanOptions options = {});

// The 120-byte M-SEARCH for ZonePlayer devices, lines ended by a line feed alone.
QByteArray searchPacket();

namespace discovery {
QStringList findIpv4Addresses();
// Host ranges at `mask` of the private addresses among `addresses` (default: findIpv4Addresses()).
QStringList findIpv4Networks(int mask, const std::optional<QStringList> &addresses = std::nullopt);
// The host addresses of the network of `address` at `mask`, without network and broadcast addresses.
// ArgumentError for a mask above 32 or a text that is not four decimal octets.
QStringList generateIpRange(const QString &address, int mask);
QCoro::Task<bool> checkIpAndPort(QString address, quint16 port, std::chrono::milliseconds timeout);
QCoro::Task<bool> isSonos(QString address);
} // namespace discovery

} // namespace wavorly::sonos

Q_DECLARE_METATYPE(wavorly::sonos::ScanOptions)
