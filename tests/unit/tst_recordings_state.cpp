// The recordings library and the folder tree over the stand-in: what each operation sends, when the
// list reloads, what signed out means, and that a captured track is never lost to a failed upload.
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "quillon/providers/Quillon.h"
#include "services/PendingUploads.h"
#include "services/RecordingsApi.h"

#include "LogCapture.h"
#include "SmallDisk.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

using LibraryCall = std::function<QCoro::Task<void>(RecordingsLibraryNotifier &)>;
Q_DECLARE_METATYPE(LibraryCall)

namespace {

const QByteArray kRecording = "{\"id\":\"r1\",\"startedAt\":\"2024-03-01T10:00:00Z\"}";

template <class T> LibraryCall call(std::function<QCoro::Task<T>(RecordingsLibraryNotifier &)> f)
{
    return [f](RecordingsLibraryNotifier &n) -> QCoro::Task<void> {
        auto pending = f(n);
        co_await std::move(pending);
    };
}
LibraryCall voidCall(std::function<QCoro::Task<void>(RecordingsLibraryNotifier &)> f) { return f; }

QByteArrayList targets(const QList<RecordedRequest> &requests)
{
    QByteArrayList out;
    for (const RecordedRequest &r : requests)
        out.append(r.method + ' ' + r.target);
    return out;
}

} // namespace

class TestRecordingsState : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<QString> token;
    std::optional<QString> account; // whose account is signed in, where a test tells
    std::unique_ptr<QTemporaryDir> dir;

    std::shared_ptr<RecordingsApi> makeApi() const
    {
        auto api = std::make_shared<RecordingsApi>(server.baseUrl(), nullptr);
        api->setBearerToken(token);
        return api;
    }
    std::unique_ptr<RecordingsLibraryNotifier> library()
    {
        RecordingsLibraryDependencies deps;
        deps.api = [this] { return makeApi(); };
        deps.accessToken = [this] { return token; };
        deps.account = [this] { return account; };
        deps.recordingsFolder = dir->path();
        return std::make_unique<RecordingsLibraryNotifier>(std::move(deps));
    }
    std::unique_ptr<FoldersNotifier> folders(RecordingsLibraryNotifier *lib)
    {
        FoldersDependencies deps;
        deps.api = [this] { return makeApi(); };
        deps.accessToken = [this] { return token; };
        deps.library = [lib] { return lib; };
        return std::make_unique<FoldersNotifier>(std::move(deps));
    }

    // A finished track of a capture in the recordings folder.
    Recording captured(const QString &name = QStringLiteral("take.ogg"), const QByteArray &bytes = "OggS audio")
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(bytes);
        Recording rec;
        rec.id = QStringLiteral("cap-") + name;
        rec.filePath = path;
        rec.stationName = QStringLiteral("Radio One");
        rec.startedAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
        return rec;
    }
    // The record a capture leaves beside its track, as if an earlier upload had failed.
    static void writeRecord(const Recording &rec)
    {
        PendingUpload upload;
        upload.recording = rec;
        upload.recordPath = pendinguploads::recordPathFor(*rec.filePath);
        if (!pendinguploads::write(upload))
            qFatal("cannot write the record");
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    QList<RecordedRequest> uploads() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (r.method == "PUT")
                out.append(r);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!SmallDisk::enterOwnMountNamespace(&why)) // before the server's thread starts
            qInfo().noquote() << why;
        QVERIFY(server.start());
        server.route("*", "/api/recordings*", [](const RecordedRequest &r) {
            const QByteArray &p = r.path;
            if (p == "/api/recordings")
                return StandinResponse::json("[" + kRecording + "]");
            if (p == "/api/recordings/search")
                return StandinResponse::json("[{\"id\":\"r1\",\"snippet\":\"jazz\"}]");
            if (p == "/api/recordings/bulk")
                return StandinResponse::json("{\"applied\":2}");
            if (p == "/api/recordings/folders")
                return r.method == "POST" ? StandinResponse::json("{\"id\":\"f9\",\"name\":\"New\"}")
                                          : StandinResponse::json("[{\"id\":\"f1\",\"name\":\"Jazz\"}]");
            if (p.startsWith("/api/recordings/folders/"))
                return r.method == "DELETE" ? StandinResponse::json("{\"deletedRecordings\":0}")
                                            : StandinResponse::json("{\"id\":\"f1\",\"name\":\"Jazz\"}");
            if (r.method == "DELETE")
                return StandinResponse::empty(204);
            return StandinResponse::json(kRecording);
        });
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
        token = QStringLiteral("tok");
        account.reset();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // Signed out nothing reaches the server; crop alone says why it did nothing.
    void signedOut_data()
    {
        QTest::addColumn<LibraryCall>("op");
        QTest::addColumn<QString>("failure");
        QTest::newRow("load") << voidCall([](RecordingsLibraryNotifier &n) { return n.load(); }) << QString();
        QTest::newRow("search") << call<QList<RecordingSearchHit>>([](RecordingsLibraryNotifier &n) {
            return n.search(u"jazz"_qs);
        }) << QString();
        QTest::newRow("bulk") << call<qint64>([](RecordingsLibraryNotifier &n) {
            return n.bulk({u"r1"_qs}, BulkChange{.remove = true});
        }) << QString();
        QTest::newRow("update") << voidCall([](RecordingsLibraryNotifier &n) {
            return n.updateRecording(u"r1"_qs, MetadataChange{.trackTitle = u"T"_qs});
        }) << QString();
        QTest::newRow("delete") << voidCall([](RecordingsLibraryNotifier &n) { return n.deleteRecording(u"r1"_qs); })
                                << QString();
        QTest::newRow("crop") << call<Recording>([](RecordingsLibraryNotifier &n) {
            return n.cropRecording(u"r1"_qs, 1, 2);
        }) << u"Not logged in"_qs;
        QTest::newRow("pending uploads") << voidCall([](RecordingsLibraryNotifier &n) { return n.uploadPending(); })
                                         << QString();
    }
    void signedOut()
    {
        QFETCH(LibraryCall, op);
        QFETCH(QString, failure);
        auto lib = library();
        writeRecord(captured()); // a waiting track would go up if anything went out
        token.reset();
        QCOMPARE(failureOf(op(*lib)), failure);
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!lib->isLoading() && !lib->hasError() && lib->count() == 0);
    }

    // The list is hidden while it loads; a failure is the state's, never the caller's.
    void load()
    {
        auto lib = library();
        QList<bool> loading;
        connect(lib.get(), &RecordingsLibraryNotifier::stateChanged, this, [&] { loading.append(lib->isLoading()); });
        await(lib->load());
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(lib->count(), 1);
        QCOMPARE(lib->state().recordings.first().id, u"r1"_qs);

        server.script("GET", "/api/recordings", StandinResponse::json("{\"error\":\"down\"}", 500));
        await(lib->load());
        QVERIFY(lib->hasError());
        QCOMPARE(lib->errorText(), u"Exception: HTTP 500"_qs);
        QCOMPARE(lib->count(), 0);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent"); // empty: nothing
        QTest::newRow("one character") << u"a"_qs << QByteArray();
        QTest::newRow("one character in spaces") << u"  a \t"_qs << QByteArray();
        QTest::newRow("two characters in spaces") << u" ab "_qs << QByteArray("/api/recordings/search?q=ab");
        QTest::newRow("words") << u"late jazz"_qs << QByteArray("/api/recordings/search?q=late+jazz");
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        auto lib = library();
        const QList<RecordingSearchHit> hits = await(lib->search(text));
        QCOMPARE(hits.size(), sent.isEmpty() ? 0 : 1);
        QCOMPARE(targets(server.requests()), sent.isEmpty() ? QByteArrayList() : QByteArrayList{"GET " + sent});
    }

    // Each change is followed by a reload of the whole list, after the change's own answer.
    void changesReload_data()
    {
        QTest::addColumn<LibraryCall>("op");
        QTest::addColumn<QByteArray>("change");
        QTest::newRow("bulk") << call<qint64>([](RecordingsLibraryNotifier &n) {
            return n.bulk({u"r1"_qs, u"r2"_qs}, BulkChange{.addTags = {u"x"_qs}});
        }) << QByteArray("POST /api/recordings/bulk");
        QTest::newRow("update") << voidCall([](RecordingsLibraryNotifier &n) {
            return n.updateRecording(u"r1"_qs, MetadataChange{.moveToRoot = true});
        }) << QByteArray("PATCH /api/recordings/r1");
        QTest::newRow("crop") << call<Recording>([](RecordingsLibraryNotifier &n) {
            return n.cropRecording(u"r1"_qs, 1, 2);
        }) << QByteArray("POST /api/recordings/r1/crop");
        QTest::newRow("delete") << voidCall([](RecordingsLibraryNotifier &n) { return n.deleteRecording(u"r1"_qs); })
                                << QByteArray("DELETE /api/recordings/r1");
    }
    void changesReload()
    {
        QFETCH(LibraryCall, op);
        QFETCH(QByteArray, change);
        auto lib = library();
        QCOMPARE(failureOf(op(*lib)), QString());
        QCOMPARE(targets(server.requests()), (QByteArrayList{change, "GET /api/recordings"}));
        QCOMPARE(lib->count(), 1);
    }

    // bulk answers the server's count and crop the new recording, after their reloads.
    void changeAnswers()
    {
        auto lib = library();
        QCOMPARE(await(lib->bulk({u"r1"_qs, u"r2"_qs}, BulkChange{.remove = true})), qint64(2));
        QCOMPARE(await(lib->cropRecording(u"r1"_qs, 1, 2)).id, u"r1"_qs);
        QCOMPARE(server.requestsTo("/api/recordings").size(), 2);
    }

    // A refused change reaches the caller with the server's reason, and the list is left as it was.
    void failedChangeLeavesTheList()
    {
        auto lib = library();
        await(lib->load());
        server.clearRequests();
        QSignalSpy changed(lib.get(), &RecordingsLibraryNotifier::stateChanged);
        server.script("POST", "/api/recordings/bulk", StandinResponse::json("{\"error\":\"no such folder\"}", 400));
        QCOMPARE(failureOf(lib->bulk({u"r1"_qs}, BulkChange{.folderId = u"gone"_qs})),
                 u"Exception: HTTP 400: {\"error\":\"no such folder\"}"_qs);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(lib->count(), 1);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(await(lib->bulk({}, BulkChange{.remove = true})), qint64(0));
        QCOMPARE(server.requests().size(), 1);
    }

    void uploadNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("slashes") << u"/home/a/Documents/recordings/x.ogg"_qs << u"x.ogg"_qs;
        QTest::newRow("backslashes") << u"C:\\Users\\a\\Documents\\recordings\\x.ogg"_qs << u"x.ogg"_qs;
        QTest::newRow("mixed") << u"C:\\Users\\a/Documents\\recordings/sub\\x y.ogg"_qs << u"x y.ogg"_qs;
        QTest::newRow("bare") << u"x.ogg"_qs << u"x.ogg"_qs;
    }
    void uploadNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(RecordingsLibraryNotifier::uploadName(path), name);
    }

    // The server confirmed it: the track and its record go, the list reloads. A path that mixes
    // separators goes up under the name after the last one.
    void uploadSucceeds()
    {
        auto lib = library();
        const Recording rec = captured(u"morning\\take 1.ogg"_qs);
        await(lib->uploadRecording(rec));
        QCOMPARE(targets(server.requests()), (QByteArrayList{"PUT /api/recordings/cap-morning%5Ctake%201.ogg",
                                                             "GET /api/recordings"}));
        const QByteArray body = server.requests().first().body;
        QVERIFY(body.contains("; filename=\"take 1.ogg\"\r\n"));
        QVERIFY(!body.contains("filePath"));
        QVERIFY(!QFile::exists(*rec.filePath));
        QVERIFY(!QFile::exists(pendinguploads::recordPathFor(*rec.filePath)));
        QCOMPARE(lib->count(), 1);
    }

    // Refused (5xx, 401) or cut off: the track and its record stay, the list is not touched, and the
    // next start uploads them; only then are they gone.
    void failedUploadIsOfferedAgain_data()
    {
        QTest::addColumn<StandinResponse>("answer");
        QTest::addColumn<QString>("logged");
        QTest::newRow("server error") << StandinResponse::json("{\"error\":\"disk full\"}", 503)
                                      << u"Failed to upload recording: UploadFailed(503): disk full"_qs;
        QTest::newRow("unauthorised") << StandinResponse::json("{}", 401)
                                      << u"Failed to upload recording: UploadFailed(401): HTTP 401"_qs;
        StandinResponse cut;
        cut.dropConnection = true;
        QTest::newRow("connection lost") << cut << u"Failed to upload recording: ClientException: "_qs;
    }
    void failedUploadIsOfferedAgain()
    {
        QFETCH(StandinResponse, answer);
        QFETCH(QString, logged);
        const Recording rec = captured();
        const QString sidecar = pendinguploads::recordPathFor(*rec.filePath);
        {
            auto lib = library();
            LogCapture log;
            QSignalSpy changed(lib.get(), &RecordingsLibraryNotifier::stateChanged);
            server.script("PUT", "/api/recordings/*", answer);
            await(lib->uploadRecording(rec));
            QCOMPARE(uploads().size(), 1);
            QCOMPARE(server.requests().size(), 1); // no reload
            QCOMPARE(changed.count(), 0);
            QVERIFY2(!log.linesStartingWith(logged).isEmpty(), qPrintable(log.lines().join(u'\n')));
            QVERIFY(QFile::exists(*rec.filePath));
            QVERIFY(QFile::exists(sidecar));
        }
        server.clearRequests();
        auto nextRun = library();
        await(nextRun->uploadPending());
        QCOMPARE(targets(server.requests()), (QByteArrayList{"PUT /api/recordings/cap-take.ogg", "GET /api/recordings"}));
        // The record kept the details the capture gave.
        QVERIFY(uploads().first().body.contains("\"stationName\":\"Radio One\""));
        QVERIFY(!QFile::exists(*rec.filePath));
        QVERIFY(!QFile::exists(sidecar));
    }

    // An answer that trickles (a byte now and then, so no idle limit fires) still ends: the upload has a
    // total limit, and the track stays with its record, not "in flight": the next offer sends it.
    void aTricklingAnswerEndsAndIsOfferedAgain()
    {
        RecordingsLibraryDependencies deps;
        deps.api = [this] { return makeApi(); };
        deps.accessToken = [this] { return token; };
        deps.recordingsFolder = dir->path();
        deps.uploadTimeBase = std::chrono::milliseconds(1500);
        RecordingsLibraryNotifier lib(std::move(deps));
        server.script("PUT", "/api/recordings/*", StandinResponse::stream([](StandinStream *stream) {
            stream->begin(200, {{"Content-Type", "application/json"}});
            auto *drip = new QTimer(stream);
            QObject::connect(drip, &QTimer::timeout, stream, [stream] { stream->write(" "); });
            drip->start(200);
        }));
        const Recording rec = captured();
        writeRecord(rec);
        QElapsedTimer took;
        took.start();
        await(lib.uploadRecording(rec));
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(QFile::exists(*rec.filePath));
        QVERIFY(QFile::exists(pendinguploads::recordPathFor(*rec.filePath)));
        QVERIFY(!lib.isUploading(*rec.filePath));
        await(lib.uploadPending());
        QCOMPARE(uploads().size(), 2);
        QVERIFY(!QFile::exists(*rec.filePath));
        QVERIFY(!QFile::exists(pendinguploads::recordPathFor(*rec.filePath)));
    }

    // A track that is being uploaded is not sent a second time, whoever asks meanwhile.
    void noDoubleUpload()
    {
        auto lib = library();
        const Recording rec = captured();
        StandinResponse slow = StandinResponse::json(kRecording);
        slow.delay = std::chrono::milliseconds(300);
        server.script("PUT", "/api/recordings/*", slow);
        auto first = lib->uploadRecording(rec);
        QVERIFY(lib->isUploading(*rec.filePath));
        await(lib->uploadPending());
        await(lib->uploadRecording(rec));
        await(std::move(first));
        QCOMPARE(uploads().size(), 1);
        QVERIFY(!QFile::exists(*rec.filePath));
        await(lib->uploadPending());
        QCOMPARE(uploads().size(), 1);
    }

    // The folder may hold files that are not ours: only records of ours are read, and only one whose
    // track is gone is removed. A user's "notes.json", an "a.json" without "a", a JSON file beside an
    // audio file, a JSON file without our marker under a record's name, files not named as tracks are:
    // all stay, and nothing is sent.
    void pendingSweepTouchesOnlyOurRecords()
    {
        auto lib = library();
        const QStringList theirs{u"notes.json"_qs, u"a.json"_qs, u"song.mp3"_qs, u"song.mp3.json"_qs,
                                 u"theirs.ogg"_qs, u"theirs.ogg.upload.json"_qs, u"no record.ogg"_qs};
        writeFile(dir->filePath(u"notes.json"_qs), "{\"todo\":\"call back\"}");
        writeFile(dir->filePath(u"a.json"_qs), kRecording); // the very shape of a recording
        writeFile(dir->filePath(u"song.mp3"_qs), "ID3 audio");
        writeFile(dir->filePath(u"song.mp3.json"_qs), kRecording);
        writeFile(dir->filePath(u"theirs.ogg"_qs), "OggS");
        writeFile(dir->filePath(u"theirs.ogg.upload.json"_qs), kRecording);
        writeFile(dir->filePath(u"no record.ogg"_qs), "OggS");
        Recording gone = captured(u"gone.ogg"_qs);
        writeRecord(gone);
        QFile::remove(*gone.filePath);

        await(lib->uploadPending());
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!QFile::exists(pendinguploads::recordPathFor(*gone.filePath)));
        QStringList left = QDir(dir->path()).entryList(QDir::Files);
        QStringList expected = theirs;
        left.sort();
        expected.sort();
        QCOMPARE(left, expected);
    }

    // A track whose record cannot be read, or that never got one, is still the user's: the sweep offers
    // it from what the file says (its name, size and times), the log names the record, and nothing goes
    // before the server has it. A retry sends it under the same id.
    void aTrackWithoutAReadableRecordIsOfferedFromItsFile_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("record");
        QTest::newRow("empty") << std::optional<QByteArray>("");
        QTest::newRow("cut short")
            << std::optional<QByteArray>("{\"wavorlyUpload\":1,\"kind\":\"track\",\"audio\":\"/x/y");
        QTest::newRow("garbage") << std::optional<QByteArray>(QByteArray("\x00\xff\x13garbage\x7f", 12));
        QTest::newRow("marker without the rest") << std::optional<QByteArray>("{\"wavorlyUpload\":1}");
        QTest::newRow("none at all") << std::optional<QByteArray>();
    }
    void aTrackWithoutAReadableRecordIsOfferedFromItsFile()
    {
        QFETCH(std::optional<QByteArray>, record);
        const QString name = u"radio_one_news_1700000000000.mp3"_qs;
        const QString track = dir->filePath(name);
        const QString recordPath = pendinguploads::recordPathFor(track);
        const QByteArray audio = QByteArray("ID3") + QByteArray(5000, 'a');
        writeFile(track, audio);
        if (record)
            writeFile(recordPath, *record);

        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503));
        {
            auto lib = library();
            LogCapture log;
            await(lib->uploadPending());
            QCOMPARE(uploads().size(), 1);
            const QString named = record ? recordPath : track;
            QVERIFY2(!log.lines().filter(named).isEmpty(), qPrintable(log.lines().join(u'\n')));
        }
        // Refused: nothing is gone, the damaged record not even touched.
        QCOMPARE(QFile(track).size(), audio.size());
        QCOMPARE(QFile::exists(recordPath), bool(record));
        if (record) {
            QFile kept(recordPath);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), *record);
        }

        server.clearScripts();
        auto lib = library();
        await(lib->uploadPending());
        const QList<RecordedRequest> sent = uploads();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).target, sent.at(0).target);
        const QByteArray &body = sent.at(1).body;
        QVERIFY(body.contains("; filename=\"" + name.toUtf8() + "\"\r\n"));
        QVERIFY(body.contains(audio));
        QVERIFY(body.contains("\"source\":\"stream\""));
        QVERIFY(body.contains("\"fileSize\":" + QByteArray::number(audio.size())));
        QVERIFY(body.contains("\"startedAt\":\"2023-11-14T22:13:20")); // the name's milliseconds
        QVERIFY(!QFile::exists(track));
        QVERIFY(!QFile::exists(recordPath));
    }

    // A track of ours is a regular file in the folder: a link there, with a record of ours beside it, is
    // never followed, and the file it points at never leaves the machine.
    void aLinkedTrackIsNeverFollowed()
    {
        QTemporaryDir elsewhere;
        const QString secret = elsewhere.filePath(u"secret.txt"_qs);
        writeFile(secret, "the user's secret");
        Recording rec = captured(u"radio_one_news_1700000000000.mp3"_qs);
        QVERIFY(QFile::remove(*rec.filePath));
        QVERIFY(QFile::link(secret, *rec.filePath));
        writeRecord(rec);

        auto lib = library();
        LogCapture log;
        await(lib->uploadPending());
        await(lib->uploadRecording(rec));
        for (const RecordedRequest &r : uploads())
            QVERIFY(!r.body.contains("the user's secret"));
        QVERIFY(!log.lines().filter(pendinguploads::recordPathFor(*rec.filePath)).isEmpty());
        QVERIFY(QFileInfo(*rec.filePath).isSymLink());
        QVERIFY(QFile::exists(secret));
    }

    // A record that cannot be written whole (a full disk) leaves the one before it as it was.
    void aFailedRecordWriteKeepsTheRecordBefore()
    {
        SmallDisk disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        PendingUpload upload;
        upload.recording = captured(u"a_b_1700000000000.mp3"_qs);
        upload.recording.filePath = disk.filePath(u"a_b_1700000000000.mp3"_qs);
        upload.recordPath = pendinguploads::recordPathFor(*upload.recording.filePath);
        upload.state = PendingUpload::State::writing;
        upload.recording.fileSize = 1000;
        QVERIFY(pendinguploads::write(upload));
        // Fill the disk to its last byte.
        QFile filler(disk.filePath(u"filler"_qs));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();

        upload.state = PendingUpload::State::closed;
        upload.recording.fileSize = 90000;
        QString error;
        QVERIFY(!pendinguploads::write(upload, &error));
        QVERIFY(!error.isEmpty());
        const std::optional<PendingUpload> kept = pendinguploads::read(upload.recordPath);
        QVERIFY(kept);
        QCOMPARE(kept->state, PendingUpload::State::writing);
        QCOMPARE(kept->recording.fileSize, 1000);
        // No temporary file is left behind to fill the disk further.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"a_b_1700000000000.mp3.upload.json"_qs, u"filler"_qs}));
    }

    // What an earlier version left in the documents folder: a track with the record it wrote beside it
    // goes up and then both go; the user's own files there, and a record naming another file, stay.
    void legacyFolderGivesUpOnlyItsOwnTracks()
    {
        QTemporaryDir legacy;
        RecordingsLibraryDependencies deps;
        deps.api = [this] { return makeApi(); };
        deps.accessToken = [this] { return token; };
        deps.recordingsFolder = dir->path();
        deps.legacyFolder = legacy.path();
        RecordingsLibraryNotifier lib(std::move(deps));
        Recording old;
        old.id = u"legacy-1"_qs;
        old.filePath = legacy.filePath(u"radio_one_news_1700000000000.mp3"_qs);
        old.stationName = u"Radio One"_qs;
        old.startedAt = QDateTime(QDate(2023, 11, 14), QTime(22, 13), Qt::UTC);
        writeFile(*old.filePath, "ID3 old track");
        writeFile(*old.filePath + u".json"_qs, old.toJson().toJson());
        writeFile(legacy.filePath(u"notes.json"_qs), "{}");
        writeFile(legacy.filePath(u"a.json"_qs), kRecording);
        writeFile(legacy.filePath(u"mine.mp3"_qs), "ID3 mine");
        Recording other = old;
        other.filePath = u"/elsewhere/other.mp3"_qs;
        writeFile(legacy.filePath(u"mine.mp3.json"_qs), other.toJson().toJson());

        await(lib.uploadPending());
        QCOMPARE(targets(server.requests()), (QByteArrayList{"PUT /api/recordings/legacy-1", "GET /api/recordings"}));
        QStringList left = QDir(legacy.path()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{u"a.json"_qs, u"mine.mp3"_qs, u"mine.mp3.json"_qs, u"notes.json"_qs}));
    }

    // Captured while signed out: the record is written, and the sign-in's sweep sends it.
    void signedOutCaptureWaitsForSignIn()
    {
        auto lib = library();
        const Recording rec = captured();
        token.reset();
        await(lib->uploadRecording(rec));
        QVERIFY(server.requests().isEmpty());
        QVERIFY(QFile::exists(pendinguploads::recordPathFor(*rec.filePath)));
        token = QStringLiteral("tok");
        await(lib->uploadPending());
        QCOMPARE(uploads().size(), 1);
        QVERIFY(!QFile::exists(*rec.filePath));
    }

    // A track goes up only as the account it was captured for: while another is signed in it waits,
    // file and record on disk, and the sweep of its own account's sign-in sends it. A record from
    // before accounts were kept goes to whoever is signed in.
    void aTrackGoesUpOnlyAsItsAccount()
    {
        auto lib = library();
        account = u"alice"_qs;
        token = u"alice"_qs;
        const Recording bobs = captured(u"bob.ogg"_qs);
        await(lib->uploadRecording(bobs, u"bob"_qs));
        const Recording old = captured(u"old.ogg"_qs);
        writeRecord(old);
        await(lib->uploadPending());
        QCOMPARE(targets(uploads()), QByteArrayList{"PUT /api/recordings/cap-old.ogg"});
        QVERIFY(QFile::exists(*bobs.filePath));
        QVERIFY(QFile::exists(pendinguploads::recordPathFor(*bobs.filePath)));

        server.clearRequests();
        account = u"bob"_qs;
        token = u"bob"_qs;
        await(lib->uploadPending());
        QCOMPARE(targets(uploads()), QByteArrayList{"PUT /api/recordings/cap-bob.ogg"});
        QCOMPARE(uploads().first().header("Authorization"), std::optional<QByteArray>("Bearer bob"));
        QVERIFY(uploads().first().body.contains("\"stationName\":\"Radio One\""));
        QVERIFY(!QFile::exists(*bobs.filePath));
        QVERIFY(!QFile::exists(pendinguploads::recordPathFor(*bobs.filePath)));
    }

    // The container offers waiting tracks again when the account goes from signed out to signed in.
    void signInUploadsWhatWaits()
    {
        QTemporaryDir prefs;
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(prefs.filePath(u"prefs.ini"_qs));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_qs;
        o.recordingsFolder = dir->path();
        Container container(std::move(o));
        QuillonNotifier &account = container.quillon().store();
        await(account.hydrate());
        RecordingsLibraryNotifier &lib = container.recordingsLibrary();
        QCOMPARE(lib.recordingsFolder(), dir->path());
        const Recording rec = captured();
        await(lib.uploadRecording(rec)); // signed out: kept for later
        QVERIFY(server.requests().isEmpty());

        account.setOidcTokens(u"token-1"_qs, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_qs);
        QTRY_COMPARE(uploads().size(), 1);
        QCOMPARE(uploads().first().header("Authorization").value_or(QByteArray()), QByteArray("Bearer token-1"));
        QTRY_VERIFY(!QFile::exists(*rec.filePath));
        // A new token of the same session is no sign-in.
        account.setOidcTokens(u"token-2"_qs, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_qs);
        writeRecord(captured(u"second.ogg"_qs));
        QTest::qWait(200);
        QCOMPARE(uploads().size(), 1);
    }

    // ---- folders

    void foldersLoad()
    {
        auto lib = library();
        auto f = folders(lib.get());
        await(f->load());
        QCOMPARE(f->count(), 1);
        QCOMPARE(f->pathLabel(u"f1"_qs), u"Jazz"_qs);

        LogCapture log;
        server.script("GET", "/api/recordings/folders", StandinResponse::empty(500));
        await(f->load());
        QCOMPARE(f->count(), 1); // the tree shown stays
        QCOMPARE(log.linesStartingWith(u"folders load failed: Exception: HTTP 500"_qs).size(), 1);

        server.clearRequests();
        token.reset();
        await(f->load());
        QCOMPARE(f->count(), 0);
        QCOMPARE(await(f->create(u"x"_qs, std::nullopt)), std::optional<RecordingFolder>());
        QCOMPARE(await(f->remove(u"f1"_qs, true)), qint64(0));
        await(f->rename(u"f1"_qs, u"y"_qs));
        await(f->move(u"f1"_qs, std::nullopt));
        QVERIFY(server.requests().isEmpty());
    }

    void folderChanges()
    {
        auto lib = library();
        auto f = folders(lib.get());
        const std::optional<RecordingFolder> made = await(f->create(u"New"_qs, u"f1"_qs));
        QCOMPARE(made->id, u"f9"_qs);
        await(f->move(u"f1"_qs, std::nullopt));
        await(f->rename(u"f1"_qs, u"Blues"_qs));
        QCOMPARE(await(f->remove(u"f1"_qs, false)), qint64(0));
        QCOMPARE(targets(server.requests()),
                 (QByteArrayList{"POST /api/recordings/folders", "GET /api/recordings/folders",
                                 "PATCH /api/recordings/folders/f1", "GET /api/recordings/folders",
                                 "PATCH /api/recordings/folders/f1", "GET /api/recordings/folders",
                                 "DELETE /api/recordings/folders/f1?mode=lift", "GET /api/recordings/folders",
                                 "GET /api/recordings"}));
        QCOMPARE(server.requests()[2].body, QByteArray("{\"parentId\":null}"));
        QCOMPARE(lib->count(), 1);

        // A refusal reaches the caller, with no reload.
        server.clearRequests();
        server.script("POST", "/api/recordings/folders", StandinResponse::json("{\"error\":\"Name taken\"}", 409));
        const QString failure = failureOf(f->create(u"Jazz"_qs, std::nullopt));
        QCOMPARE(wavorly::folderErrorReason(failure, u"Could not save folder"_qs), u"Name taken"_qs);
        QCOMPARE(server.requests().size(), 1);
    }

    void folderErrorReason_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("body form") << u"Exception: HTTP 409: {\"error\":\"Name taken\"}"_qs << u"Name taken"_qs;
        QTest::newRow("spaces around the colon") << u"{\"error\" :\t \"Too deep\"}"_qs << u"Too deep"_qs;
        QTest::newRow("first of two") << u"{\"error\":\"one\",\"x\":{\"error\":\"two\"}}"_qs << u"one"_qs;
        QTest::newRow("empty reason") << u"{\"error\":\"\"}"_qs << u"fallback"_qs;
        QTest::newRow("not a text") << u"{\"error\":42}"_qs << u"fallback"_qs;
        QTest::newRow("status only") << u"Exception: HTTP 500"_qs << u"fallback"_qs;
        QTest::newRow("unquoted key") << u"error: \"x\""_qs << u"fallback"_qs;
        QTest::newRow("a later good one") << u"{\"error\":1,\"error\":\"late\"}"_qs << u"late"_qs;
    }
    void folderErrorReason()
    {
        QFETCH(QString, error);
        QFETCH(QString, reason);
        QCOMPARE(wavorly::folderErrorReason(error, u"fallback"_qs), reason);
    }

    void currentFolder()
    {
        CurrentFolder current;
        QSignalSpy changed(&current, &CurrentFolder::changed);
        QVERIFY(!current.folderId());
        current.setFolderIdVariant(u"f1"_qs);
        QCOMPARE(current.folderId(), std::optional(u"f1"_qs));
        current.setFolderIdVariant(QVariant());
        QVERIFY(!current.folderId());
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRecordingsState)
#include "tst_recordings_state.moc"
