// Stream capture of a real Icecast on 127.0.0.1 fed by ffmpeg: an MP3 mount whose ICY title changes at
// chosen moments, and Ogg Vorbis and Opus mounts. Icecast carries Ogg titles in-band only, so the Ogg
// mounts are relayed by the loopback station, which weaves ICY metadata blocks into the real pages; every
// file must then still decode on its own.
#include "services/capture/StreamRecorderService.h"

#include "HostileStation.h"
#include "IcecastFixture.h"
#include "TestAwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace wavorly;
using namespace wavorly::test;

namespace {

constexpr int kWaitMs = 10000;
// Each track lasts this long, comfortably past the 2 s sliver rule.
constexpr int kTrackMs = 2600;

struct Capture
{
    QTemporaryDir dir;
    QList<Recording> saved;
    QStringList opened;
    QStringList reasons;
    qint64 total = 0;
    std::unique_ptr<StreamRecorderService> service;

    explicit Capture(const QString &codec)
    {
        StreamRecorderService::Callbacks callbacks;
        callbacks.bytesWritten = [this](qint64 t) { total = t; };
        callbacks.fileOpened = [this](const QString &, const QString &title) { opened << title; };
        callbacks.trackSaved = [this](const Recording &r) { saved << r; };
        callbacks.ended = [this](const QString &reason) { reasons << reason; };
        service = std::make_unique<StreamRecorderService>(CaptureStation{u"Fixture FM"_qs, u"u-1"_qs, codec, 128},
                                                          dir.path(), callbacks);
    }
    QStringList titles() const
    {
        QStringList out;
        for (const Recording &r : saved)
            out << r.trackTitle;
        return out;
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    QStringList savedNames() const
    {
        QStringList out;
        for (const Recording &r : saved)
            out << QFileInfo(*r.filePath).fileName();
        out.sort();
        return out;
    }
};

// What ffprobe has to say about a file: nothing, for one that decodes cleanly.
QString probeErrors(const QString &path)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(u"ffprobe"_qs, {u"-v"_qs, u"error"_qs, path});
    if (!probe.waitForFinished(20000))
        return u"ffprobe did not finish"_qs;
    const QString out = QString::fromUtf8(probe.readAll()).trimmed();
    return probe.exitCode() == 0 ? out : u"exit %1: %2"_qs.arg(probe.exitCode()).arg(out);
}

double probeDuration(const QString &path)
{
    QProcess probe;
    probe.start(u"ffprobe"_qs, {u"-v"_qs, u"error"_qs, u"-show_entries"_qs, u"format=duration"_qs, u"-of"_qs,
                                u"csv=p=0"_qs, path});
    probe.waitForFinished(20000);
    return QString::fromUtf8(probe.readAll()).trimmed().toDouble();
}

} // namespace

class TestStreamCaptureIcecast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"ffprobe"_qs).isEmpty())
            QSKIP("ffprobe is not installed");
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
    }

    void mp3TracksFollowTitles()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/capture"_qs), qPrintable(icecast_.lastError()));
        Capture capture(u"MP3"_qs);
        wavorly::test::await(capture.service->start(icecast_.mountUrl(u"/capture"_qs)));
        QVERIFY(capture.reasons.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        QTest::qWait(kTrackMs);
        // "Blip" is replaced within a second, so its file is a sliver and never reported.
        for (const QString &title : {u"Alpha"_qs, u"Beta"_qs, u"Blip"_qs, u"Gamma"_qs}) {
            QVERIFY(icecast_.setTitle(u"/capture"_qs, title));
            QTRY_VERIFY_WITH_TIMEOUT(capture.opened.contains(title), kWaitMs);
            if (title != u"Blip")
                QTest::qWait(kTrackMs);
        }
        wavorly::test::await(capture.service->stop());
        QCOMPARE(capture.opened, (QStringList{u"stream"_qs, u"Alpha"_qs, u"Beta"_qs, u"Blip"_qs, u"Gamma"_qs}));
        QCOMPARE(capture.titles(), (QStringList{u"stream"_qs, u"Alpha"_qs, u"Beta"_qs, u"Gamma"_qs}));
        QCOMPARE(capture.files(), capture.savedNames());
        qint64 sizes = 0;
        for (const Recording &r : capture.saved) {
            QVERIFY(r.filePath->endsWith(u".mp3"_qs));
            QCOMPARE(probeErrors(*r.filePath), QString());
            QVERIFY2(probeDuration(*r.filePath) > 1.5, qPrintable(*r.filePath));
            QCOMPARE(QFileInfo(*r.filePath).size(), r.fileSize);
            QCOMPARE(r.streamContentType, u"audio/mpeg"_qs);
            sizes += r.fileSize;
        }
        // Only the sliver's bytes are missing from the files.
        QVERIFY(sizes <= capture.total);
        QVERIFY(sizes > capture.total - 64 * 1024);
        QVERIFY(capture.reasons.isEmpty());
        QVERIFY(icecast_.stopMount(u"/capture"_qs));
    }

    void mp3SourceGoneEndsTheCapture()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/gone"_qs), qPrintable(icecast_.lastError()));
        Capture capture(u"MP3"_qs);
        wavorly::test::await(capture.service->start(icecast_.mountUrl(u"/gone"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        QTest::qWait(kTrackMs);
        QVERIFY(icecast_.stopMount(u"/gone"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons, QStringList{u"The stream ended"_qs}, kWaitMs);
        QCOMPARE(capture.titles(), QStringList{u"stream"_qs});
        QCOMPARE(probeErrors(*capture.saved[0].filePath), QString());
    }

    void oggSplitsIntoDecodableFiles_data()
    {
        QTest::addColumn<IcecastFixture::OggCodec>("codec");
        QTest::addColumn<QString>("codecName");
        QTest::newRow("vorbis") << IcecastFixture::OggCodec::Vorbis << u"OGG"_qs;
        QTest::newRow("opus") << IcecastFixture::OggCodec::Opus << u"OPUS"_qs;
    }
    void oggSplitsIntoDecodableFiles()
    {
        QFETCH(IcecastFixture::OggCodec, codec);
        QFETCH(QString, codecName);
        const QString mount = u"/capture-%1.ogg"_qs.arg(codecName.toLower());
        QVERIFY2(icecast_.startOggMount(mount, u"In-band"_qs, codec), qPrintable(icecast_.lastError()));
        HostileStation relay;
        relay.relay(icecast_.mountUrl(mount), 4096, "application/ogg");
        QVERIFY(relay.listen());
        Capture capture(codecName);
        wavorly::test::await(capture.service->start(relay.url()));
        QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        QTest::qWait(kTrackMs);
        relay.setTitle(u"Second"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(capture.opened.contains(u"Second"_qs), kWaitMs);
        QTest::qWait(kTrackMs);
        wavorly::test::await(capture.service->stop());
        QCOMPARE(capture.titles(), (QStringList{u"stream"_qs, u"Second"_qs}));
        QCOMPARE(capture.files(), capture.savedNames());
        QFile first(*capture.saved[0].filePath);
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray firstPage = first.read(64);
        QVERIFY(firstPage.startsWith("OggS"));
        QVERIFY(uchar(firstPage[5]) & 0x02); // beginning of stream
        qint64 sizes = 0;
        for (const Recording &r : capture.saved) {
            QVERIFY(r.filePath->endsWith(u".ogg"_qs));
            QCOMPARE(probeErrors(*r.filePath), QString());
            QFile f(*r.filePath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(64), firstPage); // every file begins with the same header pages
            QCOMPARE(f.size(), r.fileSize);
            sizes += r.fileSize;
        }
        // The repeated header pages count in the files, not in the total.
        QVERIFY(sizes > capture.total);
        QVERIFY(icecast_.stopMount(mount));
    }

private:
    IcecastFixture icecast_;
};

QTEST_GUILESS_MAIN(TestStreamCaptureIcecast)
#include "tst_stream_capture_icecast.moc"
