// A 200 MB upload must cost about what a small one does: the file's bytes pass through the request in
// pieces, never whole. The receiver is a plain socket that counts and drops what it gets, so that the
// only memory that could grow is the client's.
#include "services/RecordingsApi.h"

#include "TestAwait.h"

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace wavorly;
using namespace wavorly::test;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Takes one HTTP request on 127.0.0.1, reads its body to the announced length, drops it, and answers
// with a stored recording.
class SinkServer
{
public:
    SinkServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SinkServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    quint16 port() const { return port_; }
    qint64 received() const { return received_.load(); }
    qint64 announced() const { return announced_.load(); }

private:
    void serve()
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        QByteArray head;
        char buf[64 * 1024];
        qint64 length = -1;
        while (length < 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            head.append(buf, n);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            for (const QByteArray &line : head.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            announced_ = length;
            received_ = head.size() - (end + 4);
        }
        while (length >= 0 && received_ < length) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            received_ += n;
        }
        const QByteArray body = "{\"id\":\"big\",\"startedAt\":\"2024-03-01T10:00:00Z\"}";
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        (void)::send(fd, answer.constData(), answer.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<qint64> received_{0};
    std::atomic<qint64> announced_{-1};
};

} // namespace

class TestRecordingsUploadMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largeUploadKeepsMemoryFlat()
    {
        constexpr qint64 size = 200 * kMiB;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.ogg"));
        {
            QFile sparse(path);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            QVERIFY(sparse.resize(size)); // no disk blocks, reads as zeros
        }
        SinkServer sink;
        QVERIFY(sink.port() != 0);
        RecordingsApi api(QStringLiteral("http://127.0.0.1:%1").arg(sink.port()), nullptr);
        api.setBearerToken(QStringLiteral("tok"));
        auto file = std::make_shared<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        Recording rec;
        rec.id = QStringLiteral("big");
        rec.startedAt = QDateTime::currentDateTimeUtc();

        const qint64 baseline = residentBytes();
        qint64 peakResident = baseline;
        qint64 peakInFlight = 0; // handed to the transport but not yet at the receiver
        qint64 handed = 0;
        int calls = 0;
        std::function<void(qint64)> onProgress = [&](qint64 total) {
            handed = total;
            peakInFlight = std::max(peakInFlight, total - sink.received());
            if (++calls % 32 == 0)
                peakResident = std::max(peakResident, residentBytes());
        };
        const Recording stored =
            await(api.uploadStream(QStringLiteral("tok"), rec, file, size, QStringLiteral("big.ogg"), onProgress));
        peakResident = std::max(peakResident, residentBytes());

        QCOMPARE(stored.id, QStringLiteral("big"));
        QCOMPARE(handed, size);
        QVERIFY(sink.announced() > size);
        QCOMPARE(sink.received(), sink.announced());
        qInfo("resident growth %lld MiB, most bytes in flight %lld KiB, %d progress calls",
              (peakResident - baseline) / kMiB, peakInFlight / 1024, calls);
        QVERIFY2(peakInFlight < 40 * kMiB, "the file was read ahead of what the transport sent");
        QVERIFY2(peakResident - baseline < 40 * kMiB, "memory grew with the file");
    }
};

QTEST_GUILESS_MAIN(TestRecordingsUploadMemory)
#include "tst_recordings_upload_memory.moc"
