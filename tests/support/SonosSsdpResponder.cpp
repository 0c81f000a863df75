#include "SonosSsdpResponder.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace wavorly::test {

SonosSsdpResponder::SonosSsdpResponder(QObject *parent) : QObject(parent), socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, [this] { onReadable(); });
}

SonosSsdpResponder::~SonosSsdpResponder() = default;

bool SonosSsdpResponder::start(const QString &address) { return socket_->bind(QHostAddress(address), 0); }

QHostAddress SonosSsdpResponder::address() const { return socket_->localAddress(); }

quint16 SonosSsdpResponder::port() const { return socket_->localPort(); }

void SonosSsdpResponder::addReply(const QString &fromAddress, const QByteArray &text)
{
    auto *sender = new QUdpSocket(this);
    sender->bind(QHostAddress(fromAddress), 0);
    replies_.emplace_back(sender, text);
}

QByteArray SonosSsdpResponder::speakerReply(const QString &address, const QByteArray &server)
{
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age = 1800\r\nEXT:\r\nLOCATION: http://" + address.toLatin1() +
           ":1400/xml/device_description.xml\r\nSERVER: " + server +
           "\r\nST: urn:schemas-upnp-org:device:ZonePlayer:1\r\nUSN: uuid:RINCON_000E58000001400::"
           "urn:schemas-upnp-org:device:ZonePlayer:1\r\n\r\n";
}

void SonosSsdpResponder::onReadable()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        datagrams_.append({datagram.senderAddress(), datagram.data()});
        const std::pair<QHostAddress, quint16> from{datagram.senderAddress(), quint16(datagram.senderPort())};
        if (answerOnce_ && answered_.contains(from))
            continue;
        answered_.append(from);
        for (const auto &[sender, text] : replies_)
            sender->writeDatagram(text, from.first, from.second);
    }
}

} // namespace wavorly::test
