// The ICY title reader against a real Icecast on 127.0.0.1 (MP3, Latin-1 and Ogg mounts) and against a
// small fake station that serves crafted bytes: framing, padding, repeats, broken and hostile bodies and
// heads (old SHOUTcast's "ICY 200 OK" among them), and closing while the stream runs.
#include "services/IcyMetadataReader.h"

#include "core/Clock.h"

#include "HttpRequestHead.h"
#include "IcecastFixture.h"
#include "LogCapture.h"
#include "TlsFileServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>

#include <algorithm>
#include <functional>

using namespace wavorly;
using namespace wavorly::test;

namespace {

// Upper bound, in milliseconds, for the waits below. The QTRY macros run the event loop and end as
// soon as their condition holds, so a passing case does not spend this time.
constexpr int kWaitMs = 5000;
// Every URL carries a session token, which no log line may repeat.
const QString kToken = QStringLiteral("SECRETtoken123");
// Picks the reader's own lines out of a capture. The expected lines further down spell this prefix
// out in full, so a change here has to be made there too.
const QString kLogPrefix = QStringLiteral("IcyMetadataReader: ");

// The filler value matters: 'A' is 65, so a reader that is off by one and takes an audio byte for
// a length byte waits for 65 * 16 = 1040 metadata bytes and misses the title.
QByteArray audio(int bytes) { return QByteArray(bytes, 'A'); }

// One metadata block: the length byte, then the text padded with zero bytes to a multiple of 16.
QByteArray block(const QByteArray &text, int extraPadding = 0)
{
    // The extra padding goes in before the rounding, so the result is a multiple of 16 whatever
    // the caller asks for. 41 bytes of text with 48 extra make 89, which the loop fills up to 96.
    QByteArray padded = text + QByteArray(extraPadding, '\0');
    while (padded.size() % 16)
        padded.append('\0');
    // The length byte counts units of 16, so 96 bytes give 6 and an empty text gives a lone zero
    // byte. One byte can describe at most 255 * 16 = 4080 bytes; the texts here must stay within
    // that.
    return char(padded.size() / 16) + padded;
}

// The head stops after its last field, without the blank line, which FakeStation adds when it
// answers. That lets a case append further fields, such as a Content-Length. `metaint` is text so
// that values that are no number can be sent.
QByteArray okHead(const QByteArray &metaint)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: " + metaint + "\r\n";
}

// The head of a SHOUTcast 1 server, which Qt's HTTP stack refuses.
QByteArray icyHead(const QByteArray &metaint)
{
    // No space follows the colons, and the notice holds a second colon inside its value. A parser
    // that looks for ": " or splits a field at its last colon would get these fields wrong.
    return "ICY 200 OK\r\nicy-notice1:<BR>This stream requires <a href=\"http://www.winamp.com\">Winamp</a><BR>\r\n"
           "icy-name:Old Station\r\nicy-pub:1\r\ncontent-type:audio/mpeg\r\nicy-br:128\r\nicy-metaint:" +
           metaint + "\r\n";
}

// `body` in chunked transfer coding, cut into chunks of `size` bytes, with the last chunk.
QByteArray chunked(const QByteArray &body, int size)
{
    // Chunk sizes are written in hexadecimal, as the coding demands. A body of 82 bytes cut by 7
    // becomes eleven chunks of 7 and one of 5, then the zero chunk that marks the end.
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); i += size) {
        const QByteArray part = body.mid(i, size);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Header fields of `bytes` bytes in all, `lineBytes` a line.
QByteArray filler(int bytes, int lineBytes = 64)
{
    // The field name with its separator takes 10 bytes and the line end 2, hence the 12 taken off.
    // `lineBytes` must be at least 12, and the total is rounded up to whole lines: 1920 bytes at
    // 16 a line are 120 fields.
    QByteArray out;
    while (out.size() < bytes)
        out += "X-Filler: " + QByteArray(lineBytes - 12, 'f') + "\r\n";
    return out;
}

// A station on 127.0.0.1 that answers each request with a fixed head and body, then closes, or keeps
// the connection and writes `more()` every 30 ms. Requests for "/moved..." are sent on to "/stream", as
// the load balancers of station networks do; "/loop..." redirects to itself.
class FakeStation : public QObject
{
public:
    // The answer is put together when a request arrives, so a case may change the head and body
    // between two streams on the same station.
    QByteArray head;
    QByteArray body;
    // When false, the end of the connection marks the end of the body. When true and `more` is
    // unset, the connection stays open and silent after the body.
    bool keepOpen = false;
    // Looked up on each tick, so a new function also takes effect on connections already running.
    // Connections share it: with two open, both would advance the same counter.
    std::function<QByteArray()> more;
    // In order of arrival, redirect hops included, so a stream reached through "/moved" leaves two
    // entries.
    QList<ParsedHttpRequest> requests;

    // The system picks a free port, so this must have succeeded before url() is asked for an
    // address.
    bool listen()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them all.
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
        return server_.listen(QHostAddress::LocalHost);
    }
    // Path and token go into one arg() call, so a percent sign in the path cannot be taken for the
    // token's placeholder.
    QUrl url(const QString &path = QStringLiteral("/stream")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2?session=%3").arg(server_.serverPort()).arg(path, kToken));
    }
    // Counts as the station sees it: a close by the reader shows up here after the event loop has
    // delivered it. Cases therefore poll this value when they expect it to change. Sockets already
    // deleted read as null and count as nothing.
    int openConnections() const
    {
        int open = 0;
        for (const QPointer<QTcpSocket> &s : sockets_)
            open += s && s->state() == QAbstractSocket::ConnectedState;
        return open;
    }
    // Drops every connection with a TCP reset instead of an orderly close.
    void reset()
    {
        for (const QPointer<QTcpSocket> &s : std::as_const(sockets_)) {
            if (!s)
                continue;
            // Lingering switched on with a time of zero makes the close send a reset and throw
            // away unsent data. It has to be set before abort(), which gives up the descriptor.
            const linger hard{1, 0};
            ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            s->abort();
        }
    }

private:
    void serve(QTcpSocket *socket)
    {
        sockets_.append(socket);
        // Deletion is put off to the event loop because the signal can come from inside a call on
        // this very socket, such as abort() in reset().
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request may arrive in several reads. The buffer is shared with the slot, so the bytes
        // gathered so far survive from one call to the next.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const auto request = takeHttpRequest(*buffer);
            if (!request)
                return;
            requests.append(*request);
            // The target still carries the session query, so the paths are matched by their start.
            if (request->target.startsWith("/moved") || request->target.startsWith("/loop")) {
                // "/loop" sends the reader back to the full target, query included, so the token
                // stays in the URL on each hop. "/moved" leads to "/stream" without the query.
                const QByteArray to = request->target.startsWith("/loop") ? request->target : "/stream";
                socket->write("HTTP/1.0 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            // After a head that ends in a line break this adds the blank line that closes it.
            // After a head without one it merely ends the last field, which is how the head cases
            // keep a head unfinished.
            socket->write(head + "\r\n" + body);
            if (!keepOpen) {
                socket->disconnectFromHost(); // after what is written has gone out
                return;
            }
            if (more) {
                // The timer is a child of the socket and goes with it, so no tick can write to a
                // deleted connection.
                auto *timer = new QTimer(socket);
                connect(timer, &QTimer::timeout, socket, [this, socket] { socket->write(more()); });
                timer->start(30);
            }
        });
    }

    QTcpServer server_;
    // Entries are not taken out when a connection ends. The guarded pointers turn null as the
    // sockets delete themselves, which is why the loops over this list check each one.
    QList<QPointer<QTcpSocket>> sockets_;
};

// A reader with spies on both of its signals.
struct Listening
{
    // Declared before the spies because they attach to it: members are built in this order and
    // destroyed in reverse, so the spies go first.
    IcyMetadataReader reader;
    QSignalSpy titles{&reader, &IcyMetadataReader::titleChanged};
    QSignalSpy finished{&reader, &IcyMetadataReader::finished};

    QStringList titleList() const
    {
        QStringList out;
        for (const QList<QVariant> &args : titles)
            out.append(args.at(0).toString());
        return out;
    }
};

QStringList readerLines(const LogCapture &logs) { return logs.linesStartingWith(kLogPrefix); }

} // namespace

// Cases share one Icecast, and those with crafted bytes build a FakeStation of their own. Each
// starts a stream, runs the event loop until `finished` or enough titles have come, then compares
// the spies and the captured log. The contract they pin down: an orderly end gives `finished` and
// no log line, a failure gives `finished` and one line, and close() gives neither.
class TestIcyReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The server has to run before mounts can be fed. If a check fails in this method, Qt Test
        // skips the cases, so they need not check the mounts again.
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(u"/live"_qs), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(IcecastFixture::Latin1Mount.toString()), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startOggMount(u"/live.ogg"_qs, u"Ogg Title"_qs), qPrintable(icecast_.lastError()));
    }

    void icecastTitlesFollowTheStation()
    {
        LogCapture logs;
        // Set before the reader connects, so that the first title it can report is known.
        QVERIFY2(icecast_.setTitle(u"/live"_qs, u"First Artist - First Song"_qs), qPrintable(icecast_.lastError()));
        Listening l;
        l.reader.titleStream(icecast_.mountUrl(u"/live"_qs));
        // The first title must have arrived before the station changes it; otherwise the reader
        // might see just the second one.
        QTRY_COMPARE_WITH_TIMEOUT(l.titles.count(), 1, kWaitMs);
        QVERIFY2(icecast_.setTitle(u"/live"_qs, u"Second Artist - Déjà Vu"_qs), qPrintable(icecast_.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(l.titles.count(), 2, kWaitMs);
        QCOMPARE(l.titleList(), QStringList({u"First Artist - First Song"_qs, u"Second Artist - Déjà Vu"_qs}));
        QCOMPARE(l.finished.count(), 0);
        QVERIFY(readerLines(logs).isEmpty());
    }

    void icecastLatin1TitlesReadAsWindows1252()
    {
        const QString mount = IcecastFixture::Latin1Mount.toString();
        QVERIFY2(icecast_.setTitle(mount, u"Café Tacvba - Déjà Vu"_qs), qPrintable(icecast_.lastError()));
        Listening l;
        l.reader.titleStream(icecast_.mountUrl(mount));
        QTRY_COMPARE_WITH_TIMEOUT(l.titles.count(), 1, kWaitMs);
        // In Latin-1 "é" is the single byte E9, and E9 followed by a space is not valid UTF-8. The
        // text comes out whole only if the reader decodes such a title as a single-byte charset.
        QCOMPARE(l.titleList().first(), u"Café Tacvba - Déjà Vu"_qs);
    }

    void icecastOggMountEndsAtOnce()
    {
        LogCapture logs;
        Listening l;
        l.reader.titleStream(icecast_.mountUrl(u"/live.ogg"_qs));
        // The mount goes on playing, so this end is the reader's own decision, taken because the
        // head names no metadata interval.
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QCOMPARE(l.titles.count(), 0);
        QCOMPARE(readerLines(logs), QStringList(u"IcyMetadataReader: server does not support ICY metadata"_qs));
    }

    void icecastMountStopEndsTheStream()
    {
        LogCapture logs;
        // A mount of its own, because stopping "/live" would take it away from other cases.
        const QString mount = u"/ending"_qs;
        QVERIFY2(icecast_.startMp3Mount(mount), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.setTitle(mount, u"Last Song"_qs), qPrintable(icecast_.lastError()));
        Listening l;
        l.reader.titleStream(icecast_.mountUrl(mount));
        QTRY_COMPARE_WITH_TIMEOUT(l.titles.count(), 1, kWaitMs);
        QVERIFY2(icecast_.stopMount(mount), qPrintable(icecast_.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QVERIFY(readerLines(logs).isEmpty());
    }

    // In each row the station closes after the body, so `finished` is due once for good and bad
    // streams alike. What tells the rows apart is the titles and the log line.
    void craftedStreams_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("logLine"); // the one line logged, or its start when it ends in "*"; empty: none

        // 28 bytes, padded to 32, so its block is 33 bytes long with a length byte of 2.
        const QByteArray song = "StreamTitle='Artist - Song';";
        // The bytes after a zero length byte are audio even when they look like a length and a block.
        QTest::newRow("zero length byte, then audio")
            << okHead("8") << audio(8) + '\0' + QByteArray("\x02StreamT", 8) + block(song) << QStringList(u"Artist - Song"_qs)
            << QString();
        // The two fields make 41 bytes and, with the padding, 96: a length byte of 6. The zeros
        // must not end up in the title or hide it.
        QTest::newRow("block with zero padding")
            << okHead("8") << audio(8) + block(song + "StreamUrl='';", 48) + audio(8)
            << QStringList(u"Artist - Song"_qs) << QString();
        // The empty title does not make the reader forget the last one: "A - 1" after it still
        // counts as a repeat, so five blocks give two titles.
        QTest::newRow("empty and repeated titles give nothing")
            << okHead("4")
            << audio(4) + block("StreamTitle='A - 1';") + audio(4) + block("StreamTitle='A - 1';") + audio(4) +
                   block("StreamTitle='';") + audio(4) + block("StreamTitle='A - 1';") + audio(4) +
                   block("StreamTitle='B - 2';")
            << QStringList({u"A - 1"_qs, u"B - 2"_qs}) << QString();
        // The quote in "It's" is followed by an "s" and does not end the title. Searching for the
        // last quote and semicolon instead would swallow the StreamUrl field.
        QTest::newRow("title ends at the first quote and semicolon")
            << okHead("8") << audio(8) + block("StreamTitle='It's Over';StreamUrl='http://x/';")
            << QStringList(u"It's Over"_qs) << QString();
        // The length byte promises 32 bytes and 11 follow, so the block is dropped. The head gave
        // no body length, so the close counts as an ordinary end and nothing is logged.
        QTest::newRow("body cut in mid-block")
            << okHead("8") << audio(8) + block(song) + audio(8) + block("StreamTitle='Never - Complete';").left(12)
            << QStringList(u"Artist - Song"_qs) << QString();
        // The body is 8 + 33 + 3 = 44 bytes where 4000 were announced, so here the close is an
        // error. The title completed before it is still reported.
        QTest::newRow("body shorter than its length")
            << okHead("8") + "Content-Length: 4000\r\n" << audio(8) + block(song) + audio(3)
            << QStringList(u"Artist - Song"_qs) << u"IcyMetadataReader: stream error: *"_qs;
        // Nothing but audio ever arrives; the reader must drop it rather than hold it.
        QTest::newRow("huge metaint")
            << okHead("4611686018427387904") << QByteArray(4 << 20, '\x7f') + block(song) << QStringList() << QString();
        QTest::newRow("metaint beyond 64 bits")
            << okHead("99999999999999999999") << audio(8) << QStringList()
            << u"IcyMetadataReader: connect error: invalid icy-metaint header"_qs;
        QTest::newRow("metaint zero") << okHead("0") << audio(8) << QStringList()
                                      << u"IcyMetadataReader: connect error: invalid icy-metaint header"_qs;
        QTest::newRow("metaint negative") << okHead("-16") << audio(8) << QStringList()
                                          << u"IcyMetadataReader: connect error: invalid icy-metaint header"_qs;
        // Parsing just the leading digits would accept this as 8; the whole value has to be a
        // number.
        QTest::newRow("metaint not a number") << okHead("8k") << audio(8) << QStringList()
                                              << u"IcyMetadataReader: connect error: invalid icy-metaint header"_qs;
        QTest::newRow("no metaint") << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n") << audio(64)
                                    << QStringList() << u"IcyMetadataReader: server does not support ICY metadata"_qs;
        // The status decides first: the interval is valid and a complete title follows, yet no
        // title is reported.
        QTest::newRow("error status") << QByteArray("HTTP/1.0 404 Not Found\r\nicy-metaint: 8\r\n") << audio(8) + block(song)
                                      << QStringList() << u"IcyMetadataReader: connect error: HTTP 404"_qs;

        // Heads as old SHOUTcast servers send them, and other heads that are not Qt's.
        const QByteArray two = audio(8) + block(song) + audio(8) + block("StreamTitle='Next - One';");
        QTest::newRow("ICY status line") << icyHead("8") << two << QStringList({u"Artist - Song"_qs, u"Next - One"_qs})
                                         << QString();
        // The station's CR LF supplies the blank line, so one head mixes both kinds of line
        // ending.
        QTest::newRow("ICY status line, lone line feeds")
            << QByteArray("ICY 200 OK\nicy-name:Old Station\nicy-metaint:8\n") << two
            << QStringList({u"Artist - Song"_qs, u"Next - One"_qs}) << QString();
        QTest::newRow("ICY error status") << QByteArray("ICY 404 Resource Not Found\r\nicy-metaint:8\r\n") << two
                                          << QStringList() << u"IcyMetadataReader: connect error: HTTP 404"_qs;
        QTest::newRow("ICY without metaint") << QByteArray("ICY 200 OK\r\nicy-name:Old Station\r\n") << audio(64)
                                             << QStringList()
                                             << u"IcyMetadataReader: server does not support ICY metadata"_qs;
        QTest::newRow("ICY, metaint not a number") << icyHead("8 bytes") << two << QStringList()
                                                   << u"IcyMetadataReader: connect error: invalid icy-metaint header"_qs;
        // The interim head has its own blank line. The reader must go on to the next head and take
        // status and interval from there, not treat what follows as the body.
        QTest::newRow("interim head first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nicy-metaint: 8\r\n") << two
            << QStringList({u"Artist - Song"_qs, u"Next - One"_qs}) << QString();
        QTest::newRow("not a status line") << QByteArray("<html><body>Stream</body></html>\r\n") << audio(8)
                                           << QStringList()
                                           << u"IcyMetadataReader: connect error: invalid response head"_qs;
        QTest::newRow("HTTP/2 status line") << QByteArray("HTTP/2 200\r\nicy-metaint: 8\r\n") << two << QStringList()
                                            << u"IcyMetadataReader: connect error: invalid response head"_qs;
        QTest::newRow("head over the size limit") << icyHead("8") + filler(40 * 1024, 1024) << two << QStringList()
                                                  << u"IcyMetadataReader: connect error: response head too long"_qs;
        // One field of 1 MiB: the limit has to count the bytes of an unfinished line too, not just
        // completed fields.
        QTest::newRow("one endless field") << icyHead("8") + "X-Filler: " + QByteArray(1 << 20, 'f') + "\r\n" << two
                                           << QStringList()
                                           << u"IcyMetadataReader: connect error: response head too long"_qs;
        // 120 fields of 16 bytes are 1920 bytes, far below what the next row gets through with, so
        // it is the number of fields that is refused here, with the same message.
        QTest::newRow("too many fields") << icyHead("8") + filler(120 * 16, 16) << two << QStringList()
                                         << u"IcyMetadataReader: connect error: response head too long"_qs;
        // Together with the 40 KiB row this brackets the size limit: 30 KiB of filler passes, 40
        // KiB does not. Its 30 long lines keep it below the limit on fields.
        QTest::newRow("head just under the size limit") << icyHead("8") + filler(30 * 1024, 1024) << two
                                                        << QStringList({u"Artist - Song"_qs, u"Next - One"_qs})
                                                        << QString();

        // Bodies in chunked transfer coding and with a length, which Qt decoded for us before.
        const QByteArray http11 = "HTTP/1.1 200 OK\r\nicy-metaint: 8\r\nTransfer-Encoding: chunked\r\n";
        // Chunks of 7 bytes cut across the 8 audio bytes and the 33-byte blocks, so framing must
        // run on the decoded bytes. What follows the last chunk belongs to neither the body nor a
        // new head.
        QTest::newRow("chunked body") << http11 << chunked(two, 7) + "HTTP/1.1 400 ignored"
                                      << QStringList({u"Artist - Song"_qs, u"Next - One"_qs}) << QString();
        // The coded body is 147 bytes; 127 remain, which is ten full chunks and 4 bytes of the
        // eleventh, or 74 decoded bytes. The first block ends at 41, the second would end at 82.
        QTest::newRow("chunked body cut short")
            << http11 << chunked(two, 7).chopped(20) << QStringList(u"Artist - Song"_qs)
            << u"IcyMetadataReader: stream error: *"_qs;
        // The first size has no line break before it within the body and stays valid. Seven audio
        // bytes are decoded, then "zz" fails, before the first block is reached.
        QTest::newRow("chunk size not a number")
            << http11 << chunked(two, 7).replace("\r\n7\r\n", "\r\nzz\r\n") << QStringList()
            << u"IcyMetadataReader: stream error: invalid chunked body"_qs;
        // The extra bytes are correctly framed, so a reader that ran past the announced length
        // would report a third title.
        QTest::newRow("body with its length, then more bytes")
            << okHead("8") + "Content-Length: " + QByteArray::number(two.size()) + "\r\n"
            << two + audio(8) + block("StreamTitle='Beyond - Length';")
            << QStringList({u"Artist - Song"_qs, u"Next - One"_qs}) << QString();
    }
    void craftedStreams()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, titles);
        QFETCH(QString, logLine);
        FakeStation station;
        station.head = head;
        station.body = body;
        QVERIFY(station.listen());
        LogCapture logs;
        Listening l;

        l.reader.titleStream(station.url());
        // Waiting for the end first makes the title list final, so a surplus title shows up as
        // well as a missing one.
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QCOMPARE(l.titleList(), titles);

        // One request in each row, the refused heads included: the reader does not ask again after
        // a failure.
        QCOMPARE(station.requests.size(), 1);
        const auto &headers = station.requests.first().headers;
        // Field names are compared without regard to case, as HTTP defines them. Servers send
        // titles in the stream to clients that ask with this field.
        QVERIFY(std::any_of(headers.begin(), headers.end(), [](const auto &h) {
            return h.first.compare("Icy-MetaData", Qt::CaseInsensitive) == 0 && h.second == "1";
        }));
        const QStringList lines = readerLines(logs);
        if (logLine.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            // The part after the star is the network layer's own wording, which may vary, so just
            // the start is compared.
            if (logLine.endsWith(u'*'))
                QVERIFY2(lines.first().startsWith(logLine.chopped(1)), qPrintable(lines.first()));
            else
                QCOMPARE(lines.first(), logLine);
        }
        // Checks the lines of all sources, not just the reader's, since a warning from Qt could
        // repeat the URL as well.
        for (const QString &line : logs.lines())
            QVERIFY2(!line.contains(kToken), qPrintable(line));
    }

    void redirects()
    {
        FakeStation station;
        station.head = okHead("8");
        station.body = audio(8) + block("StreamTitle='Artist - Song';");
        QVERIFY(station.listen());
        LogCapture logs;
        Listening l;
        l.reader.titleStream(station.url(u"/moved"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QCOMPARE(l.titleList(), QStringList(u"Artist - Song"_qs));
        QCOMPARE(station.requests.size(), 2);
        QVERIFY(readerLines(logs).isEmpty());

        // The station would redirect for as long as it is asked, so the end must come from the
        // reader giving up. The same reader is used again, hence a count of 2.
        l.reader.titleStream(station.url(u"/loop"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 2, kWaitMs);
        const QStringList lines = readerLines(logs);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(u"IcyMetadataReader: connect error: "_qs), qPrintable(lines.first()));
        QVERIFY2(!lines.first().contains(kToken), qPrintable(lines.first()));
    }

    // A running station, reached directly or through a redirect, whatever its status line says.
    void statusLines_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QString>("path");
        QTest::newRow("ICY") << QByteArray("ICY 200 OK") << u"/stream"_qs;
        QTest::newRow("ICY after a redirect") << QByteArray("ICY 200 OK") << u"/moved"_qs;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK") << u"/stream"_qs;
        QTest::newRow("HTTP/1.1") << QByteArray("HTTP/1.1 200 OK") << u"/stream"_qs;
    }
    void statusLines()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QString, path);
        int next = 0;
        FakeStation station;
        station.head = statusLine + "\r\nicy-name:Station\r\nicy-metaint:16\r\n";
        station.body = audio(16) + block("StreamTitle='Song 0';");
        station.keepOpen = true;
        // Each piece is a full interval of audio and one block, so the framing holds however many
        // are sent. The body carries "Song 0", and the counter goes on from 1.
        station.more = [&next] { return audio(16) + block("StreamTitle='Song " + QByteArray::number(++next) + "';"); };
        QVERIFY(station.listen());
        LogCapture logs;
        Listening l;

        l.reader.titleStream(station.url(path));
        // The station keeps writing, so the count may pass 3 between two polls; an exact
        // comparison could miss it.
        QTRY_VERIFY_WITH_TIMEOUT(l.titles.count() >= 3, kWaitMs);
        const QStringList titles = l.titleList();
        // Title i must be "Song i", which rules out a lost, doubled or reordered title in one
        // check.
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(titles.at(i), u"Song %1"_qs.arg(i));
        QCOMPARE(l.finished.count(), 0);
        QVERIFY(readerLines(logs).isEmpty());
        QCOMPARE(station.requests.size(), path == u"/moved" ? 2 : 1);
        QCOMPARE(station.openConnections(), 1);
    }

    // A head that keeps coming, a field or a line at a time, fails once it passes the limit, and the
    // connection goes.
    void endlessHeadFails_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("more");
        // Dropping the last line break leaves the station's CR LF to end the final field, so no
        // blank line follows and the filler counts as more of the head. At 4 KiB every 30 ms it
        // passes 40 KiB in about 300 ms.
        QTest::newRow("fields without end") << icyHead("8").chopped(2) << filler(4096, 1024);
        // No line ever completes after the status line, so the limit must be checked on buffered
        // bytes, without waiting for a line end.
        QTest::newRow("a line without end") << QByteArray("ICY 200 OK") << QByteArray(4096, 'n');
    }
    void endlessHeadFails()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, more);
        FakeStation station;
        station.head = head; // the station's CR LF ends its last line, and what follows never ends
        station.body = more;
        station.keepOpen = true;
        station.more = [more] { return more; };
        QVERIFY(station.listen());
        LogCapture logs;
        Listening l;

        l.reader.titleStream(station.url());
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QCOMPARE(readerLines(logs), QStringList(u"IcyMetadataReader: connect error: response head too long"_qs));
        QCOMPARE(l.titles.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, kWaitMs);
    }

    // The connection and the head have a time limit; the body, a station that runs for hours, only an
    // idle one: as long as bytes come, it runs; once they stop, the stream ends.
    void headTimeLimit()
    {
        FakeStation station;
        station.head = "ICY 200 OK\r\nicy-metaint:8"; // never followed by the blank line
        station.keepOpen = true;
        QVERIFY(station.listen());
        // Time moves for the reader when advance() is called, so its limits can be tested to the
        // millisecond without waiting for them.
        auto clock = std::make_shared<ManualClock>();
        LogCapture logs;
        IcyMetadataReader reader(clock);
        QSignalSpy finished(&reader, &IcyMetadataReader::finished);
        QSignalSpy titles(&reader, &IcyMetadataReader::titleChanged);

        reader.titleStream(station.url());
        // Advancing before the request is out would test the time limit on connecting, not on a
        // head that stays unfinished.
        QTRY_COMPARE_WITH_TIMEOUT(station.requests.size(), 1, kWaitMs);
        QTest::qWait(100); // for the head to arrive
        clock->advance(IcyMetadataReader::headTimeLimit - std::chrono::milliseconds(1));
        QCOMPARE(finished.count(), 0);
        // The step before stopped one millisecond short. The result is compared straight after
        // this one, so the limit must take effect within advance() itself.
        clock->advance(std::chrono::milliseconds(1));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(readerLines(logs), QStringList(u"IcyMetadataReader: connect error: no response head in time"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, kWaitMs);

        int next = 0;
        station.head = icyHead("8");
        station.body = audio(8) + block("StreamTitle='Song 0';");
        station.more = [&next] { return audio(8) + block("StreamTitle='Song " + QByteArray::number(++next) + "';"); };
        reader.titleStream(station.url());
        QTRY_VERIFY_WITH_TIMEOUT(titles.count() >= 1, kWaitMs);
        // With the 20 s limit named in the log line below, ten rounds add up to 190 s. The stream
        // survives that only if arriving bytes restart the idle limit. Each round waits for a new
        // title before it moves the clock, so the limit has just been restarted.
        for (int i = 0; i < 10; ++i) {
            const qsizetype seen = titles.count();
            QTRY_VERIFY_WITH_TIMEOUT(titles.count() > seen, kWaitMs); // a byte has come
            clock->advance(IcyMetadataReader::bodyIdleLimit - std::chrono::seconds(1));
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(readerLines(logs).size(), 1);

        // The station goes quiet after its head and a title: the stream ends, the connection goes.
        reader.close();
        // Writing an empty array sends nothing: the connection stays up and goes quiet after the
        // body.
        station.more = [] { return QByteArray(); };
        const qsizetype before = titles.count();
        reader.titleStream(station.url());
        QTRY_VERIFY_WITH_TIMEOUT(titles.count() > before, kWaitMs);
        // Lets the rest of the answer arrive, so that no late byte restarts the idle limit once
        // the clock has been moved.
        QTest::qWait(100);
        clock->advance(IcyMetadataReader::bodyIdleLimit - std::chrono::milliseconds(1));
        // Still the one from the first stream: the close() in between did not emit `finished`.
        QCOMPARE(finished.count(), 1);
        clock->advance(std::chrono::milliseconds(1));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(readerLines(logs).last(), u"IcyMetadataReader: stream error: no data for 20 s"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, kWaitMs);
    }

    // Over https the certificate is checked as Qt checks it, and the head is read as over http.
    void https()
    {
        const QString tlsDir = qEnvironmentVariable("WAVORLY_TEST_TLS_DIR");
        QVERIFY2(!tlsDir.isEmpty(), "WAVORLY_TEST_TLS_DIR names the test CA's folder");
        TlsFileServer server(tlsDir);
        QVERIFY(server.start());
        const QByteArray target = "/stream?session=" + kToken.toLatin1();
        // No metadata interval is sent, so once the connection is accepted the expected outcome is
        // the "does not support" line. That line shows the head was read.
        server.serve(target, {200, audio(64)});
        const QUrl url(server.url(target));
        LogCapture logs;
        {
            Listening untrusted;
            untrusted.reader.titleStream(url);
            QTRY_COMPARE_WITH_TIMEOUT(untrusted.finished.count(), 1, kWaitMs);
            const QStringList lines = readerLines(logs);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(u"IcyMetadataReader: connect error: "_qs), qPrintable(lines.first()));
            QVERIFY2(!lines.first().contains(kToken), qPrintable(lines.first()));
            // The handshake fails before a request is written, so the token in the URL does not
            // leave the reader.
            QCOMPARE(server.requestsTo(target), 0);
        }
        logs.clear();
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        // The default configuration belongs to the whole process. The guard puts it back even when
        // a failed check returns early, so other cases do not run with the test CA.
        const auto restore = qScopeGuard([before] { QSslConfiguration::setDefaultConfiguration(before); });
        QSslConfiguration trusting = before;
        trusting.setCaCertificates(TlsFileServer::caCertificates(tlsDir));
        QSslConfiguration::setDefaultConfiguration(trusting);
        Listening l;
        l.reader.titleStream(url);
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QCOMPARE(readerLines(logs), QStringList(u"IcyMetadataReader: server does not support ICY metadata"_qs));
        QCOMPARE(server.requestsTo(target), 1);
    }

    void connectionResetAfterATitle_data()
    {
        QTest::addColumn<QByteArray>("extraHead");
        QTest::addColumn<QString>("logStart"); // empty: no line
        // Qt reads a reset of an open-ended HTTP/1.0 body as its end, as a server would close it.
        QTest::newRow("open-ended body") << QByteArray() << QString();
        // Just 41 body bytes are sent out of the 100000 announced, so the reset cuts the body
        // short and has to be logged.
        QTest::newRow("body with a length") << QByteArray("Content-Length: 100000\r\n")
                                            << u"IcyMetadataReader: stream error: "_qs;
    }
    void connectionResetAfterATitle()
    {
        QFETCH(QByteArray, extraHead);
        QFETCH(QString, logStart);
        FakeStation station;
        station.head = okHead("8") + extraHead;
        station.body = audio(8) + block("StreamTitle='Artist - Song';");
        station.keepOpen = true;
        QVERIFY(station.listen());
        LogCapture logs;
        Listening l;
        l.reader.titleStream(station.url());
        // A reset may discard data not yet read, so the title must have arrived before the
        // connection is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(l.titles.count(), 1, kWaitMs);

        station.reset();
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QCOMPARE(l.titles.count(), 1);
        const QStringList lines = readerLines(logs);
        QCOMPARE(lines.size(), logStart.isEmpty() ? 0 : 1);
        if (!logStart.isEmpty()) {
            QVERIFY2(lines.first().startsWith(logStart), qPrintable(lines.first()));
            QVERIFY(!lines.first().contains(kToken));
        }
    }

    void failuresBeforeAnyAnswer_data()
    {
        QTest::addColumn<QString>("url"); // "%1" becomes a port nobody listens on
        QTest::addColumn<QString>("logStart");
        QTest::newRow("refused") << u"http://127.0.0.1:%1/stream?session="_qs + kToken
                                 << u"IcyMetadataReader: connect error: "_qs;
        QTest::newRow("ftp") << u"ftp://127.0.0.1:%1/stream"_qs
                             << u"IcyMetadataReader: connect error: unsupported URL scheme \"ftp\""_qs;
        // This device gives bytes without end; opening it would yield a stream that does not
        // finish, so the scheme has to be refused first.
        QTest::newRow("file") << u"file:///dev/zero"_qs
                              << u"IcyMetadataReader: connect error: unsupported URL scheme \"file\""_qs;
        QTest::newRow("no URL") << QString() << u"IcyMetadataReader: connect error: unsupported URL scheme \"\""_qs;
    }
    void failuresBeforeAnyAnswer()
    {
        QFETCH(QString, url);
        QFETCH(QString, logStart);
        // Listening for a moment finds a port that was free; once closed, a connection to it is
        // refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        LogCapture logs;
        Listening l;
        // Rows without the placeholder skip arg(), which would print a Qt warning about the
        // missing marker.
        l.reader.titleStream(QUrl(url.contains(u"%1"_qs) ? url.arg(port) : url));
        QCOMPARE(l.finished.count(), 0); // never from inside the call
        QTRY_COMPARE_WITH_TIMEOUT(l.finished.count(), 1, kWaitMs);
        QCOMPARE(l.titles.count(), 0);
        const QStringList lines = readerLines(logs);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(logStart), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(kToken));
    }

    void closeEndsEverythingQuietly()
    {
        int next = 0;
        FakeStation station;
        station.head = okHead("8");
        station.body = audio(8) + block("StreamTitle='Song 0';");
        station.keepOpen = true;
        station.more = [&next] { return audio(8) + block("StreamTitle='Song " + QByteArray::number(++next) + "';"); };
        QVERIFY(station.listen());
        Listening l;

        l.reader.titleStream(station.url());
        QTRY_VERIFY_WITH_TIMEOUT(l.titles.count() >= 2, kWaitMs);
        l.reader.close();
        const qsizetype seen = l.titles.count();
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, kWaitMs);
        // About five ticks of the station's timer, time enough for a late title or a late
        // `finished` to show up.
        QTest::qWait(150);
        QCOMPARE(l.titles.count(), seen);
        QCOMPARE(l.finished.count(), 0);
        // Closing a reader that has no stream is allowed and has no effect on the next one.
        l.reader.close();

        // A new stream replaces the old one, whose connection goes.
        l.reader.titleStream(station.url());
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, kWaitMs);
        // The connection is up; its request may still be on its way.
        QTRY_COMPARE_WITH_TIMEOUT(station.requests.size(), 2, kWaitMs);
        // The station treats "/other" like "/stream"; the different path just marks a second
        // stream.
        l.reader.titleStream(station.url(u"/other"_qs));
        // The new request must be in before connections are counted, or the one still open could
        // be the old one.
        QTRY_COMPARE_WITH_TIMEOUT(station.requests.size(), 3, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, kWaitMs);
        QCOMPARE(l.finished.count(), 0);

        // So does destroying the reader.
        auto *gone = new IcyMetadataReader;
        gone->titleStream(station.url());
        // Two, because the first reader keeps its own stream running; deleting the second must
        // leave that one alone.
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 2, kWaitMs);
        delete gone;
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, kWaitMs);
    }

    void closeFromATitleSlot()
    {
        FakeStation station;
        station.head = okHead("4");
        // Both titles reach the reader in one read; the second must not follow a close.
        station.body = audio(4) + block("StreamTitle='One';") + audio(4) + block("StreamTitle='Two';");
        QVERIFY(station.listen());
        Listening l;
        // Connected after the spy, and slots run in the order they were connected, so the spy has
        // recorded "One" before the stream is closed. The reader has to cope with being closed
        // from inside its own signal.
        QObject::connect(&l.reader, &IcyMetadataReader::titleChanged, &l.reader, [&l] { l.reader.close(); });

        l.reader.titleStream(station.url());
        QTRY_COMPARE_WITH_TIMEOUT(l.titles.count(), 1, kWaitMs);
        QTest::qWait(150);
        QCOMPARE(l.titleList(), QStringList(u"One"_qs));
        // The station ends the connection after the body, but once closed the reader no longer
        // reports that end.
        QCOMPARE(l.finished.count(), 0);
    }

private:
    // Qt Test runs the cases on one object, so the server and its mounts last from initTestCase()
    // to the end, and titles set by one case remain for the next.
    IcecastFixture icecast_;
};

// Runs the cases under a QCoreApplication: the sockets and timers need its event loop, and no
// display is required.
QTEST_GUILESS_MAIN(TestIcyReader)
#include "tst_icy_reader.moc"
