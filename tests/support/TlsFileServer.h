#pragma once
// A small HTTPS file server on 127.0.0.1 for the runtime font tests: TLS with a certificate from a
// throw-away test CA, scripted answers per path, and a body that can be streamed in chunks so a test can
// see a client give up part way.

#include <QByteArray>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <chrono>

class QSslSocket;

namespace wavorly::test {

class TlsFileServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        // When set, the body is this many bytes of 'x' written in chunks, each once the last one left.
        qint64 streamedBytes = 0;
        qint64 chunkSize = 64 * 1024;
        std::chrono::milliseconds delay{0}; // before the head
    };

    // Reads the server certificate and key (PEM) from the folder that the test CA script wrote.
    explicit TlsFileServer(const QString &tlsDir, QObject *parent = nullptr);

    bool start(); // 127.0.0.1, a port chosen by the OS
    QString url(const QByteArray &path) const;
    void serve(const QByteArray &path, Answer answer) { answers_.insert(path, std::move(answer)); }

    int requestsTo(const QByteArray &path) const { return requests_.value(path); }
    // Body bytes written on the last streamed answer, and whether it was written to the end.
    qint64 lastStreamedBytes() const { return lastStreamed_; }
    bool lastStreamCompleted() const { return lastCompleted_; }
    bool lastStreamEnded() const { return lastEnded_; }

    static QList<QSslCertificate> caCertificates(const QString &tlsDir);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QSslSocket *socket, const QByteArray &path);

    QSslCertificate certificate_;
    QSslKey key_;
    QHash<QByteArray, Answer> answers_;
    QHash<QByteArray, int> requests_;
    qint64 lastStreamed_ = 0;
    bool lastCompleted_ = false;
    bool lastEnded_ = false;
};

} // namespace wavorly::test
