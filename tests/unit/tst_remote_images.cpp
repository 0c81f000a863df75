// The loader of outside images against real HTTP on loopback: bodies that never end, trickle or stall,
// answers that are not images, addresses that are not http or https, the disk cache and its bound, and
// how many downloads run at once.
#include "providers/shell/RemoteImages.h"
#include "services/RemoteImageLoader.h"

#include "StandinServer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace wavorly;
using namespace wavorly::test;

namespace {

constexpr qint64 kChunk = 64 * 1024;
// What an endless answer sends at most before it stalls, so a client without a cap cannot take the
// machine down with it.
constexpr qint64 kEndlessSafety = qint64(64) * 1024 * 1024;

QByteArray png(QSize size, QColor colour, bool noisy = false)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (noisy) {
        QRandomGenerator random(quint32(size.width() * 31 + colour.red()));
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, random.generate() | 0xFF000000u);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What one streamed answer did, as its connection saw it.
struct Flow
{
    std::atomic<qint64> sent{0};
    std::atomic<bool> closed{false};
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
};

// A head, then `bytes` every `every` ms (while the socket keeps up) until `limit` has gone out, then
// silence; the client decides when it ends.
StandinResponse flowing(std::shared_ptr<Flow> flow, qint64 bytes, int every, qint64 limit)
{
    return StandinResponse::stream([flow, bytes, every, limit](StandinStream *stream) {
        flow->sent = 0;
        flow->closed = false;
        QObject::connect(stream, &QObject::destroyed, [flow] { flow->closed = true; });
        stream->begin(200, {{"Content-Type", "image/png"}});
        auto *timer = new QTimer(stream);
        QObject::connect(timer, &QTimer::timeout, stream, [stream, timer, flow, bytes, limit] {
            if (flow->sent < limit && stream->pendingBytes() < 4 * kChunk) {
                const qint64 n = std::min(bytes, limit - flow->sent);
                stream->write(QByteArray(int(n), 'x'));
                flow->sent += n;
            }
            if (flow->sent >= limit)
                timer->stop();
        });
        timer->start(every);
    });
}

class Waiter
{
public:
    void operator()(const RemoteImageResult &result)
    {
        std::lock_guard lock(mutex_);
        ++calls_;
        result_ = result;
    }
    std::optional<RemoteImageResult> result()
    {
        std::lock_guard lock(mutex_);
        return result_;
    }
    int calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::optional<RemoteImageResult> result_;
    int calls_ = 0;
};

// Loads and waits for the answer; none when it did not come within `timeout`.
std::optional<RemoteImageResult> loadNow(RemoteImageLoader &loader, const QString &url, QSize size = {},
                                         int timeout = 10'000)
{
    auto waiter = std::make_shared<Waiter>();
    auto request = loader.load(url, size, [waiter](const RemoteImageResult &r) { (*waiter)(r); });
    QElapsedTimer clock;
    clock.start();
    while (!waiter->result() && clock.elapsed() < timeout)
        QTest::qWait(10);
    return waiter->result();
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        total += f.size();
    return total;
}

} // namespace

class TestRemoteImages : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::shared_ptr<Flow> endlessFlow = std::make_shared<Flow>();
    std::shared_ptr<Flow> trickleFlow = std::make_shared<Flow>();
    // The cancel test's own: a trickle of an earlier test may still be open and write into trickleFlow.
    std::shared_ptr<Flow> cancelFlow = std::make_shared<Flow>();
    std::shared_ptr<Flow> slowFlow = std::make_shared<Flow>();
    QTemporaryDir scratch;

    QString url(const QString &path) const { return server.baseUrl() + path; }
    static RemoteImageLimits quick()
    {
        RemoteImageLimits limits;
        limits.wholeTime = std::chrono::milliseconds(1500);
        limits.idleTime = std::chrono::milliseconds(500);
        limits.maxPixels = 1000 * 1000;
        return limits;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(scratch.isValid());
        server.route("GET", "/png/*", [](const RecordedRequest &r) {
            // Each name its own picture: 64 by 32, noisy so that files have some size.
            const QColor colour = QColor::fromRgb(QRgb(qHash(r.path)) | 0xFF000000u);
            return StandinResponse::text(png(QSize(64, 32), colour, r.path.contains("noisy")), 200, "image/png");
        });
        server.route("GET", "/endless", [flow = endlessFlow](const RecordedRequest &) {
            return flowing(flow, kChunk, 1, kEndlessSafety);
        });
        server.route("GET", "/trickle", [flow = trickleFlow](const RecordedRequest &) {
            return flowing(flow, 1, 50, kEndlessSafety);
        });
        server.route("GET", "/cancelled", [flow = cancelFlow](const RecordedRequest &) {
            return flowing(flow, 1, 50, kEndlessSafety);
        });
        server.route("GET", "/stall", [](const RecordedRequest &) {
            return flowing(std::make_shared<Flow>(), 100, 1, 100);
        });
        server.route("GET", "/big", [](const RecordedRequest &) {
            return StandinResponse::text(QByteArray(3 * 1024 * 1024, 'x'), 200, "image/png");
        });
        server.route("GET", "/text", [](const RecordedRequest &) {
            return StandinResponse::text("<html><body>no picture here</body></html>", 200, "image/png");
        });
        server.route("GET", "/missing", [](const RecordedRequest &) { return StandinResponse::empty(404); });
        // Encoded once here: encoding it per request can take longer than the idle limit on a busy machine.
        server.route("GET", "/huge", [huge = png(QSize(1200, 1200), Qt::white)](const RecordedRequest &) {
            return StandinResponse::text(huge, 200, "image/png");
        });
        server.route("GET", "/to-file", [](const RecordedRequest &) {
            StandinResponse r = StandinResponse::empty(302);
            r.headers = {{"Location", "file:///etc/hostname"}};
            return r;
        });
        server.route("GET", "/slow/*", [flow = slowFlow](const RecordedRequest &) {
            return StandinResponse::stream([flow](StandinStream *stream) {
                const int now = ++flow->open;
                int most = flow->mostOpen;
                while (now > most && !flow->mostOpen.compare_exchange_weak(most, now)) {
                }
                QTimer::singleShot(300, stream, [stream, flow] {
                    --flow->open;
                    stream->respond(StandinResponse::text(png(QSize(8, 8), Qt::green), 200, "image/png"));
                });
            });
        });
    }
    void init() { server.clearRequests(); }

    // Every way an answer can fail ends in no image, within the time limit, with nothing cached, and the
    // address is not fetched again at once.
    void aFailedLoadGivesNoImage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("wholeMs"); // the whole answer's limit
        // The endless body must meet the cap, not the clock, however slow a loaded machine streams it.
        QTest::newRow("endless body") << u"/endless"_qs << u"larger than"_qs << 30'000;
        QTest::newRow("whole body over the cap") << u"/big"_qs << u"larger than"_qs << 1500;
        QTest::newRow("trickle") << u"/trickle"_qs << u"no image after"_qs << 1500;
        QTest::newRow("stalled body") << u"/stall"_qs << u"no data for"_qs << 1500;
        QTest::newRow("not an image") << u"/text"_qs << u"not an image"_qs << 1500;
        QTest::newRow("server error") << u"/missing"_qs << u"HTTP 404"_qs << 1500;
        QTest::newRow("too many pixels") << u"/huge"_qs << u"too large"_qs << 1500;
        QTest::newRow("redirected to a file") << u"/to-file"_qs << QString() << 1500; // Qt's words or ours
    }
    void aFailedLoadGivesNoImage()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        QFETCH(int, wholeMs);
        const QString folder = scratch.filePath(u"failures"_qs);
        RemoteImageLimits limits = quick();
        limits.wholeTime = std::chrono::milliseconds(wholeMs);
        RemoteImageLoader loader(folder, limits);
        QElapsedTimer took;
        took.start();
        const auto result = loadNow(loader, url(path), QSize(40, 40), wholeMs + 5000);
        QVERIFY(result);
        QVERIFY(result->image.isNull());
        QVERIFY2(result->error.contains(why), qPrintable(result->error));
        QVERIFY(took.elapsed() < wholeMs + 3500);
        QCOMPARE(folderBytes(folder), 0);

        const auto again = loadNow(loader, url(path), QSize(40, 40));
        QVERIFY(again && again->image.isNull());
        QCOMPARE(server.requestsTo(path.toUtf8()).size(), 1);
    }

    // The endless answer: the client lets go near the cap, long before the stream would stop by itself.
    void anEndlessBodyIsLetGoAtTheCap()
    {
        RemoteImageLoader loader(QString(), quick());
        const auto result = loadNow(loader, url(u"/endless"_qs));
        QVERIFY(result && result->image.isNull());
        QTRY_VERIFY(endlessFlow->closed);
        // The cap, plus what the loopback socket buffers hold.
        QVERIFY2(endlessFlow->sent < 16 * 1024 * 1024, qPrintable(QString::number(endlessFlow->sent)));
    }

    void addressesOtherThanHttpAreRefusedWithoutIo_data()
    {
        QTest::addColumn<QString>("address");
        const QString onDisk = scratch.filePath(u"real.png"_qs);
        QFile file(onDisk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(QSize(8, 8), Qt::red));
        file.close();
        const QString port = QString::number(server.port());
        QTest::newRow("file") << QUrl::fromLocalFile(onDisk).toString();
        QTest::newRow("data") << u"data:image/png;base64,"_qs + QString::fromLatin1(png(QSize(8, 8), Qt::red).toBase64());
        QTest::newRow("qrc") << u"qrc:/qt/qml/Wavorly/fonts/x.png"_qs;
        QTest::newRow("ftp") << u"ftp://127.0.0.1:"_qs + port + u"/png/a"_qs;
        QTest::newRow("relative") << u"png/a"_qs;
        QTest::newRow("no host") << u"http:///png/a"_qs;
        QTest::newRow("script") << u"javascript:alert(1)"_qs;
        QTest::newRow("empty") << QString();
        QTest::newRow("too long") << u"http://127.0.0.1:"_qs + port + u"/png/"_qs + QString(5000, u'a');
    }
    void addressesOtherThanHttpAreRefusedWithoutIo()
    {
        QFETCH(QString, address);
        QCOMPARE(RemoteImages::source(address), QString());
        RemoteImageLoader loader(scratch.filePath(u"refused"_qs), quick());
        const auto result = loadNow(loader, address, QSize(8, 8));
        QVERIFY(result && result->image.isNull());
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(!QFileInfo::exists(scratch.filePath(u"refused"_qs)));
    }

    void aGoodImageComesFromTheDiskCacheNextTime()
    {
        const QString folder = scratch.filePath(u"cache"_qs);
        const QString address = url(u"/png/good"_qs);
        QCOMPARE(RemoteImages::urlOf(RemoteImages::source(address).section(u'/', 3)), address);
        const QString file = QDir(folder).filePath(RemoteImageLoader::cacheKey(QUrl(address)));
        {
            RemoteImageLoader loader(folder, quick());
            const auto first = loadNow(loader, address, QSize(16, 16));
            QVERIFY(first);
            QVERIFY2(!first->image.isNull(), qPrintable(first->error));
            QVERIFY(!first->fromCache);
            QCOMPARE(first->image.size(), QSize(32, 16)); // 64 by 32 scaled to cover 16 by 16
            const auto second = loadNow(loader, address, QSize(16, 16));
            QVERIFY(second && second->fromCache && !second->image.isNull());
        }
        // For the user alone: no bits for the group or others.
        QCOMPARE(int(QFileInfo(folder).permissions()) & 0x00FF, 0);
        QCOMPARE(int(QFileInfo(file).permissions()) & 0x00FF, 0);
        // The next run: a new loader on the same folder, at another size, asks nobody.
        {
            RemoteImageLoader loader(folder, quick());
            const auto next = loadNow(loader, address, QSize(64, 64));
            QVERIFY(next && next->fromCache);
            QCOMPARE(next->image.size(), QSize(64, 32));
        }
        QCOMPARE(server.requestsTo("/png/good").size(), 1);

        // A copy older than the cache's age limit is fetched again.
        QFile aged(file);
        QVERIFY(aged.open(QIODevice::ReadWrite));
        QVERIFY(aged.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
        aged.close();
        RemoteImageLoader loader(folder, quick());
        const auto fresh = loadNow(loader, address, QSize(16, 16));
        QVERIFY(fresh && !fresh->fromCache && !fresh->image.isNull());
        QCOMPARE(server.requestsTo("/png/good").size(), 2);
    }

    void theDiskCacheKeepsWithinItsBound()
    {
        const QString folder = scratch.filePath(u"bounded"_qs);
        const qint64 one = png(QSize(64, 32), Qt::black, true).size();
        RemoteImageLimits limits = quick();
        limits.cacheBytes = one * 5 / 2; // room for two
        RemoteImageLoader loader(folder, limits);
        for (int i = 0; i < 4; ++i) {
            const auto result = loadNow(loader, url(u"/png/noisy-"_qs + QString::number(i)));
            QVERIFY(result && !result->image.isNull());
            QTest::qWait(20); // distinct file times
        }
        QVERIFY(folderBytes(folder) <= limits.cacheBytes);
        const auto cached = [&](int i) {
            return QFileInfo::exists(
                QDir(folder).filePath(RemoteImageLoader::cacheKey(QUrl(url(u"/png/noisy-"_qs + QString::number(i))))));
        };
        QVERIFY(cached(3));
        QVERIFY(!cached(0));
    }

    // A long list asks for many images at once: a few downloads run, the rest wait, and one download
    // serves every view of the same address.
    void aFewDownloadsAtOnceAndOnePerAddress()
    {
        RemoteImageLimits limits = quick();
        limits.maxDownloads = 2;
        RemoteImageLoader loader(QString(), limits);
        slowFlow->mostOpen = 0;
        QList<std::shared_ptr<Waiter>> waiters;
        QList<std::shared_ptr<RemoteImageLoader::Request>> requests;
        for (const QString &name : {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"a"_qs, u"a"_qs}) {
            auto waiter = std::make_shared<Waiter>();
            waiters << waiter;
            requests << loader.load(url(u"/slow/"_qs + name), QSize(8, 8),
                                    [waiter](const RemoteImageResult &r) { (*waiter)(r); });
        }
        for (const auto &waiter : std::as_const(waiters)) {
            QTRY_VERIFY_WITH_TIMEOUT(waiter->result().has_value(), 10'000);
            QVERIFY(!waiter->result()->image.isNull());
            QCOMPARE(waiter->calls(), 1);
        }
        QCOMPARE(slowFlow->mostOpen.load(), 2);
        QCOMPARE(server.requestsTo("/slow/a").size(), 1);
        QCOMPARE(server.requests().size(), 5);
    }

    // A view that goes away before its image came ends the download it alone waited for.
    void aCancelledLoadEndsItsDownload()
    {
        RemoteImageLoader loader{QString()}; // the real limits, far longer than the wait below
        auto waiter = std::make_shared<Waiter>();
        auto request = loader.load(url(u"/cancelled"_qs), QSize(8, 8), [waiter](const RemoteImageResult &r) { (*waiter)(r); });
        QVERIFY(server.waitForRequests(1));
        QTRY_VERIFY(cancelFlow->sent > 0);
        request->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(cancelFlow->closed, 2000);
        QTest::qWait(100);
        QCOMPARE(waiter->calls(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRemoteImages)
#include "tst_remote_images.moc"
