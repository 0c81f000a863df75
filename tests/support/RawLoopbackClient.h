#pragma once
// Plain POSIX client sockets to a server on 127.0.0.1 in this process, for tests that must hold many
// connections, send broken requests or reset a connection, which QTcpSocket does not do.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wavorly::test {

class RawClient
{
public:
    // Connects without blocking; a connection the server's backlog cannot take yet still counts.
    explicit RawClient(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() { close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    // True once the connection is established, waiting up to `ms` for it.
    bool connected(int ms = 2000)
    {
        if (fd_ < 0)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        int failure = 0;
        socklen_t size = sizeof failure;
        return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
    }

    bool send(const QByteArray &bytes)
    {
        return connected() && ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // True once the server has closed or reset its end (whatever it sent before is kept for received()).
    bool closedByServer()
    {
        if (fd_ < 0)
            return false;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                received_.append(chunk, n);
                continue;
            }
            if (n == 0)
                return true;
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }

    // Everything the server sent, once it has closed its end within `ms` (the event loop runs meanwhile).
    QByteArray response(int ms = 5000)
    {
        QElapsedTimer took;
        took.start();
        while (!closedByServer() && took.elapsed() < ms)
            QTest::qWait(10);
        return received_;
    }

    // Ends the connection with a reset instead of an orderly close.
    void reset()
    {
        if (fd_ < 0)
            return;
        const linger abrupt{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        close();
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    QByteArray received_;
};

// Opens connections to `port` until this process runs out of descriptors, with its soft limit lowered to
// what it uses now plus `headroom` for the while, sends a request that is not the callback on every
// other one, lets the server meet the exhausted limit, then resets them all at once. Gives the number
// of connections that were open at the peak.
inline int floodThenReset(quint16 port, int headroom = 200)
{
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    const QDir open(QStringLiteral("/proc/self/fd"));
    const auto inUse = rlim_t(open.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, inUse + rlim_t(headroom));
    ::setrlimit(RLIMIT_NOFILE, &lowered);

    std::vector<std::unique_ptr<RawClient>> flood;
    for (;;) {
        auto client = std::make_unique<RawClient>(port);
        if (!client->isOpen())
            break; // EMFILE: the limit is reached
        if (flood.size() % 2 == 1 && client->connected(0))
            client->send(QByteArrayLiteral("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        flood.push_back(std::move(client));
        if (flood.size() % 16 == 0)
            QCoreApplication::processEvents(); // the server accepts and reads as it goes
        if (flood.size() > 100'000)
            break;
    }
    QTest::qWait(500); // the server tries to accept what waits in its backlog, without descriptors
    const int peak = int(flood.size());
    for (auto &client : flood)
        client->reset();
    flood.clear();
    ::setrlimit(RLIMIT_NOFILE, &before);
    QTest::qWait(100);
    return peak;
}

} // namespace wavorly::test
