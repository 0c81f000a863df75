// Station favicons and podcast artwork in a real QML scene over the real loader and real HTTP on
// loopback: an image that cannot be had shows the placeholder, a good one shows and comes from the disk
// cache the next time. On a real X server (Xvfb) it also saves both widgets in the light and dark theme.
#include "app/QmlTypes.h"
#include "providers/shell/RemoteImages.h"
#include "services/RemoteImageLoader.h"

#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinServer.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

QByteArray artwork(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0xFF, 0x8A, 0x65));
    gradient.setColorAt(1, QColor(0x5C, 0x6B, 0xC0));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(size.width() * 0.3, size.height() * 0.3, size.width() * 0.4, size.height() * 0.4));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Both widgets side by side on the theme's paper.
const QByteArray kPair = "import QtQuick\nimport Wavorly\nimport Wavorly.Core\n"
                         "Rectangle {\n"
                         "    id: top\n"
                         "    width: 300; height: 120\n"
                         "    color: Neu.colors.paper\n"
                         "    property string address\n"
                         "    property real side: 72\n"
                         "    Row {\n"
                         "        x: 16; y: 16; spacing: 16\n"
                         "        StationFavicon { url: top.address; size: top.side }\n"
                         "        PodcastArt { url: top.address; size: top.side }\n"
                         "    }\n"
                         "}\n";

// Every size in use, for a good image, a broken one and none.
const QByteArray kGallery = "import QtQuick\nimport QtQuick.Controls\nimport Wavorly\nimport Wavorly.Core\n"
                            "Rectangle {\n"
                            "    id: top\n"
                            "    width: 620; height: 380\n"
                            "    color: Neu.colors.paper\n"
                            "    property var rows: []\n"
                            "    readonly property bool settled: !Neu.animating\n"
                            "    function setDark(dark) { Neu.themeMode = dark ? 2 : 1 }\n"
                            "    Column {\n"
                            "        x: 16; y: 16; spacing: 16\n"
                            "        Repeater {\n"
                            "            model: top.rows\n"
                            "            delegate: Row {\n"
                            "                required property var modelData\n"
                            "                spacing: 16\n"
                            "                Label { width: 120; height: 96; verticalAlignment: Text.AlignVCenter\n"
                            "                        text: modelData.label; color: Neu.colors.ink }\n"
                            "                StationFavicon { url: modelData.url; size: 40; anchors.verticalCenter: parent.verticalCenter }\n"
                            "                StationFavicon { url: modelData.url; size: 72; anchors.verticalCenter: parent.verticalCenter }\n"
                            "                PodcastArt { url: modelData.url; size: 52; anchors.verticalCenter: parent.verticalCenter }\n"
                            "                PodcastArt { url: modelData.url; size: 96 }\n"
                            "            }\n"
                            "        }\n"
                            "    }\n"
                            "}\n";

constexpr int kImageReady = 1; // Image.Ready

} // namespace

class TestRemoteImagesUi : public QObject
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    QString onDisk;

    QString url(const QString &path) const { return server.baseUrl() + path; }
    std::shared_ptr<RemoteImageLoader> loader(const QString &folder)
    {
        RemoteImageLimits limits;
        limits.wholeTime = std::chrono::milliseconds(3000);
        limits.idleTime = std::chrono::milliseconds(1000);
        return std::make_shared<RemoteImageLoader>(folder, limits);
    }
    std::unique_ptr<QmlScene> scene(std::shared_ptr<RemoteImageLoader> images, QSize size = {300, 120})
    {
        auto out = std::make_unique<QmlScene>(size);
        RemoteImages::install(&out->engine(), std::move(images));
        return out;
    }
    static bool shown(QQuickItem *item) { return item && item->isVisible(); }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        QVERIFY(dir.isValid());
        server.route("GET", "/art/*", [](const RecordedRequest &) {
            return StandinResponse::text(artwork(QSize(128, 128)), 200, "image/png");
        });
        server.route("GET", "/text", [](const RecordedRequest &) {
            return StandinResponse::text("<html>no picture</html>", 200, "image/png");
        });
        // Sends without end, up to a safety limit far above any image (and then nothing more), so that a
        // view without a cap waits for ever rather than filling the machine.
        server.route("GET", "/endless", [](const RecordedRequest &) {
            return StandinResponse::stream([](StandinStream *stream) {
                stream->begin(200, {{"Content-Type", "image/png"}});
                auto sent = std::make_shared<qint64>(0);
                auto *timer = new QTimer(stream);
                QObject::connect(timer, &QTimer::timeout, stream, [stream, timer, sent] {
                    while (*sent < 64 * 1024 * 1024 && stream->pendingBytes() < 256 * 1024) {
                        stream->write(QByteArray(64 * 1024, 'x'));
                        *sent += 64 * 1024;
                    }
                    if (*sent >= 64 * 1024 * 1024)
                        timer->stop();
                });
                timer->start(1);
            });
        });
        onDisk = dir.filePath(u"art.png"_qs);
        QFile file(onDisk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(artwork(QSize(32, 32)));
    }
    void init() { server.clearRequests(); }

    void aFailedImageShowsThePlaceholder_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("endless body") << url(u"/endless"_qs);
        QTest::newRow("not an image") << url(u"/text"_qs);
        QTest::newRow("data address") << u"data:image/png;base64,"_qs + QString::fromLatin1(artwork(QSize(8, 8)).toBase64());
        QTest::newRow("file address") << QUrl::fromLocalFile(onDisk).toString();
    }
    void aFailedImageShowsThePlaceholder()
    {
        QFETCH(QString, address);
        auto shown_ = scene(loader(dir.filePath(u"failures"_qs)));
        QVERIFY(shown_->load(kPair, {{u"address"_qs, address}}));
        QTRY_VERIFY_WITH_TIMEOUT(shown(shown_->item(u"faviconFallback"_qs)), 10'000);
        QVERIFY(!shown(shown_->item(u"faviconImage"_qs)));
        QTRY_VERIFY(shown(shown_->item(u"podcastArtPlaceholder"_qs)));
        QVERIFY(!shown(shown_->item(u"podcastArtImage"_qs)));
    }

    void aGoodImageShowsAndComesFromTheDiskCacheNextTime()
    {
        const QString folder = dir.filePath(u"cache"_qs);
        const QString address = url(u"/art/good"_qs);
        {
            auto first = scene(loader(folder));
            QVERIFY(first->load(kPair, {{u"address"_qs, address}}));
            QTRY_COMPARE(first->item(u"faviconImage"_qs)->property("status").toInt(), kImageReady);
            QTRY_VERIFY(shown(first->item(u"podcastArtImage"_qs)));
            QVERIFY(!shown(first->item(u"faviconFallback"_qs)));
            QVERIFY(shown(first->item(u"faviconImage"_qs)));
            QVERIFY(!shown(first->item(u"podcastArtPlaceholder"_qs)));
        }
        QCOMPARE(server.requestsTo("/art/good").size(), 1);
        // The next run (a new loader and engine) at another size: nothing goes over the wire.
        auto next = scene(loader(folder));
        QVERIFY(next->load(kPair, {{u"address"_qs, address}, {u"side"_qs, 40}}));
        QTRY_COMPARE(next->item(u"faviconImage"_qs)->property("status").toInt(), kImageReady);
        QTRY_VERIFY(shown(next->item(u"podcastArtImage"_qs)));
        QCOMPARE(server.requestsTo("/art/good").size(), 1);
    }

    void screenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        auto gallery = scene(loader(dir.filePath(u"gallery"_qs)), QSize(620, 380));
        const QVariantList rows{
            QVariantMap{{u"label"_qs, u"Image"_qs}, {u"url"_qs, url(u"/art/gallery"_qs)}},
            QVariantMap{{u"label"_qs, u"Not an image"_qs}, {u"url"_qs, url(u"/text"_qs)}},
            QVariantMap{{u"label"_qs, u"No address"_qs}, {u"url"_qs, QString()}},
        };
        QQuickItem *root = gallery->load(kGallery, {{u"rows"_qs, rows}});
        QVERIFY(root);
        QVERIFY(QTest::qWaitForWindowExposed(&gallery->window()));
        QTRY_COMPARE(gallery->item(u"faviconImage"_qs)->property("status").toInt(), kImageReady);
        for (const bool dark : {false, true}) {
            QMetaObject::invokeMethod(root, "setDark", Q_ARG(QVariant, dark));
            QTRY_VERIFY(root->property("settled").toBool());
            QVERIFY(saveScreenshot(&gallery->window(), out, dark ? u"remote-images-dark.png"_qs : u"remote-images-light.png"_qs, 600));
        }
        QMetaObject::invokeMethod(root, "setDark", Q_ARG(QVariant, false));
    }
};

QTEST_MAIN(TestRemoteImagesUi)
#include "tst_remote_images_ui.moc"
