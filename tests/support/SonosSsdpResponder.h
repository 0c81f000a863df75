#pragma once
// A unicast stand-in for the SSDP multicast group on loopback: it listens on 127.x.y.z at a free port,
// logs every datagram and answers each search with its replies, each sent from its own address (so the
// sender address tells discovery which "speaker" answered). Runs on the test's thread.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class QUdpSocket;

namespace wavorly::test {

class SonosSsdpResponder : public QObject
{
public:
    explicit SonosSsdpResponder(QObject *parent = nullptr);
    ~SonosSsdpResponder() override;

    bool start(const QString &address);
    QHostAddress address() const;
    quint16 port() const;

    // Answers every search, in the order added, from `fromAddress` (a loopback address).
    void addReply(const QString &fromAddress, const QByteArray &text);
    // Answers only the first search of a run of three (one reply per sender, as a speaker does).
    void setAnswerOnce(bool once) { answerOnce_ = once; }

    QList<std::pair<QHostAddress, QByteArray>> datagrams() const { return datagrams_; }

    // What a Sonos speaker answers; `server` carries the word that discovery looks for.
    static QByteArray speakerReply(const QString &address, const QByteArray &server = "Linux UPnP/1.0 Sonos/70.3-35220 (ZPS1)");

private:
    void onReadable();

    QUdpSocket *socket_;
    std::vector<std::pair<QUdpSocket *, QByteArray>> replies_;
    QList<std::pair<QHostAddress, QByteArray>> datagrams_;
    bool answerOnce_ = true;
    QList<std::pair<QHostAddress, quint16>> answered_;
};

} // namespace wavorly::test
