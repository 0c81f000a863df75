/*
 * Finds speakers in two ways. discover sends a multicast search from one UDP socket per local
 * address and, through a shared DiscoveryRun, takes the first Sonos answer or gives up at the
 * timeout. scanNetwork splits host addresses among several coroutines that probe port 1400 and
 * collect hits in a shared ScanState. Both end by asking a speaker that answered for its visible
 * zones, and both return no value when nothing is found.
 */
#include "sonos/Discovery.h"

#include "sonos/SonosException.h"
#include "sonos/SonosLogging.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/Wakeup.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <cmath>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace wavorly::sonos {

namespace {

QString setText(const QStringList &items) { return u'{' + items.join(QStringLiteral(", ")) + u'}'; }

QString setText(const SpeakerSet &speakers)
{
    QStringList names;
    for (const SonosSpeaker *s : speakers)
        names.append(s->toString());
    return setText(names);
}

QString socketText(const QUdpSocket &socket)
{
    return QStringLiteral("<socket %1:%2>").arg(socket.localAddress().toString()).arg(socket.localPort());
}

bool isLinkLocal(const QHostAddress &address) { return address.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16); }

// Sets the TTL of unicast datagrams through the native socket, since the Qt option used in
// discover covers multicast only. The socket must be bound first: without a descriptor the
// function returns and changes nothing. A failing setsockopt is ignored.
void setUnicastTtl(QUdpSocket &socket, int ttl)
{
    const auto fd = socket.socketDescriptor();
    if (fd < 0)
        return;
#ifdef Q_OS_WIN
    // Winsock takes this option as a DWORD, the other platforms as an int.
    const DWORD value = DWORD(ttl);
    ::setsockopt(SOCKET(fd), IPPROTO_IP, IP_TTL, reinterpret_cast<const char *>(&value), sizeof value);
#else
    ::setsockopt(int(fd), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
#endif
}

// The state of one discover(): its sockets, its timer and the result, kept alive by whoever still needs it
// (the waiting caller, or the topology query of the speaker that answered).
struct DiscoveryRun : std::enable_shared_from_this<DiscoveryRun>
{
    // Owned here, so the sockets and the handlers connected to them end together with the run.
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    QTimer timer;
    Wakeup settled;
    // True until the first settle. It stays true while the topology query runs, so the timeout can
    // still end the search then.
    bool open = true;
    std::optional<SpeakerSet> result;

    // The first call decides the result and later ones are ignored, which settles the race between
    // the timer and the topology query. The result is stored before the wakeup fires because the
    // waiting coroutine reads it as soon as it resumes.
    void settle(std::optional<SpeakerSet> value)
    {
        if (!open)
            return;
        open = false;
        result = std::move(value);
        settled.fire();
    }

    // Closes the sockets without destroying them: onReadable calls this from inside a socket's own
    // signal handler, where deleting the sender would pull the object from under the running code.
    void closeAll()
    {
        for (auto &socket : sockets)
            socket->close();
    }

    // Takes its arguments by value because it outlives the call that starts it. The shared pointer
    // keeps the run alive even if discover has timed out and returned; the late settle then does
    // nothing.
    static QCoro::Task<void> askVisibleZones(std::shared_ptr<DiscoveryRun> run, QString ip)
    {
        try {
            SonosSpeaker &speaker = SonosSpeaker::forIp(ip);
            SpeakerSet zones = co_await speaker.visibleZones();
            run->settle(std::move(zones));
        } catch (const std::exception &error) {
            // A speaker that answered the search but not its topology query yields no speaker.
            const auto *own = dynamic_cast<const Error *>(&error);
            // The library's own errors carry their message as a QString; other exceptions offer
            // only what().
            qCWarning(lcDiscovery).noquote() << QStringLiteral("Discovery failed for %1: %2")
                                                    .arg(ip, own ? own->text() : QString::fromUtf8(error.what()));
            run->settle(std::nullopt);
        }
    }

    // Reads datagrams until one comes from a Sonos device. The state check stops the loop for a
    // socket that has been closed, for instance when a queued call arrives after another socket
    // has already won.
    void onReadable(QUdpSocket *socket)
    {
        while (socket->state() == QAbstractSocket::BoundState && socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            const QString text = QString::fromLatin1(datagram.data());
            QHostAddress sender = datagram.senderAddress();
            bool mapped = false;
            const quint32 v4 = sender.toIPv4Address(&mapped);
            if (mapped)
                sender = QHostAddress(v4);
            qCDebug(lcDiscovery).noquote()
                << QStringLiteral("Received discovery response from %1: \"%2\"").arg(sender.toString(), text);
            // Other UPnP devices may answer too; their datagrams are skipped and the loop reads
            // on.
            if (!text.contains(QStringLiteral("Sonos")))
                continue;
            // One answer is enough, so all sockets stop listening before the query begins. The
            // timer keeps running and limits the query as well.
            closeAll();
            if (open)
                askVisibleZones(shared_from_this(), sender.toString());
            return;
        }
    }
};

// Shared by all tasks of one scan. The tasks are coroutines that give way to each other only at a
// co_await.
struct ScanState
{
    QStringList found;
    bool stop = false;
};

// Probes its slice one address after the other. The stop flag is read only between addresses, so a
// probe already under way in another task still finishes and may add a second address to the list.
QCoro::Task<void> scanIpChunk(QStringList slice, std::chrono::milliseconds timeout, std::shared_ptr<ScanState> state,
                              bool multiHousehold)
{
    for (const QString &address : slice) {
        if (state->stop)
            co_return;
        qCDebug(lcDiscovery).noquote() << QStringLiteral("Scanning port %1:1400").arg(address);
        bool open = false;
        try {
            open = co_await discovery::checkIpAndPort(address, SonosSpeaker::defaultPort, timeout);
        } catch (const std::exception &) {
            // A probe that throws counts as a closed port, so one bad address does not end the
            // whole slice.
            open = false;
        }
        if (!open)
            continue;
        qCDebug(lcDiscovery).noquote() << QStringLiteral("Found open port 1400 at IP '%1'").arg(address);
        // An open port proves little, as any other program may listen on 1400; the device must
        // also answer a speaker query.
        if (co_await discovery::isSonos(address)) {
            qCDebug(lcDiscovery).noquote() << QStringLiteral("Confirmed Sonos device at IP '%1'").arg(address);
            state->found.append(address);
            if (!multiHousehold) {
                state->stop = true;
                co_return;
            }
        } else {
            qCDebug(lcDiscovery).noquote() << QStringLiteral("Device at IP '%1' is not a Sonos device").arg(address);
        }
    }
}

std::optional<quint32> parseOctets(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &part : parts) {
        // split keeps empty parts, so "10..0.1" has four parts and is turned down here. The limit
        // of three digits keeps the conversion below from overflowing.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        // Checked by hand because toUInt alone would also accept signs and surrounding blanks.
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        const uint octet = part.toUInt();
        if (octet > 255)
            return std::nullopt;
        value = (value << 8) | octet;
    }
    return value;
}

bool isPrivate(quint32 v)
{
    const quint32 a = v >> 24, b = (v >> 16) & 0xFF;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

} // namespace

// MX asks devices to delay their answers by at most one second, and ST limits the search to
// ZonePlayer devices.
QByteArray searchPacket()
{
    return QByteArrayLiteral("M-SEARCH * HTTP/1.1\n"
                             "HOST: 239.255.255.250:1900\n"
                             "MAN: \"ssdp:discover\"\n"
                             "MX: 1\n"
                             "ST: urn:schemas-upnp-org:device:ZonePlayer:1\n"
                             "\n");
}

namespace discovery {

QStringList findIpv4Addresses()
{
    QStringList out;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || isLinkLocal(address))
            continue;
        // An address that several interfaces report is listed once, which later means one socket
        // for it.
        if (!out.contains(address.toString()))
            out.append(address.toString());
    }
    qCDebug(lcDiscovery).noquote() << QStringLiteral("Set of attached IPs: ") + setText(out);
    return out;
}

// Addresses that do not parse or are not private are skipped without an error, so public networks
// are not scanned. A mask outside 0 to 32 makes generateIpRange throw as soon as one private
// address is reached.
QStringList findIpv4Networks(int mask, const std::optional<QStringList> &addresses)
{
    QStringList hosts;
    QStringList networks;
    for (const QString &address : addresses.value_or(findIpv4Addresses())) {
        const std::optional<quint32> value = parseOctets(address);
        // 127 is the loopback block and 0xA9FE is 169.254, the link-local block.
        if (!value || (*value >> 24) == 127 || (*value >> 16) == 0xA9FE || !isPrivate(*value))
            continue;
        // Masks 31 and 32 leave no host addresses between network and broadcast.
        const QStringList range = generateIpRange(address, mask);
        if (range.isEmpty())
            continue;
        const QString network = range.first() + u'/' + QString::number(mask);
        if (networks.contains(network))
            continue;
        networks.append(network);
        hosts.append(range);
    }
    qCDebug(lcDiscovery).noquote() << QStringLiteral("Set of networks to search: ") + setText(networks);
    return hosts;
}

QStringList generateIpRange(const QString &address, int mask)
{
    if (mask > 32 || mask < 0)
        throw ArgumentError(QStringLiteral("Invalid netmask: %1").arg(mask));
    const std::optional<quint32> value = parseOctets(address);
    if (!value)
        throw ArgumentError(QStringLiteral("Not an IPv4 address: ") + address);
    const int hostBits = 32 - mask;
    // 64 bits are needed because mask 0 gives 2^32 addresses, one more than quint32 can hold.
    const quint64 size = quint64(1) << hostBits;
    // Shifting a 32-bit value by 32 is undefined in C++, so mask 0 is handled apart.
    const quint32 network = hostBits == 32 ? 0 : (*value >> hostBits) << hostBits;
    QStringList out;
    for (quint64 i = 1; i + 1 < size; ++i)
        out.append(QHostAddress(quint32(network + i)).toString());
    return out;
}

// Waits for whichever comes first: connection, error or time limit. The signals only wake the
// coroutine; the answer is read from the socket state afterwards, so a timeout and a refusal both
// give false.
QCoro::Task<bool> checkIpAndPort(QString address, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    // A proxy could accept the connection itself and make a dead address look open.
    socket.setProxy(QNetworkProxy::NoProxy);
    Wakeup done;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&done] { done.fire(); });
    QObject::connect(&socket, &QTcpSocket::connected, [&done] { done.fire(); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&done] { done.fire(); });
    limit.start(timeout);
    socket.connectToHost(QHostAddress(address), port);
    co_await done;
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    // The handlers refer to the local wakeup, so they are cut off before abort can emit further
    // signals.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    co_return connected;
}

// Only whether the query succeeds matters. The visibility it reports is dropped, so a hidden
// speaker counts as Sonos too.
QCoro::Task<bool> isSonos(QString address)
{
    bool answered = false;
    try {
        co_await SonosSpeaker::forIp(address).isVisible();
        answered = true;
    } catch (const std::exception &) {
        answered = false;
    }
    co_return answered;
}

} // namespace discovery

// Binds the sockets, sends the packet three times, then waits on the run. A socket that cannot be
// bound or cannot send is dropped, and the search goes on as long as one is left.
QCoro::Task<std::optional<SpeakerSet>> discover(DiscoveryOptions options)
{
    const QStringList addresses = options.interfaceAddresses ? *options.interfaceAddresses : discovery::findIpv4Addresses();
    if (addresses.isEmpty()) {
        qCDebug(lcDiscovery) << "No interfaces available for discovery";
        co_return std::nullopt;
    }
    qCDebug(lcDiscovery).noquote() << QStringLiteral("Sending discovery packets on discovered interface(s) ") + setText(addresses);

    auto run = std::make_shared<DiscoveryRun>();
    for (const QString &address : addresses) {
        auto socket = std::make_unique<QUdpSocket>();
        // Port 0 lets the system pick a free port, and the answers come back to it. Binding comes
        // before the options because setUnicastTtl needs the descriptor.
        if (!socket->bind(QHostAddress(address), 0, QAbstractSocket::ReuseAddressHint)) {
            qCWarning(lcDiscovery).noquote()
                << QStringLiteral("Cannot make a discovery socket for %1: %2").arg(address, socket->errorString());
            continue;
        }
        setUnicastTtl(*socket, 1);
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
        qCDebug(lcDiscovery).noquote() << QStringLiteral("Created socket for ") + address;
        run->sockets.push_back(std::move(socket));
    }
    if (run->sockets.empty()) {
        qCDebug(lcDiscovery) << "Failed to create any discovery sockets";
        co_return std::nullopt;
    }

    const QByteArray packet = searchPacket();
    // UDP may lose datagrams, so each socket sends the same packet three times. A socket that
    // fails in one pass is gone for the later ones.
    for (int pass = 0; pass < 3; ++pass) {
        for (auto it = run->sockets.begin(); it != run->sockets.end();) {
            QUdpSocket &socket = **it;
            qCDebug(lcDiscovery).noquote() << QStringLiteral("Sending discovery packet on ") + socketText(socket);
            if (socket.writeDatagram(packet, options.target, options.targetPort) == packet.size()) {
                ++it;
                continue;
            }
            // Logged before close, which clears the local address and port that the message shows.
            qCDebug(lcDiscovery).noquote()
                << QStringLiteral("Sending failed %1: removing %2 from sockets list").arg(socket.errorString(), socketText(socket));
            socket.close();
            // erase returns the element after the removed one, so the iterator is not advanced
            // again.
            it = run->sockets.erase(it);
        }
    }
    if (run->sockets.empty()) {
        qCDebug(lcDiscovery) << "Sending failed on all interfaces";
        co_return std::nullopt;
    }

    // The handlers hold a plain pointer: a shared one would form a cycle, since the run owns the
    // sockets and the timer that own the handlers.
    DiscoveryRun *raw = run.get();
    for (auto &socket : run->sockets) {
        QUdpSocket *s = socket.get();
        QObject::connect(s, &QUdpSocket::readyRead, s, [raw, s] { raw->onReadable(s); });
    }
    raw->timer.setSingleShot(true);
    raw->timer.setTimerType(Qt::PreciseTimer);
    // Also fires when a speaker has answered but its topology query is still pending; the search
    // then ends without a result.
    QObject::connect(&raw->timer, &QTimer::timeout, &raw->timer, [raw] {
        if (!raw->open)
            return;
        qCDebug(lcDiscovery) << "Discovery timeout";
        raw->closeAll();
        raw->settle(std::nullopt);
    });
    raw->timer.start(options.timeout);
    // Answers that were already queued before the connection.
    for (auto &socket : run->sockets)
        if (socket->hasPendingDatagrams())
            QTimer::singleShot(0, socket.get(), [raw, s = socket.get()] { raw->onReadable(s); });

    // The local shared pointer keeps the run alive while the coroutine is suspended here.
    co_await run->settled;
    co_return std::optional<SpeakerSet>(run->result);
}

// Gathers the addresses, probes them in parallel slices, then asks the confirmed devices for their
// zones. Malformed entries in networksToScan are logged and skipped; if no address is left,
// nothing is probed.
QCoro::Task<std::optional<SpeakerSet>> scanNetwork(int maxThreads, double timeout, ScanOptions options)
{
    QStringList addresses;
    // Overlapping networks would list a host twice; only its first occurrence is kept.
    auto addAll = [&addresses](const QStringList &range) {
        for (const QString &a : range)
            if (!addresses.contains(a))
                addresses.append(a);
    };
    if (!options.networksToScan) {
        addAll(discovery::findIpv4Networks(options.minNetmask, options.localAddresses));
    } else {
        for (const QString &entry : *options.networksToScan) {
            const QStringList parts = entry.split(u'/');
            if (parts.size() != 2) {
                qCDebug(lcDiscovery).noquote() << QStringLiteral("'%1' is not a valid IPv4 network").arg(entry);
                continue;
            }
            try {
                bool ok = false;
                const int mask = parts[1].trimmed().toInt(&ok);
                // Thrown so that a prefix that is no number takes the same path as the errors of
                // generateIpRange: log the entry and go on.
                if (!ok)
                    throw ArgumentError(QStringLiteral("Not a prefix length: ") + parts[1]);
                addAll(discovery::generateIpRange(parts[0], mask));
            } catch (const Error &error) {
                qCDebug(lcDiscovery).noquote() << QStringLiteral("'%1' is not a valid IPv4 network: %2").arg(entry, error.message());
            }
        }
    }
    if (addresses.isEmpty()) {
        qCDebug(lcDiscovery) << "No IP addresses to scan";
        co_return std::nullopt;
    }

    // At least one slice, and no more slices than addresses. Rounding the slice size up can give
    // fewer tasks than asked for: 254 addresses and 100 threads make slices of 3 and therefore 85
    // tasks.
    const qsizetype count = std::min<qsizetype>(std::max(maxThreads, 1), addresses.size());
    const qsizetype size = (addresses.size() + count - 1) / count;
    // Seconds become whole milliseconds, rounded down: 1.2345 gives 1234.
    const auto limit = std::chrono::milliseconds(qint64(std::floor(timeout * 1000.0)));
    auto state = std::make_shared<ScanState>();
    std::vector<QCoro::Task<void>> tasks;
    // A QCoro task starts running when it is created, so the slices overlap; the later loop only
    // waits for each to end.
    for (qsizetype start = 0; start < addresses.size(); start += size)
        tasks.push_back(scanIpChunk(addresses.mid(start, size), limit, state, options.multiHousehold));
    qCDebug(lcDiscovery).noquote() << QStringLiteral("Created %1 scanner tasks").arg(tasks.size());
    for (auto &task : tasks)
        co_await std::move(task);
    qCDebug(lcDiscovery).noquote() << QStringLiteral("All %1 scanner tasks terminated").arg(tasks.size());

    if (state->found.isEmpty()) {
        qCDebug(lcDiscovery) << "No Sonos zones discovered";
        co_return std::nullopt;
    }
    SpeakerSet result;
    // Even with a single household wanted, several tasks may have found a device before seeing the
    // stop flag, so only the first is asked.
    const QStringList asked = options.multiHousehold ? state->found : state->found.mid(0, 1);
    for (const QString &address : asked) {
        const SpeakerSet zones = co_await SonosSpeaker::forIp(address).visibleZones();
        // Devices of one household can report the same zones, so each pointer is added only once.
        for (SonosSpeaker *zone : zones)
            if (!result.contains(zone))
                result.append(zone);
    }
    qCDebug(lcDiscovery).noquote() << QStringLiteral("includeInvisible: false | multiHousehold: %1 | %2 Zones: %3")
                                          .arg(options.multiHousehold ? QStringLiteral("true") : QStringLiteral("false"))
                                          .arg(result.size())
                                          .arg(setText(result));
    co_return result;
}

} // namespace wavorly::sonos
