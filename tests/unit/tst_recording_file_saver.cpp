// Saving a recording to a file: the proposed name, a copy byte for byte, and that a refused, broken
// or short download leaves the file already there as it was, with no leftovers beside it.
#include "core/HttpClient.h"
#include "platform/FilePicker.h"
#include "providers/recordings/RecordingFileSaver.h"
#include "services/RecordingsApi.h"

#include "SmallDisk.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

QByteArray audioBytes(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 16);
    }
    return out;
}

// An audio answer whose head announces `announced` bytes, of which `bytes` are sent before the
// connection closes.
StandinResponse audioAnswer(const QByteArray &bytes, qint64 announced)
{
    return StandinResponse::stream([bytes, announced](StandinStream *stream) {
        stream->begin(200, {{"Content-Type", "audio/mpeg"},
                            {"Content-Length", QByteArray::number(announced)},
                            {"Content-Disposition", "attachment; filename=\"x.mp3\""}});
        stream->write(bytes);
        stream->finish();
    });
}

} // namespace

class TestRecordingFileSaver : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::shared_ptr<FixedFilePicker> picker;
    std::unique_ptr<QTemporaryDir> dir;

    std::shared_ptr<RecordingsApi> api() const
    {
        auto out = std::make_shared<RecordingsApi>(server.baseUrl(), nullptr);
        out->setBearerToken(QStringLiteral("tok"));
        return out;
    }
    static Recording recording()
    {
        Recording r;
        r.id = QStringLiteral("r1");
        r.trackTitle = QStringLiteral("Night Drive");
        r.startedAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC);
        r.codec = QStringLiteral("MP3");
        return r;
    }
    QString existing(const QByteArray &bytes)
    {
        const QString path = dir->filePath(QStringLiteral("kept.mp3"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write");
        file.write(bytes);
        return path;
    }
    QByteArray read(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString failureOf(QCoro::Task<std::optional<QString>> task)
    {
        try {
            await(std::move(task));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!SmallDisk::enterOwnMountNamespace(&why)) // before the server's thread starts
            qInfo().noquote() << why;
        QVERIFY(server.start());
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        picker = std::make_shared<FixedFilePicker>(std::nullopt);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void suggestedNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("name");
        QTest::newRow("upload, five-character extension") << "upload" << "Interview.abcde" << "" << "" << "MP3" << "Interview.mp3";
        QTest::newRow("upload, six-character extension") << "upload" << "Interview.abcdef" << "" << "" << "MP3" << "Interview.abcdef.mp3";
        QTest::newRow("upload, two extensions") << "upload" << "show.tar.m4a" << "" << "" << "" << "show.tar.m4a";
        QTest::newRow("upload, only forbidden left") << "upload" << "::.mp3" << "T" << "" << "" << "T 2026-03-07 0905.mp3";
        QTest::newRow("stream, title") << "stream" << "" << "Night Drive" << "Radio One" << "MP3" << "Night Drive 2026-03-07 0905.mp3";
        QTest::newRow("stream, no title: the station") << "stream" << "" << "" << "Radio One" << "OGG" << "Radio One 2026-03-07 0905.ogg";
        QTest::newRow("stream, AAC") << "stream" << "" << "Night Drive" << "Radio One" << "AAC" << "Night Drive 2026-03-07 0905.aac";
        QTest::newRow("upload of a WAV") << "upload" << "Take 1.wav" << "" << "" << "" << "Take 1.wav";
        QTest::newRow("only forbidden characters") << "stream" << "" << "<>|" << "" << "" << "Recording 2026-03-07 0905.mp3";
        QTest::newRow("colon, slash and blank runs") << "mic" << "" << "A: b/c   d" << "" << "" << "A b c d 2026-03-07 0905.mp3";
        QTest::newRow("control characters") << "stream" << "" << "Tab\there\nnew" << "" << "" << "Tab here new 2026-03-07 0905.mp3";
        QTest::newRow("a mic take's name is no upload name") << "mic" << "Recording 2026-03-07 0905.m4a" << "Recording 2026-03-07 09:05" << "" << "" << "Recording 2026-03-07 09 05 2026-03-07 0905.m4a";
    }
    // The stamp is UTC whatever the local zone (the test runs in Asia/Kolkata, +05:30).
    void suggestedNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, original);
        QFETCH(QString, title);
        QFETCH(QString, station);
        QFETCH(QString, codec);
        QFETCH(QString, name);
        Recording r;
        r.source = recordingSourceFromName(source);
        r.originalFilename = original;
        r.trackTitle = title;
        r.stationName = station;
        r.codec = codec;
        r.startedAt = QDateTime(QDate(2026, 3, 7), QTime(14, 35), QTimeZone("Asia/Kolkata"));
        QCOMPARE(suggestedFilename(r), name);
    }

    void aSavedFileIsTheServersBytes()
    {
        const QByteArray bytes = audioBytes(3 * 1024 * 1024 + 17);
        server.script("GET", "/api/recordings/r1/audio", audioAnswer(bytes, bytes.size()));
        const QString path = existing("old contents");
        picker->setSavePath(path);
        const auto text = await(saveRecordingFile(api(), QStringLiteral("tok"), recording(), picker));
        QCOMPARE(text, std::optional<QString>(QStringLiteral("Saved to ") + path));
        QCOMPARE(picker->lastTitle(), QStringLiteral("Save recording"));
        QCOMPARE(picker->proposedName(), QStringLiteral("Night Drive 2026-03-07 0905.mp3"));
        QCOMPARE(read(path), bytes);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.mp3")});
        const RecordedRequest request = server.requests().first();
        QCOMPARE(request.target, QByteArray("/api/recordings/r1/audio?download=1"));
        QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer tok"));
    }

    void aFailedSaveLeavesTheOldFile_data()
    {
        QTest::addColumn<StandinResponse>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused") << StandinResponse::json("{\"error\":\"gone\"}", 404) << "HTTP 404";
        // Qt's transport notices the early close itself; the length check stands behind it.
        QTest::newRow("shorter than announced") << audioAnswer(audioBytes(5000), 9000) << "";
        StandinResponse reset = audioAnswer({}, 0);
        reset.producer = [](StandinStream *stream) {
            stream->begin(200, {{"Content-Type", "audio/mpeg"}, {"Content-Length", "100000"}});
            stream->write(audioBytes(40000));
            QTimer::singleShot(100, stream, [stream] { stream->abort(); });
        };
        QTest::newRow("broken off") << reset << "";
    }
    void aFailedSaveLeavesTheOldFile()
    {
        QFETCH(StandinResponse, answer);
        QFETCH(QString, error);
        server.script("GET", "/api/recordings/r1/audio", answer);
        const QString path = existing("the user's earlier copy");
        picker->setSavePath(path);
        const QString failure = failureOf(saveRecordingFile(api(), QStringLiteral("tok"), recording(), picker));
        QVERIFY2(!failure.isEmpty(), "the save did not fail");
        QVERIFY2(failure.contains(error), qPrintable(failure));
        QCOMPARE(read(path), QByteArray("the user's earlier copy"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.mp3")});
    }

    // The disk fills with the body's last piece, which the file still held in its buffer: the save
    // fails and the user's earlier copy stays, not a file cut short in its place.
    void aFullDiskLeavesTheOldFile()
    {
        SmallDisk disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QByteArray bytes = audioBytes(62 * 1024); // more than the disk has beside the old copy
        StandinResponse answer = audioAnswer({}, 0);
        answer.producer = [bytes](StandinStream *stream) {
            stream->begin(200, {{"Content-Type", "audio/mpeg"},
                                {"Content-Length", QByteArray::number(bytes.size())}});
            stream->write(bytes.first(bytes.size() - 2048));
            // The tail comes on its own, small enough to wait in the file's buffer.
            QTimer::singleShot(300, stream, [stream, tail = bytes.last(2048)] {
                stream->write(tail);
                stream->finish();
            });
        };
        server.script("GET", "/api/recordings/r1/audio", answer);
        const QString path = disk.filePath(QStringLiteral("kept.mp3"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the user's earlier copy");
        }
        picker->setSavePath(path);
        const QString failure = failureOf(
            saveRecordingFile(api(), QStringLiteral("tok"), recording(), picker, DiskBudget::ofBytes(1 << 30)));
        QVERIFY2(!failure.isEmpty(), "the save did not fail");
        QCOMPARE(read(path), QByteArray("the user's earlier copy"));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("kept.mp3")});
    }

    // A body that never ends, one that stalls, and one announced larger than the disk can spare: each
    // stops with a message that says why, leaves the chosen file as it was, and nothing beside it.
    void anUnboundedSaveStopsAndLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("endless") << "endless" << "Stopped after";
        QTest::newRow("stalled") << "stalled" << "No data from";
        QTest::newRow("announced larger than the disk can spare") << "announced" << "does not fit";
    }
    void anUnboundedSaveStopsAndLeavesTheOldFile()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        constexpr qint64 spare = 24 * 1024 * 1024;
        const auto sent = std::make_shared<std::atomic<qint64>>(0);
        if (fault == u"endless") {
            server.script("GET", "/api/recordings/r1/audio", endlessBody("audio/mpeg", sent, 8 * spare));
        } else if (fault == u"stalled") {
            StandinResponse stalled = audioAnswer(audioBytes(40000), 100000);
            stalled.producer = [](StandinStream *stream) {
                stream->begin(200, {{"Content-Type", "audio/mpeg"}});
                stream->write(audioBytes(40000));
            };
            server.script("GET", "/api/recordings/r1/audio", stalled);
        } else {
            server.script("GET", "/api/recordings/r1/audio", audioAnswer(audioBytes(1000), 4 * spare));
        }
        const QString path = existing("the user's earlier copy");
        picker->setSavePath(path);
        auto client = std::make_shared<PlatformHttpClient>(HttpLimits{HttpLimits::defaultMaxBodyBytes, std::chrono::milliseconds(500)});
        auto limited = std::make_shared<RecordingsApi>(server.baseUrl(), client);
        limited->setBearerToken(QStringLiteral("tok"));
        // As if the disk had only `spare` bytes to give: handed over as such, since other tests change
        // the free space of the real disk while this one runs.
        const DiskBudget budget = DiskBudget::ofBytes(spare);

        QElapsedTimer clock;
        clock.start();
        const QString failure =
            failureOf(saveRecordingFile(limited, QStringLiteral("tok"), recording(), picker, budget));
        QVERIFY2(failure.contains(error), qPrintable(failure));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(read(path), QByteArray("the user's earlier copy"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.mp3")});
        // No more than the budget and what the loopback's buffers hold.
        QVERIFY2(*sent < 2 * spare, qPrintable(QString::number(*sent)));
    }

    // A recording of its own: a broken-off download of an earlier case may still be retried by Qt.
    void aCancelledDialogDownloadsNothing()
    {
        Recording r = recording();
        r.id = QStringLiteral("r-cancelled");
        const auto text = await(saveRecordingFile(api(), QStringLiteral("tok"), r, picker));
        QCOMPARE(text, std::nullopt);
        QCOMPARE(picker->asked(), 1);
        QVERIFY(server.requestsTo("/api/recordings/r-cancelled/audio").isEmpty());
    }

    // The row menu's flow: "Preparing file…", then the answer or "Could not save the file"; signed out
    // it does nothing.
    void theMenuFlowReportsInSnackBars()
    {
        QStringList shown;
        RecordingFileSaver::Dependencies deps;
        std::optional<QString> token = QStringLiteral("tok");
        deps.api = [this] { return api(); };
        deps.accessToken = [&token] { return token; };
        deps.picker = picker;
        deps.show = [&shown](const QString &text, int) { shown << text; };
        deps.hide = [&shown] { shown << QStringLiteral("(hide)"); };
        RecordingFileSaver saver(deps);

        server.script("GET", "/api/recordings/r1/audio", StandinResponse::empty(500));
        picker->setSavePath(dir->filePath(QStringLiteral("new.mp3")));
        await(saver.saveRecording(recording()));
        QCOMPARE(shown, (QStringList{QStringLiteral("Preparing file…"), QStringLiteral("(hide)"),
                                     QStringLiteral("Could not save the file")}));
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("new.mp3"))));

        shown.clear();
        picker->setSavePath(std::nullopt);
        await(saver.saveRecording(recording()));
        QCOMPARE(shown, (QStringList{QStringLiteral("Preparing file…"), QStringLiteral("(hide)")}));

        shown.clear();
        token.reset();
        await(saver.saveRecording(recording()));
        QVERIFY(shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecordingFileSaver)
#include "tst_recording_file_saver.moc"
