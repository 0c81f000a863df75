// A microphone take through the app's own wiring: FFmpeg's sine source instead of a microphone, the
// upload queue, the stand-in's library. What arrives is the take as ffprobe reads it; the take's file
// goes only after the server took it, and a refused upload keeps it for a retry. Takes and picked files
// still waiting when the app quits come back at the next start; takes are the user's alone. A refusal
// for good waits for the user across restarts and sign-ins, captured tracks' too.
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "providers/recordings/UploadsNotifier.h"
#include "quillon/providers/Quillon.h"

#include "AudioProbe.h"
#include "SmallDisk.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include "platform/FilePicker.h"
#include "services/PendingUploads.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("mic-token");
constexpr int kWaitMs = 30000;

} // namespace

class TestMicUpload : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinRecordings> library;
    QTemporaryDir temp; // holds the takes' folder

    struct App
    {
        QTemporaryDir prefs;
        std::shared_ptr<FixedFilePicker> picker = std::make_shared<FixedFilePicker>(std::nullopt);
        std::unique_ptr<Container> container;

        // Signed in with `token`, as the account `subject` where one is given.
        App(const QString &apiBaseUrl, const QString &pending, const QString &token = kToken,
            const std::optional<QString> &subject = std::nullopt)
        {
            ContainerOverrides o;
            o.apiBaseUrl = apiBaseUrl;
            o.preferences = std::make_shared<Preferences>(prefs.filePath(QStringLiteral("prefs.ini")));
            o.secureStore = std::make_shared<InMemorySecureStore>();
            o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
            o.audioOutput = QStringLiteral("null");
            o.micInputs = std::vector<AudioInput>{
                {QStringLiteral("lavfi"), QStringLiteral("sine=frequency=440:sample_rate=44100")}};
            o.recordingsFolder = pending;
            o.filePicker = picker;
            container = std::make_unique<Container>(std::move(o));
            QuillonNotifier &account = container->quillon().store();
            await(account.hydrate());
            account.setOidcTokens(token, QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("refresh"),
                                  subject);
        }
    };

    QString pending() const { return temp.filePath(QStringLiteral("pending")); }
    QStringList takes() const { return QDir(pending()).entryList({QStringLiteral("mic-*.m4a")}, QDir::Files); }
    QStringList records() const { return QDir(pending()).entryList({QStringLiteral("*.upload.json")}, QDir::Files); }
    static int mode(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Records until the take's own clock has passed `ms`.
    static void record(MicRecordingNotifier &mic, int ms)
    {
        await(mic.startTake());
        QCOMPARE(mic.state().status, MicStatus::recording);
        QTRY_VERIFY_WITH_TIMEOUT(mic.state().elapsed >= std::chrono::milliseconds(ms), kWaitMs);
        await(mic.stopTake());
        QCOMPARE(mic.state().status, MicStatus::idle);
        QCOMPARE(mic.state().error, std::nullopt);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!SmallDisk::enterOwnMountNamespace(&why)) // before the server's thread starts
            qInfo().noquote() << why;
        QVERIFY(temp.isValid());
        ::umask(022); // what the takes must not inherit
        // Nothing goes to the system's temporary folder any more.
        qputenv("TMPDIR", temp.filePath(QStringLiteral("tmp")).toLocal8Bit());
        QVERIFY(server.start());
        const StandinMedia media = installMediaRoutes(server);
        library = installRecordingRoutes(server, {media, false});
    }

    void aTakeReachesTheLibraryAsAacLcMono()
    {
        App app(server.baseUrl(), pending());
        MicRecordingNotifier &mic = app.container->micRecording();
        UploadsNotifier &uploads = app.container->uploads();
        record(mic, 3000);
        QCOMPARE(uploads.count(), 1);
        // Its row tells the take's size and recorded length.
        QVERIFY2(QRegularExpression(QStringLiteral("^(\\d+ KB|\\d+\\.\\d MB) · 0m [34]s$")).match(uploads.state().first().details()).hasMatch(),
                 qPrintable(uploads.state().first().details()));
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(takes().isEmpty(), kWaitMs);

        const QList<QJsonObject> stored = library->recordings(kToken);
        QCOMPARE(stored.size(), 1);
        const QJsonObject rec = stored.first();
        QCOMPARE(rec.value(u"source").toString(), QStringLiteral("mic"));
        QVERIFY(rec.value(u"trackTitle").toString().startsWith(u"Recording "));
        QVERIFY(rec.value(u"originalFilename").toString().endsWith(u".m4a"));
        QVERIFY(!rec.value(u"originalFilename").toString().contains(u':'));
        const std::optional<QByteArray> audio = library->audio(kToken, rec.value(u"id").toString());
        QVERIFY(audio && !audio->isEmpty());
        const QString copy = temp.filePath(QStringLiteral("arrived.m4a"));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*audio);
        file.close();
        const AudioProbe p = probeAudio(copy);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.profile, QStringLiteral("LC"));
        QCOMPARE(p.sampleRate, 44100);
        QCOMPARE(p.channels, 1);
        QVERIFY2(p.duration > 2.5 && p.duration < 4.5, qPrintable(QString::number(p.duration)));
        QFile::remove(copy);

        // The library was reloaded after the upload, and the done row leaves by itself.
        QTRY_COMPARE_WITH_TIMEOUT(app.container->recordingsLibrary().count(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.count(), 0, kWaitMs);
    }

    // The disk fills during a take: stopping it says so, what was recorded stays with a readable record
    // (the one written when it began), and once there is space again the next start sends it.
    void aTakeOnAFullDiskIsKeptAndSaysSo()
    {
        SmallDisk disk(64 * 1024, temp.path()); // about 4 s of the voice quality
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QString folder = disk.filePath(QStringLiteral("pending"));
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);
        QString path;
        {
            App app(server.baseUrl(), folder);
            MicRecordingNotifier &mic = app.container->micRecording();
            await(mic.startTake());
            QCOMPARE(mic.state().status, MicStatus::recording);
            QTRY_VERIFY_WITH_TIMEOUT(mic.state().elapsed >= 6s, kWaitMs);
            await(mic.stopTake());
            QCOMPARE(mic.state().status, MicStatus::idle);
            QCOMPARE(mic.state().error,
                     std::optional<QString>(QStringLiteral("The disk is full. What was recorded is kept.")));
            UploadsNotifier &uploads = app.container->uploads();
            QCOMPARE(uploads.count(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::failed, kWaitMs);
            const QStringList kept = QDir(folder).entryList({QStringLiteral("mic-*.m4a")}, QDir::Files);
            QCOMPARE(kept.size(), 1);
            path = QDir(folder).filePath(kept.first());

            // The next take on the full disk says so too, whether the recorder fails at once or at the end.
            await(mic.startTake());
            if (mic.state().status == MicStatus::recording) {
                QTRY_VERIFY_WITH_TIMEOUT(mic.state().elapsed >= 1500ms, kWaitMs);
                await(mic.stopTake());
            }
            QCOMPARE(mic.state().status, MicStatus::idle);
            QVERIFY2(mic.state().error.value_or(QString()).startsWith(QStringLiteral("The disk is full")),
                     qPrintable(mic.state().error.value_or(QStringLiteral("no error"))));
        }
        const QByteArray take = bytesOf(path);
        QVERIFY2(take.size() > 16 * 1024, qPrintable(QString::number(take.size())));
        QString error;
        const std::optional<PendingUpload> record =
            pendinguploads::read(pendinguploads::recordPathFor(path), &error);
        QVERIFY2(record, qPrintable(error));
        QCOMPARE(record->kind, PendingUpload::Kind::take);

        QVERIFY2(disk.resize(8 * 1024 * 1024), qPrintable(disk.why()));
        server.clearScripts();
        App next(server.baseUrl(), folder);
        UploadsNotifier &uploads = next.container->uploads();
        QCOMPARE(await(uploads.restore()), 1);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QCOMPARE(library->audio(kToken, record->recording.id), std::optional<QByteArray>(take));
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).isEmpty(), kWaitMs);
    }

    // 429: the row says so and the take stays on disk; the retry sends it and only then is it gone.
    void aRefusedTakeIsKeptForItsRetry()
    {
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"slow down\"}", 429));
        App app(server.baseUrl(), pending());
        MicRecordingNotifier &mic = app.container->micRecording();
        UploadsNotifier &uploads = app.container->uploads();
        const qsizetype before = library->recordings(kToken).size();
        record(mic, 1500);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::failed, kWaitMs);
        QCOMPARE(uploads.state().first().errorText(), QStringLiteral("Too many uploads at once — try again shortly"));
        QCOMPARE(takes().size(), 1);

        uploads.retry(uploads.state().first().id);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(takes().isEmpty(), kWaitMs);
        QCOMPARE(library->recordings(kToken).size(), before + 1);
    }

    // Refused, then the app quits: the take (0600, in its 0700 folder, with its record) is still there,
    // and the next start queues it again by itself and sends it byte for byte; only then is it gone.
    void aWaitingTakeComesBackAtTheNextStart()
    {
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);
        QByteArray take;
        QString id;
        {
            App app(server.baseUrl(), pending());
            record(app.container->micRecording(), 1500);
            UploadsNotifier &uploads = app.container->uploads();
            QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::failed, kWaitMs);
            id = uploads.state().first().id;
            QCOMPARE(takes().size(), 1);
            QCOMPARE(records(), QStringList(takes().first() + QStringLiteral(".upload.json")));
            const QString path = QDir(pending()).filePath(takes().first());
            QCOMPARE(mode(pending()), 0700);
            QCOMPARE(mode(path), 0600);
            QCOMPARE(mode(path + QStringLiteral(".upload.json")), 0600);
            take = bytesOf(path);
            QVERIFY(!take.isEmpty());
        }
        QCOMPARE(takes().size(), 1);
        server.clearScripts();

        App next(server.baseUrl(), pending());
        UploadsNotifier &uploads = next.container->uploads();
        QCOMPARE(await(uploads.restore()), 1);
        QCOMPARE(await(uploads.restore()), 0); // already queued
        QCOMPARE(uploads.state().first().id, id);
        QVERIFY(uploads.state().first().fileName.startsWith(QStringLiteral("Recording ")));
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QCOMPARE(library->audio(kToken, id), std::optional<QByteArray>(take));
        QTRY_VERIFY_WITH_TIMEOUT(takes().isEmpty() && records().isEmpty(), kWaitMs);
    }

    // The row of a take restored after a restart shows the take's recorded length, as its record kept
    // it (to the millisecond: not read from the file again).
    void aRestoredTakeShowsItsRecordedLength()
    {
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);
        std::optional<std::chrono::milliseconds> recorded;
        QString details;
        {
            App app(server.baseUrl(), pending());
            record(app.container->micRecording(), 2500);
            UploadsNotifier &uploads = app.container->uploads();
            QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::failed, kWaitMs);
            recorded = uploads.state().first().duration;
            details = uploads.state().first().details();
        }
        QVERIFY(recorded && *recorded >= 2500ms);
        QVERIFY2(details.endsWith(u" · 0m 2s") || details.endsWith(u" · 0m 3s"), qPrintable(details));
        server.clearScripts();

        App next(server.baseUrl(), pending());
        UploadsNotifier &uploads = next.container->uploads();
        QCOMPARE(await(uploads.restore()), 1);
        QCOMPARE(uploads.state().first().duration, recorded);
        QCOMPARE(uploads.state().first().details(), details);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(takes().isEmpty() && records().isEmpty(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.count(), 0, kWaitMs); // after the library's reload
    }

    // A take kept across a restart is its account's: while another account is signed in it is neither
    // shown nor sent, and once its own account signs in again it goes up as that account.
    void aRestoredTakeWaitsForItsAccount()
    {
        const QString alice = QStringLiteral("alice-mic"), bob = QStringLiteral("bob-mic");
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);
        QString id;
        QByteArray take;
        {
            App app(server.baseUrl(), pending(), alice, QStringLiteral("alice"));
            record(app.container->micRecording(), 1500);
            UploadsNotifier &uploads = app.container->uploads();
            QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::failed, kWaitMs);
            id = uploads.state().first().id;
            QCOMPARE(takes().size(), 1);
            take = bytesOf(QDir(pending()).filePath(takes().first()));
        }
        // Its record names the account it waits for.
        QCOMPARE(records().size(), 1);
        const QByteArray kept = bytesOf(QDir(pending()).filePath(records().first()));
        QCOMPARE(QJsonDocument::fromJson(kept).object().value(u"account").toString(), QStringLiteral("alice"));
        server.clearScripts();
        server.clearRequests();

        App next(server.baseUrl(), pending(), bob, QStringLiteral("bob"));
        UploadsNotifier &uploads = next.container->uploads();
        QCOMPARE(await(uploads.restore()), 1);
        QCOMPARE(uploads.count(), 0);
        QTest::qWait(300);
        QVERIFY(server.requestsTo("/api/recordings/" + id.toUtf8()).isEmpty());
        QCOMPARE(takes().size(), 1);
        QCOMPARE(library->recordings(bob).size(), 0);

        QuillonNotifier &account = next.container->quillon().store();
        account.clearOidcTokens();
        account.setOidcTokens(alice, QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("refresh"),
                              QStringLiteral("alice"));
        QCOMPARE(uploads.count(), 1);
        QCOMPARE(uploads.state().first().id, id);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QCOMPARE(library->audio(alice, id), std::optional<QByteArray>(take));
        QCOMPARE(library->recordings(bob).size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(takes().isEmpty() && records().isEmpty(), kWaitMs);
    }

    // A picked file waits by reference: its record names it, the next start sends it, and the user's
    // file stays where it was, untouched; dismissing a waiting one drops only the record.
    void aPickedFileWaitsByReference()
    {
        const QString mine = temp.filePath(QStringLiteral("My Song.mp3"));
        {
            QFile file(mine);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(50 * 1024, 'm'));
        }
        const QString other = temp.filePath(QStringLiteral("Other.mp3"));
        QVERIFY(QFile::copy(mine, other));
        const auto picked = [](const QString &path) {
            PickedFile f;
            f.name = QFileInfo(path).fileName();
            f.size = QFileInfo(path).size();
            f.path = path;
            return f;
        };
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{}", 500), -1);
        {
            App app(server.baseUrl(), pending());
            app.picker->setFiles(QList<PickedFile>{picked(mine), picked(other)});
            QCOMPARE(await(app.container->uploads().pickAndUpload()), 2);
            QTRY_VERIFY_WITH_TIMEOUT(app.container->uploads().state().last().status == UploadStatus::failed, kWaitMs);
            QCOMPARE(records().size(), 2);
        }
        server.clearScripts();
        const qsizetype before = library->recordings(kToken).size();
        App next(server.baseUrl(), pending());
        UploadsNotifier &uploads = next.container->uploads();
        // Both come back; the user gives one up before its turn.
        server.script("PUT", "/api/recordings/*", [] {
            StandinResponse slow = StandinResponse::json("{}", 500);
            slow.delay = std::chrono::milliseconds(500);
            return slow;
        }(), 1);
        QCOMPARE(await(uploads.restore()), 2);
        QCOMPARE(uploads.state().size(), 2);
        const QString given = uploads.state().last().id;
        uploads.dismiss(given);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::failed, kWaitMs);
        uploads.retry(uploads.state().first().id);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QCOMPARE(library->recordings(kToken).size(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(records().isEmpty(), kWaitMs);
        QVERIFY(QFile::exists(mine));
        QVERIFY(QFile::exists(other));
        QCOMPARE(QFileInfo(mine).size(), 50 * 1024);
    }

    void aRefusalForGoodWaitsForTheUser_data()
    {
        QTest::addColumn<StandinResponse>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("forGood");
        QTest::newRow("413") << StandinResponse::json("{\"error\":\"too big\"}", 413)
                             << QStringLiteral("File is too large (limit 500 MB)") << true;
        QTest::newRow("415") << StandinResponse::json("{\"error\":\"what is this\"}", 415)
                             << QStringLiteral("Not a supported audio file") << true;
        QTest::newRow("400") << StandinResponse::json("{\"error\":\"bad\"}", 400)
                             << QStringLiteral("Upload failed (400)") << true;
        QTest::newRow("500") << StandinResponse::text("oops", 500) << QStringLiteral("Upload failed (500)") << false;
        QTest::newRow("429") << StandinResponse::empty(429)
                             << QStringLiteral("Too many uploads at once — try again shortly") << false;
        QTest::newRow("408") << StandinResponse::empty(408) << QStringLiteral("Upload failed (408)") << false;
        QTest::newRow("401") << StandinResponse::empty(401) << QStringLiteral("Upload failed (401)") << false;
    }
    // A take, a picked file and a captured track, all refused; then the app restarts and signs in, and
    // later signs in again. What may pass later goes up by itself. A refusal for good is sent by neither:
    // each shows failed with its reason, Retry sends it, Dismiss gives it up (a picked file stays the
    // user's).
    void aRefusalForGoodWaitsForTheUser()
    {
        QFETCH(StandinResponse, answer);
        QFETCH(QString, text);
        QFETCH(bool, forGood);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString folder = temp.filePath(QStringLiteral("refused-") + tag);
        const QString token = QStringLiteral("refusal-") + tag; // a library of its own
        const QString picked = temp.filePath(tag + QStringLiteral(" memo.mp3"));
        {
            QFile file(picked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(20 * 1024, 'p'));
        }
        const QString track = QDir(folder).filePath(QStringLiteral("fixture_fm_") + tag + QStringLiteral(".mp3"));
        const auto put = [this] {
            int n = 0;
            for (const RecordedRequest &r : server.requests())
                n += r.method == "PUT";
            return n;
        };
        const auto allFailed = [&text](const UploadsNotifier &uploads, int rows) {
            if (uploads.count() != rows)
                return false;
            for (const UploadJob &job : uploads.state())
                if (job.status != UploadStatus::failed || job.errorText() != text)
                    return false;
            return true;
        };

        server.clearScripts();
        server.clearRequests();
        server.script("PUT", "/api/recordings/*", answer, -1);
        {
            App app(server.baseUrl(), folder, token);
            UploadsNotifier &uploads = app.container->uploads();
            record(app.container->micRecording(), 1500);
            PickedFile file;
            file.name = QFileInfo(picked).fileName();
            file.size = QFileInfo(picked).size();
            file.path = picked;
            app.picker->setFiles(QList<PickedFile>{file});
            QCOMPARE(await(uploads.pickAndUpload()), 1);
            QTRY_VERIFY_WITH_TIMEOUT(allFailed(uploads, 2), kWaitMs);

            QFile audio(track);
            QVERIFY(audio.open(QIODevice::WriteOnly));
            audio.write(QByteArray(30 * 1024, 't'));
            audio.close();
            Recording captured;
            captured.id = QStringLiteral("cap-") + tag;
            captured.filePath = track;
            captured.stationName = QStringLiteral("Fixture FM");
            captured.source = RecordingSource::Stream;
            captured.startedAt = QDateTime::currentDateTimeUtc();
            await(app.container->recordingsLibrary().uploadRecording(captured));
            QVERIFY(QFile::exists(track));
            if (forGood) // the track shows beside the others at once
                QTRY_VERIFY_WITH_TIMEOUT(allFailed(uploads, 3), kWaitMs);
        }
        QCOMPARE(put(), 3);
        server.clearScripts();
        server.clearRequests();

        App next(server.baseUrl(), folder, token);
        UploadsNotifier &uploads = next.container->uploads();
        QuillonNotifier &account = next.container->quillon().store();
        const auto signInAgain = [&] {
            account.clearOidcTokens();
            account.setOidcTokens(token, QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("refresh"));
        };
        signInAgain();
        if (!forGood) {
            QTRY_COMPARE_WITH_TIMEOUT(library->recordings(token).size(), qsizetype(3), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).isEmpty(), kWaitMs);
            // Done rows leave after the library's reload: none is left running when the test ends.
            QTRY_COMPARE_WITH_TIMEOUT(uploads.count(), 0, kWaitMs);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(allFailed(uploads, 3), kWaitMs);
        QTest::qWait(500);
        QCOMPARE(put(), 0);
        signInAgain();
        QTRY_VERIFY_WITH_TIMEOUT(allFailed(uploads, 3), kWaitMs);
        QTest::qWait(500);
        QCOMPARE(put(), 0);
        QVERIFY(QFile::exists(track));

        // The user's turn: the take and the track are tried again, the picked file is given up.
        for (const UploadJob &job : uploads.state()) {
            if (job.fileName == QFileInfo(picked).fileName())
                uploads.dismiss(job.id);
            else
                uploads.retry(job.id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(library->recordings(token).size(), qsizetype(2), kWaitMs);
        QCOMPARE(put(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).isEmpty(), kWaitMs);
        QVERIFY(QFile::exists(picked));
        QStringList sent;
        for (const QJsonObject &r : library->recordings(token))
            sent << r.value(u"source").toString() + u' ' + r.value(u"stationName").toString();
        sent.sort();
        QCOMPARE(sent, (QStringList{QStringLiteral("mic "), QStringLiteral("stream Fixture FM")}));
        QTRY_COMPARE_WITH_TIMEOUT(uploads.count(), 0, kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestMicUpload)
#include "tst_mic_upload.moc"
