// The upload queue over the stand-in's recordings library: picked files go one after another in their
// order, refusals show their texts, nothing is lost to a failure (the source stays for a retry and goes
// only when uploaded or dismissed), dismissals, the done row's 4 s, the folder of the moment of queueing,
// and an upload that stalls does not hold the queue. Rows gain the length FFmpeg reads from real audio
// files (made by the ffmpeg command line, and Debian's own sounds), kept in their records across restarts.
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "platform/FilePicker.h"
#include "providers/recordings/RecordingRules.h"
#include "providers/recordings/UploadJobsModel.h"
#include "providers/recordings/UploadsNotifier.h"
#include "services/PendingUploads.h"
#include "services/RecordingsApi.h"

#include "AudioProbe.h"
#include "LogCapture.h"

#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("upload-token");
constexpr int kWaitMs = 20000;

QByteArray noise(int size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 31 + seed) & 0xff);
    return out;
}

bool ffmpeg(const QStringList &args)
{
    QProcess run;
    run.start(u"ffmpeg"_qs, QStringList{u"-nostdin"_qs, u"-v"_qs, u"error"_qs, u"-y"_qs} + args);
    return run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

const QString kDebianSound = u"/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga"_qs;

} // namespace

class TestUploads : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinRecordings> library;
    std::optional<QString> token;
    std::optional<QString> account; // whose account is signed in; none leaves the queue unaware of accounts
    std::optional<QString> folder;
    std::shared_ptr<FixedFilePicker> picker;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<HttpClient> http;
    int reloads = 0;
    std::unique_ptr<QTemporaryDir> dir;
    QStringList ends; // "<name> uploaded|dismissed" of sources with a cleanup, as they ended
    QString pendingFolder; // where takes and picked files wait with their records; none unless a test says
    QTemporaryDir media;   // audio and other files to pick, made once

    QString mediaFile(const QString &name) const { return media.filePath(name); }
    // A picked file as the desktop dialog gives it: by its absolute path.
    static PickedFile pickedAt(const QString &path)
    {
        PickedFile file;
        file.name = QFileInfo(path).fileName();
        file.size = QFileInfo(path).size();
        file.path = QFileInfo(path).absoluteFilePath();
        return file;
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Whether the job's length is that many seconds, to a tenth.
    static bool lasts(const UploadJob &j, double seconds)
    {
        return j.duration && std::abs(double(j.duration->count()) / 1000.0 - seconds) <= 0.1;
    }

    std::unique_ptr<UploadsNotifier> queue()
    {
        UploadsDependencies deps;
        deps.api = [this] {
            auto api = std::make_shared<RecordingsApi>(server.baseUrl(), http);
            api->setBearerToken(token);
            return api;
        };
        deps.accessToken = [this] { return token; };
        deps.account = [this] { return account; };
        deps.currentFolder = [this] { return folder; };
        deps.reloadLibrary = [this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        };
        deps.picker = picker;
        deps.clock = clock;
        deps.pendingFolder = pendingFolder;
        return std::make_unique<UploadsNotifier>(std::move(deps));
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // A take-like source: a file that its cleanup deletes, noting how it ended.
    PickedAudio take(const QString &name, const QByteArray &bytes)
    {
        const QString path = writeFile(name, bytes);
        PickedFile file;
        file.name = name;
        file.size = bytes.size();
        file.path = path;
        PickedAudio audio = *UploadsNotifier::openable(file);
        audio.cleanup = [this, name, path](PickedAudio::End end) -> QCoro::Task<void> {
            ends.append(name + (end == PickedAudio::End::uploaded ? u" uploaded"_qs : u" dismissed"_qs));
            QFile::remove(path);
            co_return;
        };
        return audio;
    }
    QList<QJsonObject> stored() const { return library->recordings(kToken); }
    QList<RecordedRequest> puts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (r.method == "PUT")
                out.append(r);
        return out;
    }
    static UploadJob job(const UploadsNotifier &q, int index) { return q.state().at(index); }
    static bool allEnded(const UploadsNotifier &q)
    {
        for (const UploadJob &j : q.state())
            if (j.status == UploadStatus::queued || j.status == UploadStatus::uploading)
                return false;
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        const StandinMedia routes = installMediaRoutes(server);
        library = installRecordingRoutes(server, {routes, false});

        QVERIFY(media.isValid());
        const QString sine = u"sine=frequency=440:sample_rate=44100:duration=%1"_qs;
        QVERIFY(ffmpeg({u"-f"_qs, u"lavfi"_qs, u"-i"_qs, sine.arg(25), u"-c:a"_qs, u"libmp3lame"_qs, u"-b:a"_qs,
                        u"128k"_qs, mediaFile(u"episode.mp3"_qs)}));
        // Loud and nearly silent by turns, so the bit rate varies; without a header its length is not
        // what the rate suggests.
        QVERIFY(ffmpeg({u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"anoisesrc=d=30:c=pink:r=44100"_qs, u"-af"_qs,
                        u"volume='if(lt(mod(t,6),3),1,0.001)':eval=frame"_qs, u"-c:a"_qs, u"libmp3lame"_qs,
                        u"-q:a"_qs, u"9"_qs, u"-write_xing"_qs, u"0"_qs, mediaFile(u"variable.mp3"_qs)}));
        QVERIFY(ffmpeg({u"-f"_qs, u"lavfi"_qs, u"-i"_qs, sine.arg(3.5), u"-c:a"_qs, u"pcm_s16le"_qs,
                        mediaFile(u"memo.wav"_qs)}));
        // A take as the recorder writes it (fragments, the index up front), and one cut off mid-fragment
        // as a crash leaves it.
        QVERIFY(ffmpeg({u"-f"_qs, u"lavfi"_qs, u"-i"_qs, sine.arg(7.3), u"-c:a"_qs, u"aac"_qs, u"-ac"_qs, u"1"_qs,
                        u"-movflags"_qs, u"+empty_moov+default_base_moof"_qs, u"-frag_duration"_qs, u"1000000"_qs,
                        mediaFile(u"take.m4a"_qs)}));
        const QByteArray take = bytesOf(mediaFile(u"take.m4a"_qs));
        QVERIFY(take.size() > 20'000);
        QFile cut(mediaFile(u"cut-take.m4a"_qs));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(take.left(take.size() * 4 / 5));
        cut.close();
        QVERIFY(ffmpeg({u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"color=c=red:s=32x32"_qs, u"-frames:v"_qs, u"1"_qs,
                        mediaFile(u"picture.png"_qs)}));
        QFile notes(mediaFile(u"notes.txt"_qs));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Things to record:\n- the interview\n- the choir on Sunday\n");
        notes.close();
        // A list naming audio elsewhere on this computer: FFmpeg must not open what it names.
        QFile concat(mediaFile(u"list.ffconcat"_qs));
        QVERIFY(concat.open(QIODevice::WriteOnly));
        concat.write("ffconcat version 1.0\nfile episode.mp3\n");
        concat.close();
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        token = kToken;
        account.reset();
        folder.reset();
        picker = std::make_shared<FixedFilePicker>(std::nullopt);
        clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC));
        http = std::make_shared<PlatformHttpClient>();
        reloads = 0;
        ends.clear();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        pendingFolder.clear();
    }

    void progressOfAJob_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<double>("progress");
        QTest::newRow("empty file") << qint64(0) << qint64(0) << 0.0;
        QTest::newRow("empty file, bytes counted") << qint64(0) << qint64(5) << 0.0;
        QTest::newRow("half") << qint64(200) << qint64(100) << 0.5;
        QTest::newRow("over the length") << qint64(100) << qint64(150) << 1.0;
    }
    void progressOfAJob()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, sent);
        QFETCH(double, progress);
        UploadJob j;
        j.totalBytes = total;
        j.bytesSent = sent;
        QCOMPARE(j.progress(), progress);
    }

    // The row's size and length: the length only where the source knows it (a take's recorded time),
    // never a guess; sizes too small for a tenth of a MB in KB or bytes.
    void sizeAndLengthOfAJob_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("lengthMs"); // -1: unknown
        QTest::addColumn<QString>("details");
        QTest::newRow("a take of 3 min 5 s") << qint64(2'500'000) << qint64(185'400) << u"2.4 MB · 3m 5s"_qs;
        QTest::newRow("a picked file, length unknown") << qint64(2'500'000) << qint64(-1) << u"2.4 MB"_qs;
        QTest::newRow("a short take") << qint64(30'000) << qint64(4'000) << u"29 KB · 0m 4s"_qs;
        QTest::newRow("a tiny file") << qint64(700) << qint64(-1) << u"700 B"_qs;
        QTest::newRow("size unknown") << qint64(0) << qint64(42'000) << u"0m 42s"_qs;
        QTest::newRow("nothing known") << qint64(0) << qint64(-1) << QString();
    }
    void sizeAndLengthOfAJob()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, lengthMs);
        QFETCH(QString, details);
        token.reset(); // it fails at once and stays, with what it was queued with
        auto q = queue();
        PickedAudio audio = take(u"a.m4a"_qs, "aaaa");
        audio.length = bytes;
        if (lengthMs >= 0)
            audio.duration = std::chrono::milliseconds(lengthMs);
        q->enqueue(std::move(audio));
        QCOMPARE(job(*q, 0).details(), details);
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QCOMPARE(job(*q, 0).details(), details);
    }

    // Three picked files, offered as a path, as bytes and as a stream, go one after another in picking
    // order; a fourth that offers nothing is skipped. The count comes back before any upload ends.
    void pickedFilesUploadOneAfterAnother()
    {
        const QByteArray a = noise(300'000, 'a'), b = noise(5'000, 'b'), c = noise(70'000, 'c');
        QList<PickedFile> files(4);
        files[0].name = u"first.mp3"_qs;
        files[0].size = a.size();
        files[0].path = writeFile(u"first.mp3"_qs, a);
        files[1].name = u"second.ogg"_qs;
        files[1].bytes = b;
        files[2].name = u"third.m4a"_qs;
        files[2].size = c.size();
        files[2].stream = [c]() -> std::unique_ptr<QIODevice> {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(c);
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        };
        files[3].name = u"nothing.mp3"_qs;
        picker->setFiles(files);
        auto q = queue();
        int mostAtOnce = 0;
        connect(q.get(), &UploadsNotifier::stateChanged, this, [&] {
            int running = 0;
            for (const UploadJob &j : q->state())
                running += j.status == UploadStatus::uploading;
            mostAtOnce = std::max(mostAtOnce, running);
        });

        QCOMPARE(await(q->pickAndUpload()), 3);
        QCOMPARE(picker->lastTitle(), u"Upload audio"_qs);
        QCOMPARE(q->count(), 3);
        QVERIFY(!allEnded(*q));
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QCOMPARE(mostAtOnce, 1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(job(*q, i).status, UploadStatus::done);
        QCOMPARE(reloads, 3);

        const QList<RecordedRequest> sent = puts();
        QCOMPARE(sent.size(), 3);
        const QList<QByteArray> bodies{a, b, c};
        const QStringList names{u"first.mp3"_qs, u"second.ogg"_qs, u"third.m4a"_qs};
        for (int i = 0; i < 3; ++i) {
            const UploadJob j = job(*q, i);
            QCOMPARE(j.fileName, names[i]);
            QCOMPARE(j.totalBytes, qint64(bodies[i].size()));
            QCOMPARE(j.bytesSent, j.totalBytes);
            QCOMPARE(sent[i].path, "/api/recordings/" + j.id.toUtf8());
            QCOMPARE(library->audio(kToken, j.id), std::optional<QByteArray>(bodies[i]));
        }
        for (const QJsonObject &r : stored()) {
            QCOMPARE(r.value(u"source").toString(), u"upload"_qs);
            QCOMPARE(r.value(u"trackTitle").toString(), QString());
            QVERIFY(names.contains(r.value(u"originalFilename").toString()));
        }

        // Done rows stay 4 s, then go by themselves.
        clock->advance(3900ms);
        QCOMPARE(q->count(), 3);
        clock->advance(200ms);
        QCOMPARE(q->count(), 0);
    }

    void aRefusalShowsItsTextAndKeepsTheSource_data()
    {
        QTest::addColumn<StandinResponse>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("413") << StandinResponse::json("{\"error\":\"big\"}", 413) << u"File is too large (limit 500 MB)"_qs;
        QTest::newRow("415") << StandinResponse::json("{\"error\":\"what\"}", 415) << u"Not a supported audio file"_qs;
        QTest::newRow("429") << StandinResponse::empty(429) << u"Too many uploads at once — try again shortly"_qs;
        QTest::newRow("500") << StandinResponse::text("oops", 500) << u"Upload failed (500)"_qs;
        QTest::newRow("401") << StandinResponse::empty(401) << u"Upload failed (401)"_qs;
        StandinResponse dropped;
        dropped.dropConnection = true;
        QTest::newRow("dropped connection") << dropped << u"Upload failed"_qs;
    }
    // A failed upload keeps the take for a retry; the retry uploads it and only then does it go.
    void aRefusalShowsItsTextAndKeepsTheSource()
    {
        QFETCH(StandinResponse, answer);
        QFETCH(QString, text);
        server.script("PUT", "/api/recordings/*", answer);
        auto q = queue();
        q->enqueue(take(u"take.m4a"_qs, noise(20'000, 't')), RecordingSource::Mic, clock->now(), u"Recording x"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::failed, kWaitMs);
        QCOMPARE(job(*q, 0).error, std::optional<QString>(text));
        QCOMPARE(reloads, 0);
        QVERIFY(ends.isEmpty());
        QVERIFY(QFile::exists(dir->filePath(u"take.m4a"_qs)));

        // The next entry is not held up by the failure, and the row can be tried again.
        q->enqueue(take(u"next.m4a"_qs, noise(100, 'n')));
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 1).status, UploadStatus::done, kWaitMs);
        q->retry(job(*q, 0).id);
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::done, kWaitMs);
        QCOMPARE(job(*q, 0).error, std::nullopt);
        QCOMPARE(ends, (QStringList{u"next.m4a uploaded"_qs, u"take.m4a uploaded"_qs}));
        QVERIFY(!QFile::exists(dir->filePath(u"take.m4a"_qs)));
        const auto mine = library->audio(kToken, job(*q, 0).id);
        QVERIFY(mine.has_value());
        QCOMPARE(mine->size(), 20'000);
        for (const QJsonObject &r : stored()) {
            if (r.value(u"id").toString() != job(*q, 0).id)
                continue;
            QCOMPARE(r.value(u"source").toString(), u"mic"_qs);
            QCOMPARE(r.value(u"trackTitle").toString(), u"Recording x"_qs);
        }
    }

    // Signed out when its turn comes: "Not signed in", nothing sent, the source kept; signed in again,
    // a retry sends it. Only dismissing the failed row lets the source go.
    void signedOutFailsAndKeepsTheSource()
    {
        token.reset();
        auto q = queue();
        q->enqueue(take(u"a.m4a"_qs, "aaaa"));
        q->enqueue(take(u"b.m4a"_qs, "bbbb"));
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QCOMPARE(job(*q, 0).error, std::optional<QString>(u"Not signed in"_qs));
        QCOMPARE(job(*q, 1).error, std::optional<QString>(u"Not signed in"_qs));
        QVERIFY(puts().isEmpty());
        QVERIFY(ends.isEmpty());

        token = kToken;
        q->retry(job(*q, 0).id);
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::done, kWaitMs);
        q->dismiss(job(*q, 1).id);
        QCOMPARE(q->count(), 1);
        QTRY_COMPARE(ends.size(), 2);
        QCOMPARE(ends[1], u"b.m4a dismissed"_qs);
        QVERIFY(!QFile::exists(dir->filePath(u"b.m4a"_qs)));
        QCOMPARE(puts().size(), 1);
        q->retry(u"no-such-job"_qs); // nothing to retry
        QCOMPARE(q->count(), 1);
    }

    // Each account sees, and sends, only what was queued under it: a job of the first account waits
    // (its source kept) while another is signed in and goes up as the first once it is back; the one
    // under way at the change ends as the account that started it. A job queued while nobody was signed
    // in is the next account's.
    void eachAccountSeesAndSendsOnlyItsOwn()
    {
        const QString alice = u"alice-token"_qs, bob = u"bob-token"_qs;
        const auto signIn = [&](UploadsNotifier &q, const std::optional<QString> &who) {
            account = who;
            token = who;
            q.onAccountChanged();
        };
        const auto ids = [](const QList<QJsonObject> &rows) {
            QStringList out;
            for (const QJsonObject &r : rows)
                out.append(r.value(u"originalFilename").toString());
            out.sort();
            return out;
        };
        account = alice;
        token = alice;
        auto q = queue();
        q->enqueue(take(u"a1.m4a"_qs, noise(200'000, '1')));
        q->enqueue(take(u"a2.m4a"_qs, "a2"));
        QCOMPARE(job(*q, 0).status, UploadStatus::uploading);

        signIn(*q, bob);
        QCOMPARE(q->count(), 0);
        q->enqueue(take(u"b1.m4a"_qs, "b1"));
        QCOMPARE(q->count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::done, kWaitMs);
        QCOMPARE(q->count(), 1);
        QCOMPARE(ids(library->recordings(alice)), QStringList{u"a1.m4a"_qs});
        QCOMPARE(ids(library->recordings(bob)), QStringList{u"b1.m4a"_qs});
        QStringList sentAs;
        for (const RecordedRequest &r : puts())
            sentAs.append(QString::fromUtf8(r.header("Authorization").value_or("none")));
        QCOMPARE(sentAs, (QStringList{u"Bearer "_qs + alice, u"Bearer "_qs + bob}));
        QCOMPARE(ends, (QStringList{u"a1.m4a uploaded"_qs, u"b1.m4a uploaded"_qs}));
        QVERIFY(QFile::exists(dir->filePath(u"a2.m4a"_qs)));

        // Signed out: nobody's rows show; what is queued now fails and waits for whoever signs in.
        signIn(*q, std::nullopt);
        QCOMPARE(q->count(), 0);
        q->enqueue(take(u"n1.m4a"_qs, "n1"));
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).statusLine(), u"Not signed in"_qs, kWaitMs);

        signIn(*q, alice);
        QStringList shown;
        for (const UploadJob &j : q->state())
            shown.append(j.fileName);
        QCOMPARE(shown, (QStringList{u"a1.m4a"_qs, u"a2.m4a"_qs, u"n1.m4a"_qs}));
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QCOMPARE(ids(library->recordings(alice)), (QStringList{u"a1.m4a"_qs, u"a2.m4a"_qs}));
        q->retry(job(*q, 2).id);
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 2).status, UploadStatus::done, kWaitMs);
        QCOMPARE(ids(library->recordings(alice)), (QStringList{u"a1.m4a"_qs, u"a2.m4a"_qs, u"n1.m4a"_qs}));
        QCOMPARE(ids(library->recordings(bob)), QStringList{u"b1.m4a"_qs});
    }

    // A row dismissed while it waits is never uploaded, yet its cleanup runs when its turn comes. One
    // dismissed while it uploads goes on; later progress finds no row, and the library still reloads.
    void dismissingWaitingAndRunningRows()
    {
        server.script("PUT", "/api/recordings/*", StandinResponse::stream([](StandinStream *stream) {
            QTimer::singleShot(800, stream, [stream] {
                stream->respond(StandinResponse::json("{\"id\":\"x\",\"startedAt\":\"2026-03-07T09:05:00Z\"}"));
            });
        }));
        auto q = queue();
        q->enqueue(take(u"running.m4a"_qs, noise(50'000, 'r')));
        q->enqueue(take(u"waiting.m4a"_qs, noise(50, 'w')));
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::uploading, kWaitMs);
        const QString running = job(*q, 0).id, waiting = job(*q, 1).id;
        q->dismiss(waiting);
        q->dismiss(running);
        QCOMPARE(q->count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, kWaitMs);
        // The waiting one's turn comes after the running one has ended.
        QCOMPARE(ends, (QStringList{u"running.m4a uploaded"_qs, u"waiting.m4a dismissed"_qs}));
        QCOMPARE(reloads, 1);
        QCOMPARE(puts().size(), 1);
        QCOMPARE(puts().first().path, "/api/recordings/" + running.toUtf8());
        QCOMPARE(q->count(), 0);
    }

    // The folder is the one open when the file was queued, not when its upload starts.
    void theFolderIsTheOneOpenWhenQueued()
    {
        server.script("PUT", "/api/recordings/*", StandinResponse::stream([](StandinStream *stream) {
            QTimer::singleShot(500, stream, [stream] { stream->respond(StandinResponse::empty(500)); });
        }));
        auto api = std::make_shared<RecordingsApi>(server.baseUrl(), http);
        api->setBearerToken(token);
        const QString jazz = await(api->createFolder(token, u"Jazz"_qs, std::nullopt)).id;
        const QString rock = await(api->createFolder(token, u"Rock"_qs, std::nullopt)).id;
        auto q = queue();
        folder = jazz;
        q->enqueue(take(u"one.m4a"_qs, "1"));
        folder = rock;
        q->enqueue(take(u"two.m4a"_qs, "2"));
        folder.reset();
        q->enqueue(take(u"three.m4a"_qs, "3"));
        folder = jazz;
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QHash<QString, QJsonValue> folders;
        for (const QJsonObject &r : stored())
            folders.insert(r.value(u"originalFilename").toString(), r.value(u"folderId"));
        QCOMPARE(job(*q, 1).status, UploadStatus::done);
        QCOMPARE(folders.value(u"two.m4a"_qs).toString(), rock);
        QVERIFY(folders.value(u"three.m4a"_qs).isNull() || folders.value(u"three.m4a"_qs).isUndefined());
        QCOMPARE(job(*q, 0).status, UploadStatus::failed);
        q->retry(job(*q, 0).id);
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::done, kWaitMs);
        for (const QJsonObject &r : stored())
            if (r.value(u"originalFilename").toString() == u"one.m4a")
                QCOMPARE(r.value(u"folderId").toString(), jazz);
    }

    // A server that takes the body and never answers: the client's idle limit fails the upload, and
    // the next one goes through.
    void aStalledUploadDoesNotHoldTheQueue()
    {
        HttpLimits limits;
        limits.idleTimeout = 1500ms;
        http = std::make_shared<PlatformHttpClient>(limits);
        server.script("PUT", "/api/recordings/*", StandinResponse::stream([](StandinStream *) {}));
        auto q = queue();
        q->enqueue(take(u"stalls.m4a"_qs, noise(10'000, 's')));
        q->enqueue(take(u"passes.m4a"_qs, noise(10'000, 'p')));
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QCOMPARE(job(*q, 0).status, UploadStatus::failed);
        QCOMPARE(job(*q, 0).error, std::optional<QString>(u"Upload failed"_qs));
        QCOMPARE(job(*q, 1).status, UploadStatus::done);
        QVERIFY(QFile::exists(dir->filePath(u"stalls.m4a"_qs)));
    }

    // A take whose record cannot be read is offered again from its file: its id from its name, a
    // take's title from its time; the log names the record, and nothing goes before the server has it.
    void aTakeWithoutAReadableRecordIsOfferedFromItsFile_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("{\"wavorlyUpload\":1,\"kind\":\"take\",\"state\":\"clo");
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n not a record");
    }
    void aTakeWithoutAReadableRecordIsOfferedFromItsFile()
    {
        QFETCH(QByteArray, record);
        pendingFolder = dir->path();
        const QString id = u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs;
        const QByteArray audio = noise(6000, 't');
        const QString path = writeFile(u"mic-"_qs + id + u".m4a"_qs, audio);
        writeFile(QFileInfo(path).fileName() + u".upload.json"_qs, record);
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503));
        {
            auto q = queue();
            LogCapture log;
            QCOMPARE(await(q->restore()), 1);
            QVERIFY2(!log.lines().filter(path + u".upload.json"_qs).isEmpty(),
                     qPrintable(log.lines().join(u'\n')));
            QCOMPARE(job(*q, 0).id, id);
            QVERIFY(job(*q, 0).fileName.startsWith(u"Recording "_qs));
            QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::failed, kWaitMs);
        }
        QCOMPARE(QFile(path).size(), audio.size());
        server.clearScripts();

        auto q = queue();
        QCOMPARE(await(q->restore()), 1);
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::done, kWaitMs);
        QCOMPARE(library->audio(kToken, id), std::optional<QByteArray>(audio));
        const QJsonObject kept = stored().first();
        QCOMPARE(kept.value(u"source").toString(), u"mic"_qs);
        QVERIFY(kept.value(u"trackTitle").toString().startsWith(u"Recording "_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path) && !QFile::exists(path + u".upload.json"_qs), kWaitMs);
    }

    // What waits is trusted no further than its kind: a take is a regular file in the folder, never a
    // link to another, and a picked file's record must name an absolute path. Neither is offered,
    // nothing is sent, and the files stay as they were.
    void onlyTheFilesARecordMayNameAreOffered_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a take that is a link") << u"take"_qs;
        QTest::newRow("a picked file by a relative path") << u"file"_qs;
    }
    void onlyTheFilesARecordMayNameAreOffered()
    {
        QFETCH(QString, kind);
        const QString was = QDir::currentPath();
        const auto back = qScopeGuard([was] { QDir::setCurrent(was); });
        pendingFolder = dir->filePath(u"pending"_qs);
        QVERIFY(QDir().mkpath(pendingFolder));
        const QString secret = writeFile(u"secret.txt"_qs, "the user's secret");
        PendingUpload upload;
        upload.recording.id = u"5e4c3a38-9d35-4b8e-8a51-7b0f6e2f1c11"_qs;
        upload.recording.startedAt = clock->now();
        if (kind == u"take") {
            upload.kind = PendingUpload::Kind::take;
            upload.recording.source = RecordingSource::Mic;
            const QString link = QDir(pendingFolder).filePath(u"mic-"_qs + upload.recording.id + u".m4a"_qs);
            QVERIFY(QFile::link(secret, link));
            upload.recording.filePath = link;
            upload.recordPath = pendinguploads::recordPathFor(link);
        } else {
            upload.kind = PendingUpload::Kind::file;
            upload.recording.source = RecordingSource::Upload;
            // Relative to the folder the app happens to run in.
            QVERIFY(QDir::setCurrent(dir->path()));
            upload.recording.filePath = u"secret.txt"_qs;
            upload.recordPath = pendinguploads::pickedRecordPath(pendingFolder, upload.recording.id);
        }
        QVERIFY(pendinguploads::write(upload));
        const QStringList before = QDir(pendingFolder).entryList(QDir::Files | QDir::System);

        auto q = queue();
        LogCapture log;
        QCOMPARE(await(q->restore()), 0);
        QTest::qWait(200);
        QVERIFY(puts().isEmpty());
        QVERIFY2(!log.lines().filter(upload.recordPath).isEmpty(), qPrintable(log.lines().join(u'\n')));
        QCOMPARE(QDir(pendingFolder).entryList(QDir::Files | QDir::System), before);
        QVERIFY(QFile::exists(secret));
    }



    // The rows the screen shows change one by one: each job added is one insertion, each change of a
    // job one row's dataChanged, a dismissal one removal; never a reset.
    void theRowsModelSignalsEachRow()
    {
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{}", 500), 2);
        auto q = queue();
        QAbstractItemModel *rows = q->rows();
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        for (const char *name : {"a.m4a", "b.m4a", "c.m4a"})
            q->enqueue(take(QString::fromLatin1(name), noise(30'000, name[0])));
        QCOMPARE(inserted.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(inserted.at(i).at(1).toInt(), i);
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QVERIFY(!changed.isEmpty());
        for (const QList<QVariant> &signal : std::as_const(changed))
            QCOMPARE(signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row());

        const QString b = job(*q, 1).id;
        q->dismiss(b);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->index(1, 0).data(UploadJobsModel::JobRole).value<UploadJob>().fileName, u"c.m4a"_qs);
        QCOMPARE(rows->index(1, 0).data(UploadJobsModel::JobRole).value<UploadJob>(), job(*q, 1));
        QCOMPARE(reset.size(), 0);
    }

    // A picked file's row gains the length FFmpeg reads from the file; the file's record keeps it, so
    // the row after a restart has it from the start. A file that is no audio shows none, and goes up
    // all the same: the server decides.
    void aPickedFileGainsTheLengthOfItsAudio_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("seconds"); // -1: no length
        QTest::addColumn<QString>("shown");
        QTest::newRow("an MP3 of 25 s") << mediaFile(u"episode.mp3"_qs) << 25.0 << u"0m 25s"_qs;
        QTest::newRow("an MP3 of variable rate without a header")
            << mediaFile(u"variable.mp3"_qs) << 30.0 << u"0m 30s"_qs;
        QTest::newRow("a WAV") << mediaFile(u"memo.wav"_qs) << 3.5 << u"0m 3s"_qs;
        QTest::newRow("an M4A take") << mediaFile(u"take.m4a"_qs) << probeAudio(mediaFile(u"take.m4a"_qs)).duration
                                     << u"0m 7s"_qs;
        if (QFile::exists(kDebianSound))
            QTest::newRow("an Ogg sound Debian ships")
                << kDebianSound << probeAudio(kDebianSound).duration << u"0m 6s"_qs;
        QTest::newRow("a text") << mediaFile(u"notes.txt"_qs) << -1.0 << QString();
        QTest::newRow("a picture") << mediaFile(u"picture.png"_qs) << -1.0 << QString();
        QTest::newRow("a concat list naming an MP3 beside it") << mediaFile(u"list.ffconcat"_qs) << -1.0 << QString();
    }
    void aPickedFileGainsTheLengthOfItsAudio()
    {
        QFETCH(QString, path);
        QFETCH(double, seconds);
        QFETCH(QString, shown);
        // Where a list's relative names would lead.
        const QString was = QDir::currentPath();
        const auto back = qScopeGuard([was] { QDir::setCurrent(was); });
        QVERIFY(QDir::setCurrent(media.path()));
        pendingFolder = dir->filePath(u"pending"_qs);
        const qint64 size = QFileInfo(path).size();
        const QString sizeText = fileSizeText(size);
        // The first attempt is refused, so the file waits with its record.
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503));
        QString id;
        {
            picker->setFiles(QList<PickedFile>{pickedAt(path)});
            auto q = queue();
            QCOMPARE(await(q->pickAndUpload()), 1);
            id = job(*q, 0).id;
            const QString record = pendinguploads::pickedRecordPath(pendingFolder, id);
            if (seconds >= 0) {
                QTRY_VERIFY_WITH_TIMEOUT(job(*q, 0).duration, kWaitMs);
                QVERIFY2(lasts(job(*q, 0), seconds), qPrintable(QString::number(job(*q, 0).duration->count())));
                QCOMPARE(job(*q, 0).details(), sizeText + u" · "_qs + shown);
                QTRY_COMPARE_WITH_TIMEOUT(pendinguploads::read(record).value_or(PendingUpload()).length,
                                          job(*q, 0).duration, kWaitMs);
            } else {
                QTest::qWait(500); // time enough to read a file of a few KB
                QCOMPARE(job(*q, 0).duration, std::nullopt);
                QCOMPARE(job(*q, 0).details(), sizeText);
            }
            QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::failed, kWaitMs);
            QVERIFY(QFile::exists(record));
        }

        auto q = queue();
        QCOMPARE(await(q->restore()), 1);
        QCOMPARE(job(*q, 0).id, id);
        if (seconds >= 0) {
            QVERIFY(lasts(job(*q, 0), seconds));
            QCOMPARE(job(*q, 0).details(), sizeText + u" · "_qs + shown);
        }
        QTRY_COMPARE_WITH_TIMEOUT(job(*q, 0).status, UploadStatus::done, kWaitMs);
        QCOMPARE(library->audio(kToken, id), std::optional<QByteArray>(bytesOf(path)));
        QCOMPARE(QFileInfo(path).size(), size);
        if (seconds < 0)
            QCOMPARE(job(*q, 0).duration, std::nullopt);
    }

    // Records without a kept length still load, those of earlier versions included, and their rows
    // gain the length of their audio; so does a take cut short by a crash and one whose record is
    // garbage (whose file's dates are no length). Several wait, more than are read at once.
    void aWaitingFileWithoutAKeptLengthGainsIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QByteArray>("record"); // "<old>": as an earlier version wrote it; else these bytes
        QTest::addColumn<QJsonValue>("length"); // the record's "lengthMs"; undefined: none
        QTest::newRow("a picked file's record of an earlier version")
            << u"file"_qs << mediaFile(u"episode.mp3"_qs) << QByteArray("<old>") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("a take's record of an earlier version")
            << u"take"_qs << mediaFile(u"take.m4a"_qs) << QByteArray("<old>") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("a take cut short by a crash")
            << u"take"_qs << mediaFile(u"cut-take.m4a"_qs) << QByteArray("<writing>")
            << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("a length that is no number")
            << u"file"_qs << mediaFile(u"memo.wav"_qs) << QByteArray("<old>") << QJsonValue(u"long"_qs);
        QTest::newRow("a negative length")
            << u"file"_qs << mediaFile(u"memo.wav"_qs) << QByteArray("<old>") << QJsonValue(-5);
        QTest::newRow("a take whose record is garbage")
            << u"take"_qs << mediaFile(u"take.m4a"_qs) << QByteArray("\x89PNG\r\n\x1a\n not a record")
            << QJsonValue(QJsonValue::Undefined);
    }
    void aWaitingFileWithoutAKeptLengthGainsIt()
    {
        QFETCH(QString, kind);
        QFETCH(QString, audio);
        QFETCH(QByteArray, record);
        QFETCH(QJsonValue, length);
        pendingFolder = dir->filePath(u"pending"_qs);
        QVERIFY(pendinguploads::prepareFolder(pendingFolder));
        const double seconds = probeAudio(audio).duration;
        QVERIFY(seconds > 1);
        constexpr int kWaiting = 5;
        QStringList records;
        for (int i = 0; i < kWaiting; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            QString path = audio;
            QString recordPath = pendinguploads::pickedRecordPath(pendingFolder, id);
            if (kind == u"take") {
                path = QDir(pendingFolder).filePath(u"mic-"_qs + id + u".m4a"_qs);
                QVERIFY(QFile::copy(audio, path));
                recordPath = pendinguploads::recordPathFor(path);
            }
            QByteArray bytes = record;
            if (record.startsWith('<')) {
                Recording rec;
                rec.id = id;
                rec.startedAt = clock->now();
                rec.source = kind == u"take" ? RecordingSource::Mic : RecordingSource::Upload;
                rec.originalFilename = QFileInfo(audio).fileName();
                rec.fileSize = QFileInfo(audio).size();
                rec.filePath = path;
                QJsonObject object{{u"wavorlyUpload"_qs, 1},
                                   {u"kind"_qs, kind},
                                   {u"state"_qs, record == "<writing>" ? u"writing"_qs : u"closed"_qs},
                                   {u"audio"_qs, path},
                                   {u"recording"_qs, QJsonDocument::fromJson(rec.toJson().toJson()).object()}};
                if (!length.isUndefined())
                    object.insert(u"lengthMs"_qs, length);
                bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
            }
            QFile file(recordPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            records << recordPath;
        }
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);

        auto q = queue();
        QCOMPARE(await(q->restore()), kWaiting);
        QCOMPARE(q->count(), kWaiting);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(q->state().cbegin(), q->state().cend(),
                                             [](const UploadJob &j) { return j.duration.has_value(); }),
                                 kWaitMs);
        for (int i = 0; i < kWaiting; ++i)
            QVERIFY2(lasts(job(*q, i), seconds),
                     qPrintable(QStringLiteral("%1 ms, ffprobe %2 s").arg(job(*q, i).duration->count()).arg(seconds)));
        // The records keep it now, in a form this version reads.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(records.cbegin(), records.cend(), [&](const QString &path) {
            const std::optional<PendingUpload> kept = pendinguploads::read(path);
            return kept && kept->length && std::abs(double(kept->length->count()) / 1000.0 - seconds) <= 0.1;
        }), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(*q), kWaitMs);
        QVERIFY(QFile::exists(audio));
    }

    void cancellingThePickQueuesNothing()
    {
        auto q = queue();
        QCOMPARE(await(q->pickAndUpload()), 0);
        picker->setFiles(QList<PickedFile>{});
        QCOMPARE(await(q->pickAndUpload()), 0);
        QCOMPARE(q->count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUploads)
#include "tst_uploads.moc"
