// Stream capture against a small hostile station on 127.0.0.1: "ICY 200 OK" and chunked heads, metadata
// at intervals of 1 to 65535 bytes,
// length-0 blocks, repeated and empty titles, answers that are not 2xx, unusable intervals, silence after
// the head, a close in the middle of a block, Ogg pages, a folder that goes away and a disk that fills.
// Times run on a ManualClock, so the 30 s stall is moved by hand and the clock can be stepped; tracks are
// measured by their audio, never by that clock.
#include "services/PendingUploads.h"
#include "services/capture/StreamRecorderService.h"

#include "core/Clock.h"

#include "HostileStation.h"
#include "OggPages.h"
#include "TestAwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

using namespace wavorly;
using namespace wavorly::test;

namespace {

constexpr int kWaitMs = 5000;

struct Track
{
    QString title;
    QByteArray audio;
};
using Tracks = QList<Track>;

// A capture of one station into a scratch folder, with every callback written down in order.
struct Capture
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QTemporaryDir dir;
    QString folder = dir.path() + u"/recordings"_qs;
    QList<Recording> saved;
    QStringList events; // "opened <title>", "saved <title>", "ended <reason>"
    QStringList reasons;
    qint64 total = 0;
    std::unique_ptr<StreamRecorderService> service;

    explicit Capture(CaptureStation station = {u"Radio Één 1"_qs, u"uuid-1"_qs, u"MP3"_qs, 128})
    {
        QDir().mkpath(folder);
        StreamRecorderService::Callbacks callbacks;
        callbacks.bytesWritten = [this](qint64 t) { total = t; };
        callbacks.fileOpened = [this](const QString &, const QString &title) { events << u"opened "_qs + title; };
        callbacks.trackSaved = [this](const Recording &r) {
            saved << r;
            events << u"saved "_qs + r.trackTitle;
        };
        callbacks.ended = [this](const QString &reason) {
            reasons << reason;
            events << u"ended "_qs + reason;
        };
        service = std::make_unique<StreamRecorderService>(station, folder, callbacks, clock);
    }
    void start(const QUrl &url) { wavorly::test::await(service->start(url)); }
    void stop() { wavorly::test::await(service->stop()); }
    // The audio files; each has its upload record beside it, as long as it waits.
    QStringList files() const
    {
        QStringList out = QDir(folder).entryList(QDir::Files, QDir::Name);
        out.removeIf([](const QString &name) { return wavorly::pendinguploads::isRecordName(name); });
        return out;
    }
    QStringList savedPaths() const
    {
        QStringList paths;
        for (const Recording &r : saved)
            paths << QFileInfo(*r.filePath).fileName();
        paths.sort();
        return paths;
    }
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bodies here are patterns, not frames, so they are measured by the announced bitrate: at 1 kb/s a
// file of 250 bytes holds 2 s of audio.
QByteArray okHead(const QByteArray &type, std::optional<QByteArray> metaint)
{
    QByteArray head = "HTTP/1.0 200 OK\r\nicy-br: 1\r\nContent-Type: " + type;
    if (metaint)
        head += "\r\nicy-metaint: " + *metaint;
    return head;
}

// Frames audio with metadata blocks: a length-0 byte at every boundary but the one that ends a step with a
// title. Each step's audio is a whole number of intervals.
QByteArray frame(qint64 metaint, const QByteArray &audio, const QByteArray &titleBlock)
{
    QByteArray out;
    for (qsizetype i = 0; i < audio.size(); i += metaint) {
        out += audio.mid(i, metaint);
        out += i + metaint >= audio.size() && !titleBlock.isEmpty() ? titleBlock : QByteArray(1, '\0');
    }
    return out;
}

QByteArray titleBlock(const QString &title)
{
    return HostileStation::block("StreamTitle='" + title.toUtf8() + "';");
}

QByteArray pattern(qsizetype n, char seed)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(seed + i % 97);
    return out;
}


// An MPEG-1 layer III frame at 44.1 kHz and 128 kb/s (1152 samples, 26.1 ms), or an ADTS AAC LC frame at
// 44.1 kHz (1024 samples, 23.2 ms) of 300 bytes: the cutter's frames, with filler for their audio.
QByteArray audioFrames(bool adts, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray frame;
        if (adts) {
            const int length = 300;
            frame.append(char(0xFF)).append(char(0xF1)).append(char(0x50)).append(char(0x80 | (length >> 11)));
            frame.append(char((length >> 3) & 0xFF)).append(char(((length & 7) << 5) | 0x1F)).append(char(0xFC));
            frame.append(QByteArray(length - 7, char('a' + i % 26)));
        } else {
            frame = QByteArray("\xFF\xFB\x90\x44", 4) + QByteArray(413, char('a' + i % 26));
        }
        out += frame;
    }
    return out;
}


QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char(v >> (8 * i)));
    return out;
}

// A Vorbis link at 1000 samples per second: its identification and comment pages, then `seconds` * 2
// audio pages of half a second each.
QList<QByteArray> vorbisLink(const QByteArray &title, int seconds, int pageBytes = 200)
{
    const QByteArray ident = "\x01vorbis" + le32(0) + char(1) + le32(1000) + QByteArray(15, '\0');
    const QByteArray comment = "\x03vorbis" + le32(6) + "vendor" + le32(1) + le32(quint32(6 + title.size())) +
                               "TITLE=" + title + char(1);
    QList<QByteArray> pages{oggPage(kOggBos, 0, ident, 0), oggPage(0, 0, comment, 1)};
    for (int i = 1; i <= 2 * seconds; ++i)
        pages << oggPage(0, 500 * i, pattern(pageBytes, char('a' + i % 26)), quint32(1 + i));
    return pages;
}

QByteArray joinedPages(const QList<QByteArray> &pages)
{
    QByteArray out;
    for (const QByteArray &page : pages)
        out += page;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Tracks)

class TestStreamCapture : public QObject
{
    Q_OBJECT

private slots:
    void withoutMetadataOneFile()
    {
        HostileStation station;
        station.head = okHead("audio/mpeg", std::nullopt);
        station.body = pattern(20000, 'a');
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        QTRY_COMPARE_WITH_TIMEOUT(capture.total, qint64(20000), kWaitMs);
        capture.clock->advance(3000);
        capture.stop();
        capture.stop();
        QCOMPARE(capture.events, (QStringList{u"opened stream"_qs, u"saved stream"_qs}));
        const Recording r = capture.saved.value(0);
        const QString name = QFileInfo(*r.filePath).fileName();
        QCOMPARE(name, u"radio_n_1_stream_%1.mp3"_qs.arg(1'700'000'000'000));
        QCOMPARE(QFileInfo(*r.filePath).absolutePath(), capture.folder);
        QCOMPARE(readFile(*r.filePath), station.body);
        QCOMPARE(r.fileSize, 20000);
        QCOMPARE(r.trackTitle, u"stream"_qs);
        QCOMPARE(r.stationName, u"Radio Één 1"_qs);
        QCOMPARE(r.stationUuid, u"uuid-1"_qs);
        QCOMPARE(r.codec, u"MP3"_qs);
        QCOMPARE(r.bitrate, 128);
        QCOMPARE(r.streamContentType, u"audio/mpeg"_qs);
        QCOMPARE(r.source, RecordingSource::Stream);
        QCOMPARE(QUuid::fromString(r.id).version(), QUuid::Random);
        QCOMPARE(r.startedAt, capture.clock->now().addMSecs(-3000));
        QCOMPARE(r.endedAt, capture.clock->now());
        QVERIFY(!r.folderId);
    }

    // Each step sends its audio, then (unless empty) a title at the next boundary; three seconds pass
    // between steps, so no file is a sliver.
    void metadataSplitsTracks_data()
    {
        QTest::addColumn<qint64>("metaint");
        QTest::addColumn<Tracks>("steps");
        QTest::addColumn<Tracks>("files");
        const QByteArray a = pattern(960, 'a'), b = pattern(960, 'b'), c = pattern(960, 'c');
        QTest::newRow("interval 1") << qint64(1) << Tracks{{u"One"_qs, a}, {u"Two"_qs, b}, {QString(), c}}
                                    << Tracks{{u"stream"_qs, a}, {u"One"_qs, b}, {u"Two"_qs, c}};
        const QByteArray big1 = pattern(16 * 700, 'd'), big2 = pattern(16 * 1100, 'e');
        QTest::newRow("interval 16, over the flush size")
            << qint64(16) << Tracks{{u"One"_qs, big1}, {u"Two"_qs, big2}, {QString(), a}}
            << Tracks{{u"stream"_qs, big1}, {u"One"_qs, big2}, {u"Two"_qs, a}};
        const QByteArray huge1 = pattern(65535, 'f'), huge2 = pattern(65535 * 2, 'g');
        QTest::newRow("interval 65535") << qint64(65535)
                                        << Tracks{{u"One"_qs, huge1}, {u"Two"_qs, huge2}, {QString(), huge1}}
                                        << Tracks{{u"stream"_qs, huge1}, {u"One"_qs, huge2}, {u"Two"_qs, huge1}};
        QTest::newRow("same title again") << qint64(16)
                                          << Tracks{{u"One"_qs, a}, {u"One"_qs, b}, {u"Two"_qs, c}, {QString(), a}}
                                          << Tracks{{u"stream"_qs, a}, {u"One"_qs, b + c}, {u"Two"_qs, a}};
        QTest::newRow("placeholder title") << qint64(16)
                                           << Tracks{{u"One"_qs, a}, {u"Unknown"_qs, b}, {QString(), c}}
                                           << Tracks{{u"stream"_qs, a}, {u"One"_qs, b + c}};
        QTest::newRow("path characters") << qint64(16) << Tracks{{u"../../x"_qs, a}, {u"a/b"_qs, b}, {QString(), c}}
                                         << Tracks{{u"stream"_qs, a}, {u"../../x"_qs, b}, {u"a/b"_qs, c}};
    }
    void metadataSplitsTracks()
    {
        QFETCH(qint64, metaint);
        QFETCH(Tracks, steps);
        QFETCH(Tracks, files);
        HostileStation station;
        station.head = okHead("audio/mpeg", QByteArray::number(metaint));
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        capture.clock->advance(3000);
        qint64 sent = 0;
        for (const Track &step : steps) {
            station.send(frame(metaint, step.audio, step.title.isEmpty() ? QByteArray() : titleBlock(step.title)));
            sent += step.audio.size();
            // A new file opens before the clock moves on, so that it is no sliver.
            const QString opened = u"opened "_qs + step.title;
            if (std::any_of(files.begin(), files.end(), [&](const Track &f) { return f.title == step.title; }))
                QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(opened), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(capture.total >= sent - 8192, kWaitMs);
            capture.clock->advance(3000);
        }
        // A last title flushes everything before it; its own file stays empty and is deleted at the stop.
        const QByteArray tail = pattern(metaint, 'z');
        station.send(frame(metaint, tail, titleBlock(u"End"_qs)));
        sent += tail.size();
        files.last().audio += tail;
        QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(u"opened End"_qs), kWaitMs);
        capture.stop();
        QCOMPARE(capture.total, sent);
        QCOMPARE(capture.saved.size(), files.size());
        QCOMPARE(capture.savedPaths(), capture.files());
        for (int i = 0; i < files.size(); ++i) {
            const Recording &r = capture.saved[i];
            QCOMPARE(r.trackTitle, files[i].title);
            QCOMPARE(QFileInfo(*r.filePath).absolutePath(), capture.folder);
            QCOMPARE(readFile(*r.filePath), files[i].audio);
            QCOMPARE(r.fileSize, files[i].audio.size());
        }
    }

    // Old SHOUTcast servers answer "ICY 200 OK", which Qt's HTTP stack refuses; a body may come in
    // chunked transfer coding. Each is recorded and split as any other.
    void acceptsStationHeads_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("ICY 200 OK") << QByteArray("ICY 200 OK") << false;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK") << false;
        QTest::newRow("HTTP/1.1 chunked") << QByteArray("HTTP/1.1 200 OK") << true;
    }
    void acceptsStationHeads()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(bool, chunked);
        HostileStation station;
        station.head = statusLine + "\r\nicy-name: Old Server\r\nicy-br: 1\r\ncontent-type: audio/mpeg\r\nicy-metaint: 16";
        if (chunked)
            station.head += "\r\nTransfer-Encoding: chunked";
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        QCOMPARE(capture.events, QStringList{u"opened stream"_qs});
        capture.clock->advance(3000);
        const QByteArray a = pattern(960, 'a'), b = pattern(960, 'b');
        const QByteArray body = frame(16, a, titleBlock(u"One"_qs)) + frame(16, b, {});
        if (chunked) {
            for (qsizetype i = 0; i < body.size(); i += 700) {
                const QByteArray part = body.mid(i, 700);
                station.send(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
            }
        } else {
            station.send(body);
        }
        QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(u"opened One"_qs), kWaitMs);
        // The rest waits in the loop's buffer until the stop.
        QTest::qWait(200);
        capture.clock->advance(3000);
        capture.stop();
        QCOMPARE(capture.total, a.size() + b.size());
        QCOMPARE(capture.saved.size(), 2);
        QCOMPARE(readFile(*capture.saved[0].filePath), a);
        QCOMPARE(readFile(*capture.saved[1].filePath), b);
        QCOMPARE(capture.saved[1].trackTitle, u"One"_qs);
        QCOMPARE(capture.saved[1].streamContentType, u"audio/mpeg"_qs);
    }

    // The finished file is handed on before the next is opened.
    void splitReportsBeforeOpening()
    {
        HostileStation station;
        station.head = okHead("audio/mpeg", "16");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        station.send(frame(16, pattern(160, 'a'), {}));
        QTRY_COMPARE_WITH_TIMEOUT(capture.events.size(), 1, kWaitMs);
        capture.clock->advance(3000);
        station.send(frame(16, pattern(160, 'a'), titleBlock(u"One"_qs)));
        QTRY_COMPARE_WITH_TIMEOUT(capture.events.size(), 3, kWaitMs);
        QCOMPARE(capture.events, (QStringList{u"opened stream"_qs, u"saved stream"_qs, u"opened One"_qs}));
        capture.stop();
    }

    // A file is measured by the audio it holds, never by how long it was open: at the announced 1 kb/s,
    // "stream" holds 1.28 s though open for a minute, "One" 1.92 s, and "Two" 2.05 s though its bytes
    // came in a burst at once.
    void sliversAreMeasuredByTheirAudio()
    {
        HostileStation station;
        station.head = okHead("audio/mpeg", "16");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        station.send(frame(16, pattern(160, 'a'), titleBlock(u"One"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(u"opened One"_qs), kWaitMs);
        station.send(frame(16, pattern(240, 'b'), titleBlock(u"Two"_qs)) + frame(16, pattern(256, 'c'), {}));
        QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(u"opened Two"_qs), kWaitMs);
        QTest::qWait(100);
        capture.stop();
        QCOMPARE(capture.saved.size(), 1);
        QCOMPARE(capture.saved[0].trackTitle, u"Two"_qs);
        QCOMPARE(readFile(*capture.saved[0].filePath), pattern(256, 'c'));
        QCOMPARE(capture.files(), capture.savedPaths());
    }

    // MP3 and ADTS are measured by their frames, whatever the bitrate says and however fast they come:
    // the whole body arrives at once, announced at 1 kb/s (by bytes every file would be long).
    void framesMeasureTracks_data()
    {
        QTest::addColumn<bool>("adts");
        QTest::addColumn<QList<int>>("frames"); // per title
        QTest::addColumn<QStringList>("kept");
        // 2 s: 77 MP3 frames, 87 ADTS frames.
        QTest::newRow("mp3") << false << QList<int>{60, 85, 40, 200} << QStringList{u"Two"_qs, u"Four"_qs};
        QTest::newRow("adts") << true << QList<int>{70, 96, 45, 200} << QStringList{u"Two"_qs, u"Four"_qs};
    }
    void framesMeasureTracks()
    {
        QFETCH(bool, adts);
        QFETCH(QList<int>, frames);
        QFETCH(QStringList, kept);
        constexpr qsizetype kInterval = 1000;
        const QStringList titles{u"One"_qs, u"Two"_qs, u"Three"_qs, u"Four"_qs};
        QByteArray audio;
        QList<qsizetype> ends; // where each track's audio ends
        for (const int count : frames) {
            audio += audioFrames(adts, count);
            ends << audio.size();
        }
        audio += QByteArray(kInterval - audio.size() % kInterval, '\0');
        // Each title comes at the metadata boundary before which its track begins.
        QByteArray body;
        for (qsizetype at = 0, track = 0; at < audio.size(); at += kInterval) {
            body += audio.mid(at, kInterval);
            const bool next = track < titles.size() && (track == 0 ? at == 0 : at + kInterval >= ends[track - 1]);
            body += next ? titleBlock(titles[track++]) : QByteArray(1, '\0');
        }
        HostileStation station;
        station.head = okHead(adts ? "audio/aac" : "audio/mpeg", QByteArray::number(kInterval));
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture({u"FM"_qs, u"u"_qs, adts ? u"AAC"_qs : u"MP3"_qs, 128});
        capture.start(station.url());
        station.send(body);
        QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(u"opened Four"_qs), kWaitMs);
        QTest::qWait(200);
        capture.stop();
        QStringList savedTitles;
        for (const Recording &r : capture.saved)
            savedTitles << r.trackTitle;
        QCOMPARE(savedTitles, kept);
        QCOMPARE(capture.files(), capture.savedPaths());
    }

    // A wall clock stepped back an hour in the middle of a track (or forward) changes nothing: the
    // track is kept, with its record, and so is the next.
    void clockStepsDeleteNothing_data()
    {
        QTest::addColumn<qint64>("stepMs");
        QTest::newRow("back an hour") << qint64(-3'600'000);
        QTest::newRow("forward a day") << qint64(86'400'000);
    }
    void clockStepsDeleteNothing()
    {
        QFETCH(qint64, stepMs);
        HostileStation station;
        station.head = okHead("audio/mpeg", "16");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        station.send(frame(16, pattern(480, 'a'), {}));
        QTest::qWait(100);
        capture.clock->advance(1000);
        capture.clock->set(capture.clock->now().addMSecs(stepMs));
        station.send(frame(16, pattern(480, 'b'), titleBlock(u"One"_qs)) + frame(16, pattern(320, 'c'), {}));
        QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(u"opened One"_qs), kWaitMs);
        QTest::qWait(100);
        capture.clock->advance(500);
        capture.stop();
        QCOMPARE(capture.events, (QStringList{u"opened stream"_qs, u"saved stream"_qs, u"opened One"_qs,
                                              u"saved One"_qs}));
        QCOMPARE(readFile(*capture.saved[0].filePath), pattern(480, 'a') + pattern(480, 'b'));
        QCOMPARE(readFile(*capture.saved[1].filePath), pattern(320, 'c'));
        QCOMPARE(capture.files(), capture.savedPaths());
        for (const Recording &r : capture.saved) {
            const std::optional<PendingUpload> record = pendinguploads::read(pendinguploads::recordPathFor(*r.filePath));
            QVERIFY(record);
            QCOMPARE(record->recording.fileSize, r.fileSize);
        }
    }

    void refusesWhatIsNotAStream_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404 with a page") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html") << QString()
                                         << u"The station answered HTTP 404"_qs;
        QTest::newRow("503") << QByteArray("HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/html") << QString()
                             << u"The station answered HTTP 503"_qs;
        QTest::newRow("ftp") << QByteArray() << u"ftp://127.0.0.1:%1/stream"_qs
                             << u"The station's address is not an http or https address"_qs;
        QTest::newRow("file") << QByteArray() << u"file:///etc/passwd"_qs
                              << u"The station's address is not an http or https address"_qs;
    }
    void refusesWhatIsNotAStream()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        HostileStation station;
        station.head = head;
        station.body = "<html><body><h1>Not here</h1>" + QByteArray(5000, ' ') + "</body></html>";
        QVERIFY(station.listen());
        Capture capture;
        const QUrl url = path.isEmpty() ? station.url()
                                        : QUrl(path.contains(u"%1"_qs) ? path.arg(station.url().port()) : path);
        capture.start(url);
        QCOMPARE(capture.events, QStringList{u"ended "_qs + reason});
        capture.stop();
        QCOMPARE(capture.events.size(), 1);
        QCOMPARE(capture.files(), QStringList());
        if (head.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(station.connections(), 0);
        }
    }

    void connectionRefused()
    {
        quint16 port = 0;
        {
            HostileStation gone;
            QVERIFY(gone.listen());
            port = quint16(gone.url().port());
        }
        Capture capture;
        capture.start(QUrl(u"http://127.0.0.1:%1/stream"_qs.arg(port)));
        QCOMPARE(capture.events, QStringList{u"ended Could not connect to the station"_qs});
        QCOMPARE(capture.files(), QStringList());
    }

    // Recorded whole, its metadata blocks would sit inside the audio: the capture fails before any file.
    void unreadableIntervalFails_data()
    {
        QTest::addColumn<QByteArray>("metaint");
        QTest::newRow("zero") << QByteArray("0");
        QTest::newRow("negative") << QByteArray("-16");
        QTest::newRow("not a number") << QByteArray("16k");
        QTest::newRow("over 1 MiB") << QByteArray("1048577");
    }
    void unreadableIntervalFails()
    {
        QFETCH(QByteArray, metaint);
        HostileStation station;
        station.head = okHead("audio/mpeg", metaint);
        station.body = frame(16, pattern(1600, 'a'), titleBlock(u"One"_qs)) + pattern(100, 'z');
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        QCOMPARE(capture.events, QStringList{u"ended The station's metadata interval cannot be read"_qs});
        capture.stop();
        QCOMPARE(capture.files(), QStringList());
        QCOMPARE(capture.total, 0);
    }

    void stallEndsTheCapture_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("saved");
        QTest::newRow("silence after the head") << QByteArray() << 0;
        QTest::newRow("silence after some audio") << frame(16, pattern(9600, 'a'), {}) << 1;
    }
    void stallEndsTheCapture()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, saved);
        HostileStation station;
        station.head = okHead("audio/mpeg", "16");
        station.body = body;
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        if (!body.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        capture.clock->advance(29'000);
        QVERIFY(capture.reasons.isEmpty());
        capture.clock->advance(1'000);
        QCOMPARE(capture.reasons, QStringList{u"The station stopped sending audio"_qs});
        QCOMPARE(capture.saved.size(), saved);
        QCOMPARE(capture.files(), capture.savedPaths());
        capture.stop();
        QCOMPARE(capture.reasons.size(), 1);
    }

    void closeInTheMiddleOfABlock_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("reason");
        QTest::newRow("orderly close") << false << u"The stream ended"_qs;
        QTest::newRow("reset") << true << u"The stream ended"_qs;
    }
    void closeInTheMiddleOfABlock()
    {
        QFETCH(bool, reset);
        QFETCH(QString, reason);
        HostileStation station;
        station.head = okHead("audio/mpeg", "16");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        capture.clock->advance(3000);
        const QByteArray audio = pattern(16 * 40, 'a');
        station.send(frame(16, audio.left(16 * 39), {}) + audio.right(16) + titleBlock(u"Never complete"_qs).left(9));
        QTest::qWait(100);
        station.closeAll(reset);
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons.size(), 1, kWaitMs);
        QCOMPARE(capture.reasons, QStringList{reason});
        QCOMPARE(capture.saved.size(), 1);
        QCOMPARE(readFile(*capture.saved[0].filePath), audio);
        QCOMPARE(capture.files(), capture.savedPaths());
        capture.stop();
        QCOMPARE(capture.reasons.size(), 1);
    }

    void folderGoneKeepsTheFinishedTrack()
    {
        HostileStation station;
        station.head = okHead("audio/mpeg", "16");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        station.send(frame(16, pattern(9600, 'a'), {}));
        QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        QTest::qWait(100);
        capture.clock->advance(3000);
        const QString moved = capture.dir.path() + u"/moved"_qs;
        QVERIFY(QDir().rename(capture.folder, moved));
        station.send(frame(16, pattern(160, 'b'), titleBlock(u"One"_qs)));
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons.size(), 1, kWaitMs);
        QCOMPARE(capture.events, (QStringList{u"opened stream"_qs, u"saved stream"_qs,
                                              u"ended Could not create a file in the recordings folder"_qs}));
        QCOMPARE(QDir(moved).entryList(QDir::Files),
                 (QStringList{QFileInfo(capture.saved[0].filePath.value()).fileName(),
                              QFileInfo(capture.saved[0].filePath.value()).fileName() + u".upload.json"_qs}));
        // The audio before the title belongs to the finished track.
        QCOMPARE(readFile(moved + u'/' + QFileInfo(*capture.saved[0].filePath).fileName()),
                 pattern(9600, 'a') + pattern(160, 'b'));
    }

    void fullDiskEndsTheCapture()
    {
        HostileStation station;
        station.head = okHead("audio/mpeg", std::nullopt);
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture;
        capture.start(station.url());
        // Files of this process may not grow past 64 KiB: writes beyond fail as on a full disk.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
        });
        capture.clock->advance(3000);
        station.send(pattern(200 * 1024, 'a'));
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons.size(), 1, kWaitMs);
        QCOMPARE(capture.reasons, QStringList{u"Could not write to the recordings folder"_qs});
        // What reached the disk stays, reported as a track whose record says it was cut short.
        QCOMPARE(capture.saved.size(), 1);
        QCOMPARE(capture.files().size(), 1);
        const QString path = *capture.saved.first().filePath;
        QCOMPARE(QFileInfo(path).size(), 64 * 1024);
        QCOMPARE(capture.saved.first().fileSize, 64 * 1024);
        const std::optional<PendingUpload> record = pendinguploads::read(pendinguploads::recordPathFor(path));
        QVERIFY(record);
        QCOMPARE(record->state, PendingUpload::State::cut);
        QCOMPARE(record->recording.fileSize, 64 * 1024);
        capture.stop();
        QCOMPARE(capture.reasons.size(), 1);
    }

    // Ogg found by its first bytes under a content type that does not say so; a title waits for a page
    // boundary, and the next file begins with the header pages, which the total does not count twice.
    void oggSplitsAtPagesWithHeaders()
    {
        const QByteArray ident = oggPage(kOggBos, 0, "\x01vorbis" + QByteArray(23, 'i'));
        const QByteArray comment = oggPage(0, 0, "\x03vorbis" + QByteArray(40, 'c'));
        const QByteArray headers = ident + comment;
        QList<QByteArray> audio;
        for (int i = 0; i < 20; ++i)
            audio << oggPage(i == 7 ? kOggContinued : 0, 1000 * (i + 1), pattern(1500, char('a' + i)), 2 + i);
        QByteArray first = headers;
        for (int i = 0; i < 6; ++i)
            first += audio[i];
        QByteArray second;
        for (int i = 6; i < 20; ++i)
            second += audio[i];
        // Framed with an interval of 1000, which falls inside pages: cuts are the splitter's business.
        QByteArray body = first + second;
        QByteArray framed;
        const qsizetype titleAt = first.size() / 1000 + 1; // the first boundary after the first six pages
        // Bytes without a page after the stream push every page out of the loop's buffer; the splitter
        // drops them.
        const QByteArray sent = body + QByteArray(9000, 'j');
        for (qsizetype i = 0, n = 0; i < sent.size(); i += 1000, ++n)
            framed += sent.mid(i, 1000) + (n == titleAt ? titleBlock(u"Next"_qs) : QByteArray(1, '\0'));

        HostileStation station;
        station.head = okHead("audio/mpeg", "1000");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture({u"FM"_qs, u"u"_qs, u"OGG"_qs, 96});
        capture.start(station.url());
        const qsizetype firstPart = (titleAt + 1) * 1001;
        station.send(framed.left(firstPart));
        QTest::qWait(200);
        capture.clock->advance(3000);
        station.send(framed.mid(firstPart));
        QTRY_VERIFY_WITH_TIMEOUT(capture.events.contains(u"opened Next"_qs), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(capture.total, body.size(), kWaitMs);
        capture.clock->advance(3000);
        capture.stop();
        QCOMPARE(capture.saved.size(), 2);
        const QByteArray one = readFile(*capture.saved[0].filePath);
        const QByteArray two = readFile(*capture.saved[1].filePath);
        QVERIFY(one.startsWith(headers));
        QVERIFY(two.startsWith(headers));
        // The split lies at a page boundary after the title, never before a continued page.
        QCOMPARE(one + two.mid(headers.size()), body);
        // The page that ends first after the title began before it and continues a packet: the cut
        // comes one page later.
        QByteArray upToCut = headers;
        for (int i = 0; i < 8; ++i)
            upToCut += audio[i];
        QVERIFY(upToCut.size() - audio[7].size() < (titleAt + 1) * 1000);
        QCOMPARE(one.size(), upToCut.size());
        QVERIFY(two.mid(headers.size()).startsWith("OggS"));
        QVERIFY(!(two.at(headers.size() + 5) & kOggContinued));
        QCOMPARE(capture.saved[0].fileSize, one.size());
        QCOMPARE(capture.saved[1].fileSize, two.size());
        QCOMPARE(capture.total, body.size());
        QVERIFY(capture.saved[1].filePath->endsWith(u".ogg"_qs));
    }

    // Joined mid-stream, the stream has no header set, so a split would make a file nobody can decode.
    void oggWithoutHeadersStaysOneFile()
    {
        QByteArray body;
        for (int i = 0; i < 10; ++i)
            body += oggPage(0, 1000 * (i + 50), pattern(1500, char('a' + i)), 50 + i);
        HostileStation station;
        station.head = okHead("application/ogg", "1000");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture({u"FM"_qs, u"u"_qs, u"OGG"_qs, 96});
        capture.start(station.url());
        QByteArray framed;
        const QByteArray sent = body + QByteArray(9000, 'j');
        for (qsizetype i = 0, n = 0; i < sent.size(); i += 1000, ++n)
            framed += sent.mid(i, 1000) + (n == 3 ? titleBlock(u"Next"_qs) : QByteArray(1, '\0'));
        station.send(framed);
        QTRY_COMPARE_WITH_TIMEOUT(capture.total, body.size(), kWaitMs);
        capture.clock->advance(3000);
        capture.stop();
        QCOMPARE(capture.saved.size(), 1);
        QCOMPARE(capture.saved[0].trackTitle, u"stream"_qs);
        const QByteArray got = readFile(*capture.saved[0].filePath);
        QCOMPARE(got.size(), body.size());
        QCOMPARE(got, body);
    }

    // Header pages are no audio: a file of headers alone is a sliver, and the headers of a link that
    // never reaches its audio are not added to the file before.
    void oggHeadersAloneAreNoTrack_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("kept"); // empty: no file
        const QByteArray ident = oggPage(kOggBos, 0, "\x01vorbis" + QByteArray(23, 'i'));
        const QByteArray comment = oggPage(0, 0, "\x03vorbis" + QByteArray(800, 'c'));
        QByteArray audio;
        for (int i = 0; i < 3; ++i)
            audio += oggPage(0, 1000 * (i + 1), pattern(900, char('a' + i)), 2 + i);
        QTest::newRow("headers only") << ident + comment << QByteArray();
        QTest::newRow("next link without audio") << ident + comment + audio + ident + comment << ident + comment + audio;
    }
    void oggHeadersAloneAreNoTrack()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, kept);
        HostileStation station;
        station.head = okHead("application/ogg", std::nullopt);
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture({u"FM"_qs, u"u"_qs, u"OGG"_qs, 96});
        capture.start(station.url());
        station.send(body);
        QTest::qWait(300);
        capture.clock->advance(3000);
        capture.stop();
        QCOMPARE(capture.files(), capture.savedPaths());
        QCOMPARE(capture.saved.size(), kept.isEmpty() ? 0 : 1);
        if (!kept.isEmpty())
            QCOMPARE(readFile(*capture.saved[0].filePath), kept);
    }

    // An ICY title on an Ogg stream: one that comes within a few seconds of audio before the next link
    // names that link, and the link before keeps its end; one in the middle of a link cuts at the next
    // page, and the new file begins with the link's header pages; one too late at the stop cuts nothing.
    void oggTitleNearALink_data()
    {
        QTest::addColumn<int>("titleAfter"); // audio pages of Alpha before the title
        QTest::addColumn<bool>("stopEarly"); // stop 1 s after the title, before Beta
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("alphaPages"); // Alpha's audio pages in its file; the rest follow the title
        QTest::newRow("1 s before the link") << 18 << false << QStringList{u"Alpha"_qs, u"Relay"_qs} << QList<int>{20};
        QTest::newRow("mid-link") << 6 << false << QStringList{u"Alpha"_qs, u"Relay"_qs, u"Beta"_qs}
                                  << QList<int>{6, 14};
        // Large pages: some wait for the title, those after them in the metadata loop at the stop.
        QTest::newRow("at the stop") << 12 << true << QStringList{u"Alpha"_qs} << QList<int>{20};
    }
    void oggTitleNearALink()
    {
        QFETCH(int, titleAfter);
        QFETCH(bool, stopEarly);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, alphaPages);
        const QList<QByteArray> alpha = vorbisLink("Alpha", 10, stopEarly ? 3000 : 200), beta = vorbisLink("Beta", 4);
        constexpr qsizetype kInterval = 50;
        // The title comes at the first boundary inside Alpha's next audio page.
        const QByteArray before = joinedPages(alpha.mid(0, 2 + titleAfter));
        const qsizetype boundary = (before.size() / kInterval + 1) * kInterval;
        const QByteArray pages = joinedPages(alpha) + (stopEarly ? QByteArray() : joinedPages(beta));
        // Bytes without a page push every page out of the loop's buffer; the splitter drops them.
        QByteArray stream = pages + (stopEarly ? QByteArray() : QByteArray(9000, 'j'));
        stream += QByteArray(kInterval - stream.size() % kInterval, 'j');
        QByteArray body;
        for (qsizetype at = 0; at < stream.size(); at += kInterval)
            body += stream.mid(at, kInterval) + (at + kInterval == boundary ? titleBlock(u"Relay"_qs) : QByteArray(1, '\0'));
        HostileStation station;
        station.head = okHead("application/ogg", QByteArray::number(kInterval));
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture({u"FM"_qs, u"u"_qs, u"OGG"_qs, 96});
        capture.start(station.url());
        station.send(body);
        if (!stopEarly)
            QTRY_COMPARE_WITH_TIMEOUT(capture.total, pages.size(), kWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(capture.total, before.size(), kWaitMs);
        QTest::qWait(200);
        capture.stop();
        QStringList saved;
        for (const Recording &r : capture.saved)
            saved << r.trackTitle;
        QCOMPARE(saved, titles);
        QCOMPARE(readFile(*capture.saved[0].filePath), joinedPages(alpha.mid(0, 2 + alphaPages[0])));
        if (alphaPages.size() > 1)
            QCOMPARE(readFile(*capture.saved[1].filePath), joinedPages(alpha.mid(0, 2) + alpha.mid(2 + alphaPages[0])));
        if (!stopEarly)
            QCOMPARE(readFile(*capture.saved.last().filePath), joinedPages(beta));
        QCOMPARE(capture.files(), capture.savedPaths());
    }

    // Pages still held in the loop's buffer when the stream ends go into the last file, every one.
    void oggPagesHeldBackReachTheLastFile()
    {
        QByteArray body = oggPage(kOggBos, 0, "\x01vorbis" + QByteArray(23, 'i')) + oggPage(0, 0, "\x03vorbis");
        for (int i = 0; i < 4; ++i)
            body += oggPage(0, 1000 * (i + 1), pattern(900, char('a' + i)), 2 + i);
        HostileStation station;
        station.head = okHead("application/ogg", "100");
        station.after = HostileStation::After::Stall;
        QVERIFY(station.listen());
        Capture capture({u"FM"_qs, u"u"_qs, u"OGG"_qs, 96});
        capture.start(station.url());
        capture.clock->advance(3000);
        station.send(frame(100, body + QByteArray(100 - body.size() % 100, 'j'), {}));
        station.closeAll();
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons, QStringList{u"The stream ended"_qs}, kWaitMs);
        QCOMPARE(capture.saved.size(), 1);
        QCOMPARE(readFile(*capture.saved[0].filePath), body);
        QCOMPARE(capture.total, body.size());
    }

    void stopWhileConnecting()
    {
        // Accepts, never answers: the head never arrives.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Capture capture;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await capture.service->start(QUrl(u"http://127.0.0.1:%1/"_qs.arg(silent.serverPort())));
            done = true;
        };
        auto task = run();
        QTest::qWait(100);
        QVERIFY(!done);
        capture.stop();
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QCOMPARE(capture.events, QStringList());
        QCOMPARE(capture.files(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestStreamCapture)
#include "tst_stream_capture.moc"
