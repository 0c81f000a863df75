// The registry of offline copies as stored ("recording_downloads", read back), copyWith, and the names
// a copy's task and file get, hostile ids included.
#include "core/Json.h"
#include "core/Preferences.h"
#include "platform/TransferManager.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "services/DownloadService.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;

namespace {

Recording recording(const QString &id, const QString &originalFilename = {}, const QString &codec = {})
{
    Recording r;
    r.id = id;
    r.stationName = QStringLiteral("Radio Eins");
    r.trackTitle = QStringLiteral("Morning");
    r.tags = {QStringLiteral("news")};
    r.codec = codec;
    r.originalFilename = originalFilename;
    r.fileSize = 1234;
    r.startedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    r.endedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    return r;
}

QByteArray written(const json::Value &value)
{
    return value.toJson();
}

} // namespace

class TestRecordingDownloads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedRegistryReadsBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QDateTime>("downloadedAt");
        QTest::newRow("finished") << int(DownloadStatus::Downloaded) << "/data/recordings/r1.mp3" << 1.0
                                  << QDateTime(QDate(2024, 5, 2), QTime(8, 30, 15, 250), Qt::LocalTime);
        QTest::newRow("queued, nothing yet")
            << int(DownloadStatus::Queued) << QString() << 0.0 << QDateTime();
        QTest::newRow("downloading") << int(DownloadStatus::Downloading) << QString() << 0.375 << QDateTime();
        // Stored as reported, never clamped.
        QTest::newRow("progress beyond one")
            << int(DownloadStatus::Failed) << QString() << 1.5 << QDateTime();
    }
    void storedRegistryReadsBack()
    {
        QFETCH(int, status);
        QFETCH(QString, filePath);
        QFETCH(double, progress);
        QFETCH(QDateTime, downloadedAt);
        QTemporaryDir dir;
        auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        RecordingDownloadsNotifier registry(prefs, dir.path());
        RecordingDownload copy;
        copy.recording = recording(QStringLiteral("r1"), QStringLiteral("Take 1.WAV"), QStringLiteral("pcm"));
        copy.status = DownloadStatus(status);
        if (!filePath.isEmpty()) copy.filePath = filePath;
        copy.progress = progress;
        if (downloadedAt.isValid()) copy.downloadedAt = downloadedAt;
        registry.put(copy);
        RecordingDownload other = copy;
        other.recording.id = QStringLiteral("../other");
        registry.put(other);

        const QByteArray text = prefs->text(RecordingDownloadsNotifier::preferenceKey)->toUtf8();
        const QJsonObject stored = json::parseObject(text);
        QCOMPARE(stored.keys(), (QStringList{QStringLiteral("../other"), QStringLiteral("r1")}));
        const QJsonObject entry = stored.value(QStringLiteral("r1")).toObject();
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), downloadStatusName(copy.status));
        QCOMPARE(entry.value(QStringLiteral("file_path")).isNull(), filePath.isEmpty());
        QCOMPARE(entry.value(QStringLiteral("downloaded_at")).isNull(), !downloadedAt.isValid());

        const RecordingDownload back = RecordingDownload::fromJson(entry);
        QCOMPARE(back.status, copy.status);
        QCOMPARE(back.filePath, copy.filePath);
        QCOMPARE(back.progress, copy.progress);
        QCOMPARE(back.downloadedAt, copy.downloadedAt);
        QCOMPARE(written(back.recording.toJson()), written(copy.recording.toJson()));
        QCOMPARE(written(back.toJson()), written(copy.toJson()));
        QCOMPARE(
            RecordingDownload::fromJson(stored.value(QStringLiteral("../other")).toObject()).recording.id,
            QStringLiteral("../other"));
    }

    void storedEntryOfAnotherShapeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no recording") << QByteArray("{\"status\":\"queued\"}");
        QTest::newRow("unknown status")
            << QByteArray("{\"recording\":{\"id\":\"r1\"},\"status\":\"paused\"}");
        QTest::newRow("progress as text")
            << QByteArray("{\"recording\":{\"id\":\"r1\"},\"status\":\"queued\",\"progress\":\"0.5\"}");
        QTest::newRow("time that is no time") << QByteArray(
            "{\"recording\":{\"id\":\"r1\"},\"status\":\"downloaded\",\"downloaded_at\":\"yesterday\"}");
    }
    void storedEntryOfAnotherShapeIsRefused()
    {
        QFETCH(QByteArray, entry);
        QVERIFY_THROWS_EXCEPTION(std::exception, RecordingDownload::fromJson(json::parseObject(entry)));
    }

    void copyWithKeepsWhatIsNotGiven()
    {
        RecordingDownload start;
        start.recording = recording(QStringLiteral("r1"));
        start.status = DownloadStatus::Downloading;
        start.progress = 0.25;

        const RecordingDownload failed = start.copyWith(DownloadStatus::Failed);
        QCOMPARE(failed.status, DownloadStatus::Failed);
        QCOMPARE(failed.progress, 0.25);
        QCOMPARE(failed.filePath, std::nullopt);
        QCOMPARE(failed.downloadedAt, std::nullopt);

        const QDateTime at(QDate(2024, 5, 2), QTime(8, 0));
        const RecordingDownload done =
            start.copyWith(DownloadStatus::Downloaded, QStringLiteral("/data/recordings/r1.mp3"), 1.0, at);
        QCOMPARE(done.filePath, QStringLiteral("/data/recordings/r1.mp3"));
        QCOMPARE(done.progress, 1.0);
        QCOMPARE(done.downloadedAt, at);
        QCOMPARE(written(done.recording.toJson()), written(start.recording.toJson()));

        // A later status change keeps the finished copy's path and time.
        const RecordingDownload again = done.copyWith(DownloadStatus::Failed);
        QCOMPARE(again.filePath, done.filePath);
        QCOMPARE(again.downloadedAt, at);
        QCOMPARE(again.progress, 1.0);
    }

    void fileExtension_data()
    {
        QTest::addColumn<QString>("originalFilename");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upload of a WAV") << "Take 1.WAV"
                                         << ""
                                         << ".wav";
        QTest::newRow("upload of raw AAC") << "news.aac"
                                           << "AAC"
                                           << ".aac";
        QTest::newRow("upload of Opus") << "show.Opus"
                                        << ""
                                        << ".ogg";
        QTest::newRow("captured AAC") << ""
                                      << "AAC"
                                      << ".aac";
        QTest::newRow("captured HE-AAC") << ""
                                         << "AAC+"
                                         << ".aac";
        QTest::newRow("captured WMA") << ""
                                      << "WMA"
                                      << ".wma";
        QTest::newRow("captured MP3") << ""
                                      << "MP3"
                                      << ".mp3";
        QTest::newRow("mp4 upload") << "clip.mp4"
                                    << "aac"
                                    << ".m4a";
        QTest::newRow("last dot counts") << "take.mp3.flac"
                                         << ""
                                         << ".flac";
        QTest::newRow("unknown extension, codec decides") << "notes.txt"
                                                          << "Vorbis"
                                                          << ".ogg";
        QTest::newRow("no dot, codec decides") << "recording"
                                               << "FLAC"
                                               << ".flac";
        QTest::newRow("Ogg codec") << ""
                                   << "audio/ogg"
                                   << ".ogg";
    }
    void fileExtension()
    {
        QFETCH(QString, originalFilename);
        QFETCH(QString, codec);
        QFETCH(QString, ext);
        QCOMPARE(DownloadService::recordingExt(recording(QStringLiteral("r1"), originalFilename, codec)),
                 ext);
    }

    // Whatever the id, the file name is one plain name inside the folder, and different ids never share one.
    void fileNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain id") << "3f2b-41_ab"
                                  << "3f2b-41_ab.mp3";
        QTest::newRow("parent path") << "../../x"
                                     << "%2E%2E%2F%2E%2E%2Fx.mp3";
        QTest::newRow("dot dot") << ".."
                                 << "%2E%2E.mp3";
        QTest::newRow("sub folder") << "a/b"
                                    << "a%2Fb.mp3";
        QTest::newRow("looks encoded") << "a%2Fb"
                                       << "a%252Fb.mp3";
        QTest::newRow("backslash") << "a\\b"
                                   << "a%5Cb.mp3";
        QTest::newRow("tilde") << "~x"
                               << "%7Ex.mp3";
        QTest::newRow("empty") << ""
                               << "~e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.mp3";
    }
    void fileNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, fileName);
        const Recording r = recording(id);
        QCOMPARE(DownloadService::recordingFileName(r), fileName);
        DownloadService service(nullptr, QStringLiteral("/data"));
        const TransferTask task = service.recordingTask(r, {}, QUrl(QStringLiteral("http://127.0.0.1/a")));
        QCOMPARE(task.id, QStringLiteral("rec-") + id);
        QCOMPARE(task.group, QStringLiteral("recording-downloads"));
        QCOMPARE(task.retries, 3);
        QCOMPARE(TransferManager::filePath(task), QStringLiteral("/data/recordings/") + fileName);
    }

    void longIdsBecomeAHash()
    {
        const QString longId(300, u'a');
        const QString name = DownloadService::recordingFileName(recording(longId));
        QVERIFY(name.size() < 255);
        QVERIFY(name.startsWith(u'~'));
        QVERIFY(name != DownloadService::recordingFileName(recording(longId + u'b')));
        QVERIFY(TransferManager::filePath(
            DownloadService(nullptr, QStringLiteral("/data")).recordingTask(recording(longId), {}, {})));
    }
};

QTEST_GUILESS_MAIN(TestRecordingDownloads)
#include "tst_recording_downloads.moc"
