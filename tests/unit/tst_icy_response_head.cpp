// The framing the ICY title reader reads by itself: response heads (ICY and HTTP/1.x status lines, their
// limits, interim heads) and chunked bodies, whole and cut into pieces anywhere.
#include "services/IcyResponseHead.h"

#include <QtTest>

using namespace wavorly;

namespace {

using HeadStatus = IcyResponseHead::Status;
using BodyStatus = IcyChunkedBody::Status;

// Feeds `bytes` in pieces of `piece` bytes, as a socket may hand them over; returns how many it took.
qsizetype feedHead(IcyResponseHead &head, const QByteArray &bytes, qsizetype piece)
{
    qsizetype used = 0;
    for (qsizetype i = 0; i < bytes.size() && head.status() == HeadStatus::Reading; i += piece) {
        const qsizetype took = head.feed(QByteArrayView(bytes).sliced(i, std::min(piece, bytes.size() - i)));
        used += took;
        if (head.status() != HeadStatus::Reading)
            break;
        if (took != std::min(piece, bytes.size() - i))
            return -1; // a head still being read must take all it is given
    }
    return used;
}

QByteArray fields(int count, int lineBytes)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "X-" + QByteArray::number(i).rightJustified(4, '0') + ": " + QByteArray(lineBytes - 10, 'v') + "\r\n";
    return out;
}

} // namespace

class TestIcyResponseHead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status"); // IcyResponseHead::Status
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<QByteArray>("metaint"); // null: no such field

        const int complete = int(HeadStatus::Complete);
        const int invalid = int(HeadStatus::Invalid);
        const int tooLong = int(HeadStatus::TooLong);
        const int reading = int(HeadStatus::Reading);
        QTest::newRow("ICY") << QByteArray("ICY 200 OK\r\nicy-name:X\r\nicy-metaint:16000\r\n\r\n") << complete << 200
                             << QByteArray("ICY") << QByteArray("16000");
        QTest::newRow("ICY, no reason") << QByteArray("ICY 200\r\nicy-metaint: 8\r\n\r\n") << complete << 200
                                        << QByteArray("ICY") << QByteArray("8");
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nIcy-MetaInt: 8\r\n\r\n") << complete << 200
                                  << QByteArray("HTTP/1.0") << QByteArray("8");
        QTest::newRow("lone line feeds") << QByteArray("HTTP/1.1 404 Not Found\nicy-metaint:8\n\n") << complete << 404
                                         << QByteArray("HTTP/1.1") << QByteArray("8");
        QTest::newRow("repeated field joined as Qt joins it")
            << QByteArray("ICY 200 OK\r\nicy-metaint: 8\r\nICY-METAINT: 16\r\n\r\n") << complete << 200
            << QByteArray("ICY") << QByteArray("8, 16");
        QTest::newRow("empty field is there") << QByteArray("ICY 200 OK\r\nicy-metaint:\r\n\r\n") << complete << 200
                                              << QByteArray("ICY") << QByteArray("");
        QTest::newRow("folded field") << QByteArray("ICY 200 OK\r\nicy-metaint:\r\n  8\r\n\r\n") << complete << 200
                                      << QByteArray("ICY") << QByteArray("8");
        QTest::newRow("line without a colon passed over")
            << QByteArray("ICY 200 OK\r\n<BR>\r\nicy-metaint:8\r\n\r\n") << complete << 200 << QByteArray("ICY")
            << QByteArray("8");
        QTest::newRow("interim heads skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nicy-metaint: 1\r\n\r\n"
                          "HTTP/1.1 200 OK\r\nicy-metaint: 8\r\n\r\n")
            << complete << 200 << QByteArray("HTTP/1.1") << QByteArray("8");
        QTest::newRow("101 is final") << QByteArray("HTTP/1.1 101 Switching\r\n\r\n") << complete << 101
                                      << QByteArray("HTTP/1.1") << QByteArray();
        QTest::newRow("no end yet") << QByteArray("ICY 200 OK\r\nicy-metaint:8\r\n") << reading << 200
                                    << QByteArray("ICY") << QByteArray("8");
        QTest::newRow("HTTP/2") << QByteArray("HTTP/2 200\r\n\r\n") << invalid << 0 << QByteArray() << QByteArray();
        QTest::newRow("HTTP/1.x") << QByteArray("HTTP/1.x 200 OK\r\n\r\n") << invalid << 0 << QByteArray()
                                  << QByteArray();
        QTest::newRow("lower-case icy") << QByteArray("icy 200 OK\r\n\r\n") << invalid << 0 << QByteArray()
                                        << QByteArray();
        QTest::newRow("four-digit code") << QByteArray("ICY 2000 OK\r\n\r\n") << invalid << 0 << QByteArray()
                                         << QByteArray();
        QTest::newRow("no code") << QByteArray("ICY\r\n\r\n") << invalid << 0 << QByteArray() << QByteArray();
        QTest::newRow("empty first line") << QByteArray("\r\nICY 200 OK\r\n\r\n") << invalid << 0 << QByteArray()
                                          << QByteArray();
        QTest::newRow("fold before any field") << QByteArray("ICY 200 OK\r\n icy-metaint: 8\r\n\r\n") << invalid << 200
                                               << QByteArray("ICY") << QByteArray();
        QTest::newRow("as many fields as allowed")
            << "ICY 200 OK\r\n" + fields(IcyResponseHead::kMaxFields - 1, 32) + "icy-metaint: 8\r\n\r\n" << complete
            << 200 << QByteArray("ICY") << QByteArray("8");
        QTest::newRow("one field too many")
            << "ICY 200 OK\r\n" + fields(IcyResponseHead::kMaxFields, 32) + "icy-metaint: 8\r\n\r\n" << tooLong << 200
            << QByteArray("ICY") << QByteArray();
        QByteArray atLimit = "ICY 200 OK\r\nicy-metaint: 8\r\nX: ";
        atLimit += QByteArray(IcyResponseHead::kMaxBytes - atLimit.size() - 4, 'v') + "\r\n\r\n";
        QTest::newRow("exactly the size limit") << atLimit << complete << 200 << QByteArray("ICY") << QByteArray("8");
        QTest::newRow("one byte over the size limit") << atLimit.insert(atLimit.size() - 8, 'v') << tooLong << 200
                                                      << QByteArray("ICY") << QByteArray("8");
        QTest::newRow("interim heads count towards the limit")
            << QByteArray("HTTP/1.1 100 Continue\r\n" + fields(90, 32) + "\r\n").repeated(20) << tooLong << 100
            << QByteArray("HTTP/1.1") << QByteArray();
    }
    void heads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QByteArray, protocol);
        QFETCH(QByteArray, metaint);
        // Bytes after a complete head are the body's, whatever they look like.
        const QByteArray body = status == int(HeadStatus::Complete) ? "ICY 500 body\r\n\r\n" : "";
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), bytes.size() + body.size()}) {
            IcyResponseHead head;
            const qsizetype used = feedHead(head, bytes + body, piece);
            QCOMPARE(int(head.status()), status);
            QCOMPARE(head.statusCode(), code);
            QCOMPARE(head.protocol(), protocol);
            QCOMPARE(head.header("icy-metaint"), metaint);
            QCOMPARE(head.hasHeader("Icy-Metaint"), !metaint.isNull());
            if (status == int(HeadStatus::Complete))
                QCOMPARE(used, bytes.size()); // the body is left alone
            QVERIFY(used <= IcyResponseHead::kMaxBytes);
            // Once done, nothing more is taken.
            if (status != int(HeadStatus::Reading))
                QCOMPARE(head.feed("more"), 0);
        }
    }

    void chunkedBodies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status"); // IcyChunkedBody::Status
        QTest::addColumn<QByteArray>("data");

        const int done = int(BodyStatus::Done);
        const int invalid = int(BodyStatus::Invalid);
        const int reading = int(BodyStatus::Reading);
        QTest::newRow("chunks") << QByteArray("5\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\n\r\nnext response") << done
                                << QByteArray("hello world");
        QTest::newRow("hex sizes, extensions, trailers")
            << QByteArray("0A;name=value\r\n0123456789\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << done << QByteArray("0123456789abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("lone line feeds") << QByteArray("3\nabc\n0\n\n") << done << QByteArray("abc");
        QTest::newRow("cut in a chunk") << QByteArray("5\r\nhello\r\n5\r\nwor") << reading << QByteArray("hellowor");
        QTest::newRow("size not hex") << QByteArray("5\r\nhello\r\nzz\r\nworld\r\n") << invalid << QByteArray("hello");
        QTest::newRow("no size") << QByteArray("\r\nhello\r\n") << invalid << QByteArray();
        QTest::newRow("signed size") << QByteArray("+5\r\nhello\r\n0\r\n\r\n") << invalid << QByteArray();
        QTest::newRow("size beyond 64 bits") << QByteArray("10000000000000000\r\n") << invalid << QByteArray();
        QTest::newRow("largest size") << QByteArray("fffffffffffffff\r\nabc") << reading << QByteArray("abc");
        QTest::newRow("data longer than its size") << QByteArray("3\r\nabcd\r\n0\r\n\r\n") << invalid << QByteArray("abc");
        QTest::newRow("size line without end") << "5" + QByteArray(IcyChunkedBody::kMaxLineBytes, ' ') << invalid
                                               << QByteArray();
        QTest::newRow("trailers without end")
            << "1\r\na\r\n0\r\n" + QByteArray("X-Trailer: 1\r\n").repeated(IcyChunkedBody::kMaxTrailerBytes / 14 + 1)
            << invalid << QByteArray("a");
    }
    void chunkedBodies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QByteArray, data);
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), bytes.size()}) {
            IcyChunkedBody body;
            QByteArray out;
            for (qsizetype i = 0; i < bytes.size(); i += piece)
                body.feed(QByteArrayView(bytes).sliced(i, std::min(piece, bytes.size() - i)), out);
            QCOMPARE(int(body.status()), status);
            QCOMPARE(out, data);
        }
    }
};

QTEST_APPLESS_MAIN(TestIcyResponseHead)
#include "tst_icy_response_head.moc"
