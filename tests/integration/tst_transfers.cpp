// Offline copies of recordings through the real transfer manager against the stand-in: retries after
// server errors, dropped connections, short bodies and stalls; not found; cancelling a running copy;
// hostile ids; where and in which order reports arrive; memory over a large body; and the exit.
#include "StandinMedia.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include "app/Container.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "platform/TransferManager.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "quillon/providers/QuillonNotifier.h"
#include "services/DownloadService.h"
#include "services/RecordingsApi.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

// ASan keeps freed memory in a quarantine of 256 MiB by default; the memory check needs freed chunks
// to come back, as they do without it.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime looks this function up by name at startup, so it needs C linkage and
    // exactly this name; a build without the sanitizer never calls it. With a quarantine of 256
    // MiB, freed network buffers could pile up past the 32 MiB of growth that the memory check
    // allows.
    return "quarantine_size_mb=8";
}

namespace {

// Only the id differs between recordings, so the tests tell copies apart by id alone. The start
// time is fixed and in UTC, which keeps the runs independent of the machine's time zone.
Recording recording(const QString &id)
{
    Recording r;
    r.id = id;
    r.stationName = QStringLiteral("Station");
    r.codec = QStringLiteral("MP3");
    r.startedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    return r;
}

// The id goes into the path as it stands, with no percent-encoding, so this suits plain ids such
// as r1. The test with hostile ids looks at all the server's requests instead.
QByteArray audioPath(const QByteArray &id)
{
    return "/api/recordings/" + id + "/audio";
}

// Answers with the announced length of `audio` but sends only `sent` bytes, then closes or (with
// `hold`) keeps the connection open and silent.
StandinResponse partialBody(const QByteArray &audio, qint64 sent, bool hold)
{
    // The values are captured by copy because the stream function runs later, when a request
    // arrives, and runs again for each request that gets this answer.
    return StandinResponse::stream([audio, sent, hold](StandinStream *stream) {
        // The length announced is that of the whole audio even when less is sent; that difference
        // is how the client can tell a short body from a complete one.
        stream->begin(200,
                      {{"Content-Type", "audio/wav"}, {"Content-Length", QByteArray::number(audio.size())}});
        stream->write(audio.left(sent));
        // With `hold` nothing on this side ever ends the answer, so the transfer has to give up,
        // be cancelled or be torn down by itself.
        if (!hold) stream->finish();
    });
}

// `total` bytes of a pattern, generated as the client takes them (never more than 1 MiB waiting), in
// chunks of `chunk` every `interval`.
StandinResponse generatedBody(qint64 total, qint64 chunk, std::chrono::milliseconds interval)
{
    return StandinResponse::stream([total, chunk, interval](StandinStream *stream) {
        stream->begin(200, {{"Content-Type", "audio/mpeg"}, {"Content-Length", QByteArray::number(total)}});
        // The stream owns the timer, so when a client drops the connection and the stream goes,
        // the generation stops with it.
        auto *timer = new QTimer(stream);
        // The count is created inside the stream function, so a retried request starts again from
        // byte 0. It is shared through a pointer because the timer's lambda holds its captures as
        // constants.
        auto sent = std::make_shared<qint64>(0);
        // The pattern starts anew in each chunk, so the byte at an offset is offset % chunk % 251
        // as long as whole chunks are written. The large body test computes its expected bytes
        // this way.
        QByteArray block(chunk, '\0');
        for (qint64 i = 0; i < chunk; ++i)
            block[i] = char(i % 251);
        QObject::connect(timer, &QTimer::timeout, stream, [stream, timer, sent, total, block] {
            // This is the back-pressure: a tick stops writing once 1 MiB waits for the client and
            // a later tick goes on. Without it a fast timer would queue the whole body in this
            // process and spoil the memory measurement.
            while (*sent < total && stream->pendingBytes() < (1 << 20)) {
                // The last part is cut so that the sum matches the announced length exactly: a
                // total of 10 with chunks of 4 is sent as 4, 4 and 2.
                const QByteArray part = block.left(std::min<qint64>(block.size(), total - *sent));
                stream->write(part);
                *sent += part.size();
                // A timed body sends one chunk for each tick, which sets its pace. With an
                // interval of 0 the loop goes on until 1 MiB is waiting, so the body runs as fast
                // as the client reads.
                if (timer->interval() > 0) break;
            }
            if (*sent >= total) {
                timer->stop();
                stream->finish();
            }
        });
        // An interval of 0 fires on each pass of the event loop, so the server still gets to
        // handle its sockets between two fillings.
        timer->start(interval);
    });
}

// Returns an empty list for a folder that does not exist, so a test can expect no files whether or
// not the folder was ever created. The list is sorted because the iterator promises no order and
// the callers compare whole lists.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    // Hidden and system entries are included so that a leftover partial file under a dotted name
    // is noticed too.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    out.sort();
    return out;
}

// The files under `dir` this process holds open. A partial file may have no name at all (Qt writes it
// as an unnamed temporary file on Linux), but its descriptor shows where it lives.
QStringList openFilesUnder(const QString &dir)
{
    QStringList out;
    // The links under /proc show resolved paths, so the folder must be resolved as well in case
    // the temporary directory lies behind a symbolic link. The closing slash keeps a sibling such
    // as appdata2 from matching appdata.
    const QString prefix = QFileInfo(dir).canonicalFilePath() + u'/';
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        // For an unnamed file the link reads as its folder followed by a number and "(deleted)",
        // so only the folder part can be compared and not a file name.
        const QString target = QFile::symLinkTarget(it.next());
        if (!prefix.isEmpty() && target.startsWith(prefix)) out.append(target);
    }
    return out;
}

int modeOf(const QString &path)
{
    struct stat st {};
    // The mask drops the file type and keeps the permission bits: a regular file with st_mode
    // 0100600 gives 0600. A path that cannot be read gives -1, which equals no mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Reads one number of this process's status. `field` must include the colon: for "VmHWM:" a line
// "VmHWM:   5120 kB" is cut to "5120 kB" and gives 5120. An unreadable file or an absent field
// gives -1.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Counts the times a file is written whole: each write of the preferences lands as a new file under
// the name (created, or renamed over the old one).
class FileWrites
{
public:
    // The folder is watched and not the file, because a watch follows the inode: after the first
    // rename over the old file it would see nothing more. The folder must exist by now, and writes
    // made before this point are not counted.
    explicit FileWrites(const QString &path) : name_(QFileInfo(path).fileName().toUtf8())
    {
        // The descriptor must not block, since count() reads until nothing is left and would
        // otherwise hang on the empty queue.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~FileWrites()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isValid() const { return fd_ >= 0; }
    // Drains the events waiting since the last call and returns the total since construction, so
    // calling it twice counts no write twice.
    int count()
    {
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        // Its size lets one read take many events.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // An empty queue makes the read fail on a descriptor that does not block, and this is
            // the usual way out of the loop.
            if (n <= 0)
                return count_;
            for (const char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                // The kernel pads names with zero bytes, so the comparison uses the text up to the
                // first zero and not `len` bytes. Temporary files with other names in the same
                // folder do not count.
                if (event->len > 0 && QByteArray(event->name) == name_)
                    ++count_;
                // Events vary in size, so the step must include the padded name: "prefs.ini" with
                // its zero takes 10 bytes, is padded to 16 and, after a header of 16, puts the
                // next event 32 bytes on.
                p += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    QByteArray name_;
    // Zero is a valid descriptor, so -1 stands for not open.
    int fd_ = -1;
    int count_ = 0;
};

// Joins a real manager, service and registry to a local server and a temporary folder. The
// registry's dependencies capture `this`, so a harness has to stay where it was built.
struct Harness
{
    explicit Harness(bool bearer = true, TransferOptions options = {1000ms, 20ms})
    {
        QVERIFY(server.start());
        media = installMediaRoutes(server);
        QVERIFY(dir.isValid());
        base = dir.filePath(QStringLiteral("appdata"));
        prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        manager = std::make_unique<TransferManager>(options);
        // The service takes a plain pointer to the manager, so the manager is made first, and the
        // registry comes last because it asks the service for its folder.
        service = std::make_unique<DownloadService>(manager.get(), base);
        RecordingDownloadsDependencies deps;
        // The token is read at each call, so a test can sign out or in during its run by changing
        // `token`.
        deps.accessToken = [this] { return token; };
        // Builds a new client object at each call so that it carries the token of that moment.
        // Without `bearer` it is given none, and the test of the query variant then expects the
        // token in the address.
        deps.recordingsApi = [this, bearer] {
            auto api = std::make_shared<RecordingsApi>(server.baseUrl(), client);
            if (bearer) api->setBearerToken(token);
            return api;
        };
        deps.downloadService = [this] { return service.get(); };
        deps.clock = clock;
        registry = std::make_unique<RecordingDownloadsNotifier>(prefs, service->folder(), std::move(deps));
    }

    // Everything the test left on disk but the preferences.
    QStringList written() const { return filesUnder(base); }

    // An absent entry gives nullopt, which keeps "deleted or never added" apart from a copy that
    // failed and still has its entry.
    std::optional<DownloadStatus> statusOf(const QString &id) const
    {
        const auto e = registry->entry(id);
        return e ? std::optional(e->status) : std::nullopt;
    }

    // Reads back what the registry saved, not what it holds in memory. A key that was never
    // written and an empty stored object both give an empty result.
    QJsonObject stored() const
    {
        const auto text = prefs->text(RecordingDownloadsNotifier::preferenceKey);
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }

    // Members are destroyed from the last to the first: the registry goes before the service, the
    // service before the manager it points to, and the folder and server outlast them all. Keep
    // this order when adding members.
    StandinServer server;
    std::optional<StandinMedia> media;
    QTemporaryDir dir;
    QString base;
    std::optional<QString> token = QStringLiteral("tok-1");
    std::shared_ptr<HttpClient> client = std::make_shared<PlatformHttpClient>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Preferences> prefs;
    std::unique_ptr<TransferManager> manager;
    std::unique_ptr<DownloadService> service;
    std::unique_ptr<RecordingDownloadsNotifier> registry;
};

} // namespace

// Each test sets up its own server and temporary folder, so requests and files of one row cannot
// reach another. The file mode mask set in the first test is process-wide and stays.
class TestTransfers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyCompletesAfterServerErrorAndDroppedConnection_data()
    {
        QTest::addColumn<bool>("bearer");
        QTest::newRow("token in a header") << true;
        QTest::newRow("token in the query") << false;
    }
    void copyCompletesAfterServerErrorAndDroppedConnection()
    {
        QFETCH(bool, bearer);
        ::umask(022); // the copy must not inherit it
        // With a mask of 022 ordinary creation would give 0644 and 0755, so the modes checked
        // below can only come from permissions set on purpose.
        Harness h(bearer);
        StandinResponse dropped;
        dropped.dropConnection = true;
        // Scripted answers are used up in order before the installed route answers: the first
        // request gets 503, the second a dropped connection and the third the audio.
        h.server.script("GET", audioPath("r1"), StandinResponse::empty(503));
        h.server.script("GET", audioPath("r1"), dropped);
        // The spy has to exist before the download starts, or it would miss the first reports.
        QSignalSpy statuses(h.manager.get(), &TransferManager::statusChanged);

        // Awaiting the download waits only until the copy is queued, not until it ends, so the end
        // needs the timed wait that follows.
        await(h.registry->download(recording(QStringLiteral("r1"))));
        QCOMPARE(h.statusOf(QStringLiteral("r1")), DownloadStatus::Queued);
        QTRY_COMPARE_WITH_TIMEOUT(h.statusOf(QStringLiteral("r1")), DownloadStatus::Downloaded, 10000);

        const RecordingDownload copy = *h.registry->entry(QStringLiteral("r1"));
        const QString expected = h.base + QStringLiteral("/recordings/r1.mp3");
        QCOMPARE(copy.filePath, expected);
        QCOMPARE(copy.progress, 1.0);
        QCOMPARE(copy.downloadedAt, h.clock->now());
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), StandinMedia::recordingAudio());
        // Exactly one file may exist, which also shows that the two failed attempts left no
        // partial file.
        QCOMPARE(h.written(), QStringList{expected});
        // The user's audio is theirs alone.
        QCOMPARE(modeOf(expected), 0600);
        QCOMPARE(modeOf(h.base + QStringLiteral("/recordings")), 0700);

        const auto requests = h.server.requestsTo(audioPath("r1"));
        QCOMPARE(requests.size(), 3);
        const RecordedRequest &last = requests.last();
        if (bearer) {
            QCOMPARE(last.header("Authorization"), QByteArray("Bearer tok-1"));
            // The token must travel in one place only: with the header there is no query at all,
            // and without it the query carries the token.
            QVERIFY(!last.hasQuery);
        } else {
            QCOMPARE(last.header("Authorization"), std::nullopt);
            QCOMPARE(last.queryValue(QStringLiteral("session")), QStringLiteral("tok-1"));
        }
        QCOMPARE(statuses.last().at(1).value<TransferStatus>(), TransferStatus::Complete);
        // The end must be saved as well as held in memory, so that it can be read back from the
        // preferences.
        QCOMPARE(h.stored().value(QStringLiteral("r1")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("downloaded"));
    }

    // A fault once is retried; a fault every time ends as failed after the retries, with no file left.
    void faultyAnswers_data()
    {
        // The statuses travel through the table as plain integers and are turned back or compared
        // as such below.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("transferStatus");
        QTest::addColumn<int>("copyStatus");
        QTest::addColumn<int>("requests");
        const int complete = int(TransferStatus::Complete), failed = int(TransferStatus::Failed);
        const int downloaded = int(DownloadStatus::Downloaded), copyFailed = int(DownloadStatus::Failed);
        // A `times` of 1 scripts one fault and leaves the retry to the installed route, hence two
        // requests; -1 repeats the fault for every request. Four requests are the first attempt
        // and three retries.
        QTest::newRow("short body, then whole") << "short" << 1 << complete << downloaded << 2;
        QTest::newRow("short body every time") << "short" << -1 << failed << copyFailed << 4;
        QTest::newRow("stall, then whole") << "stall" << 1 << complete << downloaded << 2;
        QTest::newRow("server error every time") << "503" << -1 << failed << copyFailed << 4;
        // A missing recording is final at once: one request and no retry. The manager reports it
        // apart as NotFound, while the registry shows it as an ordinary failed copy.
        QTest::newRow("not found") << "404" << -1 << int(TransferStatus::NotFound) << copyFailed << 1;
    }
    void faultyAnswers()
    {
        QFETCH(QString, fault);
        QFETCH(int, times);
        QFETCH(int, transferStatus);
        QFETCH(int, copyStatus);
        QFETCH(int, requests);
        Harness h;
        const QByteArray audio = StandinMedia::recordingAudio();
        // The short body ends after half of the announced length, while the stall sends 1000 bytes
        // and then keeps the connection open.
        StandinResponse answer = fault == u"short"   ? partialBody(audio, audio.size() / 2, false)
                                 : fault == u"stall" ? partialBody(audio, 1000, true)
                                 : fault == u"503"   ? StandinResponse::empty(503)
                                                     : StandinResponse::empty(404);
        h.server.script("GET", audioPath("r1"), answer, times);
        QSignalSpy statuses(h.manager.get(), &TransferManager::statusChanged);

        await(h.registry->download(recording(QStringLiteral("r1"))));
        // Waits for whichever final status comes, so a wrong end shows up in the comparison below
        // and not as a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            !statuses.isEmpty() && isFinal(statuses.last().at(1).value<TransferStatus>()), 10000);
        QCOMPARE(int(statuses.last().at(1).value<TransferStatus>()), transferStatus);
        QCOMPARE(int(*h.statusOf(QStringLiteral("r1"))), copyStatus);
        QCOMPARE(h.server.requestsTo(audioPath("r1")).size(), requests);
        const QString file = h.base + QStringLiteral("/recordings/r1.mp3");
        if (copyStatus == int(DownloadStatus::Downloaded)) {
            QFile copy(file);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), audio);
        } else {
            // A failed copy keeps its entry but names no file, so nothing can point at audio that
            // is not there.
            QCOMPARE(h.registry->entry(QStringLiteral("r1"))->filePath, std::nullopt);
            QCOMPARE(filesUnder(h.base), QStringList());
        }
    }

    // Cancelled while bytes are arriving: the task is aborted, its partial file removed, the entry gone,
    // and the cancellation's own report changes nothing afterwards.
    void deletingARunningCopyCancelsItAndRemovesThePartialFile()
    {
        Harness h;
        // 50 MiB in chunks of 16 KiB are 3200 ticks of 50 ms, about 160 seconds, so the copy
        // cannot finish before it is deleted.
        h.server.script("GET", audioPath("r1"), generatedBody(50 << 20, 16 << 10, 50ms));
        QSignalSpy statuses(h.manager.get(), &TransferManager::statusChanged);
        await(h.registry->download(recording(QStringLiteral("r1"))));
        // Progress above zero shows that bytes have arrived, so the cancellation meets a running
        // transfer and not one still in the queue.
        QTRY_VERIFY_WITH_TIMEOUT(h.registry->entry(QStringLiteral("r1"))->progress > 0, 10000);
        QCOMPARE(h.statusOf(QStringLiteral("r1")), DownloadStatus::Downloading);
        QVERIFY(!openFilesUnder(h.base).isEmpty()); // the partial file

        await(h.registry->deleteDownload(QStringLiteral("r1")));
        QCOMPARE(h.statusOf(QStringLiteral("r1")), std::nullopt);
        // No wait stands between the deletion and these checks: by the time the await returns, the
        // cancellation has been reported and the partial file closed.
        QCOMPARE(statuses.last().at(1).value<TransferStatus>(), TransferStatus::Canceled);
        QCOMPARE(h.written(), QStringList());
        QCOMPARE(openFilesUnder(h.base), QStringList());
        // Gives a late report time to arrive; if the registry acted on it, the entry would come
        // back.
        QTest::qWait(200);
        QCOMPARE(h.statusOf(QStringLiteral("r1")), std::nullopt);
        QVERIFY(h.stored().isEmpty());
        // The manager knows the copy under the recording's id with "rec-" in front, not under the
        // bare id.
        QVERIFY(!h.manager->isPending(QStringLiteral("rec-r1")));
    }

    void hostileIdsStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("copied");
        // Used as it stands, this id would lead from appdata/recordings to x beside appdata, which
        // still lies in the temporary folder, where the search below would find it.
        QTest::newRow("parent path") << "../../x" << true;
        QTest::newRow("sub folder") << "a/b" << true;
        QTest::newRow("backslashes") << "..\\..\\x" << true;
        QTest::newRow("encoded dots") << "%2e%2e" << true;
        // Common Linux file systems allow 255 bytes in a name, so 300 letters cannot be used
        // unshortened.
        QTest::newRow("too long for a file name") << QString(300, u'a') << true;
        // The server's paths cannot carry these: the copy fails before any request.
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("dot") << "." << false;
    }
    void hostileIdsStayInsideTheFolder()
    {
        QFETCH(QString, id);
        QFETCH(bool, copied);
        Harness h;
        await(h.registry->download(recording(id)));
        QTRY_VERIFY_WITH_TIMEOUT(
            h.statusOf(id) == DownloadStatus::Downloaded || h.statusOf(id) == DownloadStatus::Failed, 10000);
        // The registry keeps the id exactly as given, even where the file name has to differ from
        // it.
        QCOMPARE(h.registry->state().keys(), QStringList{id});
        const QString folder = h.base + QStringLiteral("/recordings");
        if (copied) {
            QCOMPARE(h.statusOf(id), DownloadStatus::Downloaded);
            const QString path = *h.registry->entry(id)->filePath;
            QCOMPARE(QFileInfo(path).absolutePath(), folder);
            QCOMPARE(h.written(), QStringList{path});
            // Searches the whole temporary folder and not just appdata, so a file that landed
            // outside the application's folder would be seen.
            QStringList everywhere = filesUnder(h.dir.path());
            everywhere.removeAll(h.dir.filePath(QStringLiteral("prefs.ini")));
            QCOMPARE(everywhere, QStringList{path});
            QVERIFY(h.registry->localFile(id));
            QCOMPARE(QFileInfo(path).size(), StandinMedia::recordingAudio().size());
        } else {
            QCOMPARE(h.statusOf(id), DownloadStatus::Failed);
            QCOMPARE(h.server.requests().size(), 0);
            QCOMPARE(h.written(), QStringList());
        }
    }

    // Two transfers at once: every report on this thread, each task's in the order enqueued, running,
    // its progress rising to 1, then its end.
    void reportsArriveOnTheUiThreadInOrder()
    {
        Harness h;
        // Both bodies take 25 ticks of 10 ms (400 / 16 and 300 / 12), so the two transfers
        // overlap.
        h.server.script("GET", "/files/a", generatedBody(400 << 10, 16 << 10, 10ms));
        h.server.script("GET", "/files/b", generatedBody(300 << 10, 12 << 10, 10ms));
        struct Report
        {
            QThread *thread;
            QString what;
            double progress;
        };
        QHash<QString, QList<Report>> reports;
        QList<std::pair<QString, TransferStatus>> signalled;
        // Having `this` as context would move the slot to this thread in any case, so the thread
        // is checked in the plain callbacks below, which run wherever the manager calls them.
        connect(h.manager.get(), &TransferManager::statusChanged, this,
                [&](const QString &id, TransferStatus s) {
                    signalled.append({id, s});
                });
        for (const QString name : {QStringLiteral("a"), QStringLiteral("b")}) {
            TransferTask task;
            task.id = name;
            task.url = QUrl(h.server.baseUrl() + QStringLiteral("/files/") + name);
            task.baseFolder = h.base;
            task.folder = QStringLiteral("files");
            task.fileName = name + QStringLiteral(".bin");
            TransferCallbacks callbacks;
            callbacks.status = [&reports, name](TransferStatus s) {
                // Status reports carry -1 as progress; only entries named "progress" have their
                // value checked.
                reports[name].append({QThread::currentThread(), transferStatusName(s), -1});
            };
            callbacks.progress = [&reports, name](double p) {
                reports[name].append({QThread::currentThread(), QStringLiteral("progress"), p});
            };
            h.manager->enqueue(task, callbacks);
        }
        // Three statuses for each of two tasks make six signals, so the wait ends when both tasks
        // are complete.
        QTRY_COMPARE_WITH_TIMEOUT(signalled.size(), 6, 10000);
        for (const QString name : {QStringLiteral("a"), QStringLiteral("b")}) {
            const QList<Report> &list = reports[name];
            QStringList order;
            double last = 0;
            for (const Report &r : list) {
                QCOMPARE(r.thread, QThread::currentThread());
                if (r.what == u"progress") {
                    QVERIFY2(r.progress >= last && r.progress <= 1.0,
                             qPrintable(QString::number(r.progress)));
                    last = r.progress;
                    // Runs of progress reports become one word, since their number varies with
                    // timing: enqueued, running, 0.3, 0.7, 1, complete is compared as four words.
                    // A progress report after the end would add a fifth and fail the test.
                    if (order.isEmpty() || order.last() != u"progress") order.append(r.what);
                } else {
                    order.append(r.what);
                }
            }
            QCOMPARE(order, (QStringList{QStringLiteral("enqueued"), QStringLiteral("running"),
                                         QStringLiteral("progress"), QStringLiteral("complete")}));
            QCOMPARE(last, 1.0);
            QList<TransferStatus> ofTask;
            for (const auto &[id, s] : signalled)
                if (id == name) ofTask.append(s);
            // The signals of both tasks come mixed in one list, so the order is checked for each
            // task by itself.
            QCOMPARE(ofTask, (QList<TransferStatus>{TransferStatus::Enqueued, TransferStatus::Running,
                                                    TransferStatus::Complete}));
        }
        QCOMPARE(QFileInfo(h.base + QStringLiteral("/files/a.bin")).size(), qint64(400 << 10));
    }

    void refusedTasksNeverStart_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("parent in the name") << "files"
                                            << "../x.bin";
        QTest::newRow("slash in the name") << "files"
                                           << "a/x.bin";
        QTest::newRow("name is dot dot") << "files"
                                         << "..";
        QTest::newRow("parent as the folder") << ".."
                                              << "x.bin";
        QTest::newRow("nested folder") << "a/b"
                                       << "x.bin";
        QTest::newRow("backslash") << "files"
                                   << "..\\x.bin";
        QTest::newRow("no name") << "files"
                                 << "";
    }
    void refusedTasksNeverStart()
    {
        QFETCH(QString, folder);
        QFETCH(QString, fileName);
        Harness h;
        TransferTask task;
        task.id = QStringLiteral("t");
        // The address is one the server can answer, so only the folder or file name can be the
        // reason for the refusal.
        task.url = QUrl(h.server.baseUrl() + QStringLiteral("/api/recordings/r1/audio?session=x"));
        task.baseFolder = h.base;
        task.folder = folder;
        task.fileName = fileName;
        // The refusal comes as an exception from enqueue itself, before the task is registered, so
        // the id is not left pending.
        QVERIFY_THROWS_EXCEPTION(WavorlyException, h.manager->enqueue(task));
        QVERIFY(!h.manager->isPending(QStringLiteral("t")));
        // A transfer started by mistake gets time to reach the server, without which the count of
        // zero would prove little.
        QTest::qWait(100);
        QCOMPARE(h.server.requests().size(), 0);
        QCOMPARE(filesUnder(h.dir.path()).filter(QStringLiteral("/appdata")), QStringList());
    }

    // 100 MiB through the manager: written as it arrives, so the process's peak memory grows by a small
    // part of the body.
    void largeBodyKeepsMemoryFlat()
    {
        Harness h;
        constexpr qint64 total = qint64(100) << 20;
        // Asks for twice the body's size, so a nearly full disk skips the test and does not make
        // it fail.
        if (QStorageInfo(h.dir.path()).bytesAvailable() < 2 * total)
            QSKIP("not enough free disk space for a 100 MiB file");
        h.server.script("GET", "/files/big", generatedBody(total, 256 << 10, 0ms));
        // No `folder` is set for this task, so its file lands directly in the base folder.
        TransferTask task;
        task.id = QStringLiteral("big");
        task.url = QUrl(h.server.baseUrl() + QStringLiteral("/files/big"));
        task.baseFolder = h.base;
        task.fileName = QStringLiteral("big.bin");
        // Peak RSS from here on.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 sets the recorded peak back to the memory in use now. Without it, a higher
        // peak from an earlier test would hide the growth of this one.
        QVERIFY(reset.open(QIODevice::WriteOnly) && reset.write("5") == 1);
        // QFile buffers its writes, so the reset is sure to reach the kernel only when the file is
        // closed; the starting value must be read after that.
        reset.close();
        const qint64 before = statusKiB("VmHWM:");
        QVERIFY(before > 0);
        const TransferStatus status = await(h.manager->run(task));
        // The server runs in the same process, so the growth includes its waiting data too, which
        // the generator keeps small beside the limit of 32 MiB.
        const qint64 growth = statusKiB("VmHWM:") - before;
        QCOMPARE(status, TransferStatus::Complete);
        QFile file(h.base + QStringLiteral("/big.bin"));
        QCOMPARE(file.size(), total);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(total - 1000));
        // Repeats the generator's pattern. The offset 104857600 - 1000 lies at 261144 within its
        // chunk of 262144, and 261144 % 251 is 104, so the three bytes read are 104, 105 and 106.
        const auto byteAt = [](qint64 offset) { return char(offset % (256 << 10) % 251); };
        const QByteArray tail = file.read(3);
        const char expected[] = {byteAt(total - 1000), byteAt(total - 999), byteAt(total - 998)};
        QCOMPARE(tail, QByteArray(expected, 3));
        qInfo() << "peak memory grew by" << growth << "KiB";
        QVERIFY2(growth < 32 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growth)));
    }

    // The app quits with a copy in flight: the transfer is cancelled, its partial file removed, the
    // waiting coroutine ends, and the thread is joined (the sanitizers see the rest at exit).
    void shutdownCancelsWhatIsPending()
    {
        Harness h(true, TransferOptions{60s, 20ms});
        // The answer sends 1000 bytes and goes silent, and -1 gives it to both transfers below, as
        // they ask for the same address. Neither can complete by itself.
        h.server.script("GET", audioPath("r1"), partialBody(StandinMedia::recordingAudio(), 1000, true), -1);
        std::optional<TransferStatus> ended;
        await(h.registry->download(recording(QStringLiteral("r1"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.statusOf(QStringLiteral("r1")), DownloadStatus::Downloading, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!openFilesUnder(h.base).isEmpty(), 10000);

        TransferTask other;
        other.id = QStringLiteral("other");
        other.url = QUrl(h.server.baseUrl() + QStringLiteral("/api/recordings/r1/audio"));
        other.baseFolder = h.base;
        other.fileName = QStringLiteral("other.bin");
        auto running = h.manager->run(other);
        // The captured reference lives in the lambda object and not in the coroutine's frame, so
        // the lambda needs a name that outlives the coroutine; called as a temporary it would
        // leave the reference dangling. The task is passed by value and lives in the frame.
        auto finished = [&ended](QCoro::Task<TransferStatus> task) -> QCoro::Task<void> {
            ended = co_await std::move(task);
        };
        // The returned task is kept so that the waiting coroutine has an owner until the end of
        // the test.
        auto follower = finished(std::move(running));

        // Two open files show that both transfers have got as far as writing before the manager
        // goes.
        QTRY_COMPARE_WITH_TIMEOUT(openFilesUnder(h.base).size(), 2, 10000);
        // Destroying the manager has to finish everything before it returns: the checks below run
        // at once, without turning the event loop. `ended` would still be empty had the coroutine
        // not been resumed.
        h.manager.reset();
        QCOMPARE(ended, TransferStatus::Canceled);
        QCOMPARE(h.written(), QStringList());
        QCOMPARE(openFilesUnder(h.base), QStringList());
        // The registry's copy heard the same and is gone.
        QCOMPARE(h.statusOf(QStringLiteral("r1")), std::nullopt);
    }

    // The app's own wiring: copies land in the application-data folder on the account's token, and
    // the container going away with a copy in flight stops it and joins the thread.
    void containerCopiesAndStopsTransfersWhenItGoes()
    {
        // The server and the folder are declared before the container and so outlive it, even when
        // a check ends the test early.
        StandinServer server;
        QVERIFY(server.start());
        installMediaRoutes(server);
        // Only r2 is scripted to go silent; r1 gets the whole audio from the installed route.
        server.script("GET", audioPath("r2"), partialBody(StandinMedia::recordingAudio(), 1000, true), -1);
        QTemporaryDir dir;
        const QString appData = dir.filePath(QStringLiteral("appdata"));
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
        o.applicationDataFolder = appData;
        o.transferOptions = TransferOptions{10s, 20ms};
        auto container = std::make_unique<Container>(std::move(o));
        // The token expires an hour from now, so it stays valid for the length of the test.
        container->quillon().store().setOidcTokens(QStringLiteral("tok-9"),
                                                   QDateTime::currentDateTimeUtc().addSecs(3600),
                                                   QStringLiteral("refresh"));
        // This reference belongs to the container and must not be used after the reset below.
        RecordingDownloadsNotifier &copies = container->recordingDownloads();

        await(copies.download(recording(QStringLiteral("r1"))));
        QTRY_COMPARE_WITH_TIMEOUT(copies.entry(QStringLiteral("r1"))->status, DownloadStatus::Downloaded,
                                  10000);
        QCOMPARE(copies.localFile(QStringLiteral("r1")), appData + QStringLiteral("/recordings/r1.mp3"));
        QCOMPARE(server.requestsTo(audioPath("r1")).last().header("Authorization"),
                 QByteArray("Bearer tok-9"));

        await(copies.download(recording(QStringLiteral("r2"))));
        QTRY_VERIFY_WITH_TIMEOUT(!openFilesUnder(appData).isEmpty(), 10000);
        container.reset();
        QCOMPARE(openFilesUnder(appData), QStringList());
        // The finished copy stays on disk while the partial file of r2 is gone: stopping removes
        // only what was still in flight.
        QCOMPARE(filesUnder(appData), QStringList{appData + QStringLiteral("/recordings/r1.mp3")});
    }

    // A copy whose body never ends fails while the disk still has room, at its first attempt (another
    // would only do the same), and leaves no file behind.
    void anEndlessCopyFailsWellBeforeTheDiskFills()
    {
        constexpr qint64 spare = 24 << 20;
        TransferOptions options{1000ms, 20ms};
        // As if the disk had only `spare` bytes beyond its reserve.
        QTemporaryDir probe;
        // The reserve is set from the space free right now: with 100 GiB free it becomes 100 GiB
        // less 24 MiB. The probe folder is made in the same temporary location as the harness's
        // folder, so both measure the same disk.
        options.diskReserve = QStorageInfo(probe.path()).bytesAvailable() - spare;
        Harness h(true, options);
        // The count is shared with the answer and atomic, so the test can read it while the body
        // is still being sent.
        const auto sent = std::make_shared<std::atomic<qint64>>(0);
        h.server.script("GET", audioPath("r1"), endlessBody("audio/mpeg", sent, 8 * spare), -1);
        await(h.registry->download(recording(QStringLiteral("r1"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.statusOf(QStringLiteral("r1")), DownloadStatus::Failed, 20000);
        // The script would answer every retry as well, so a single request shows that none was
        // made.
        QCOMPARE(h.server.requestsTo(audioPath("r1")).size(), 1);
        QCOMPARE(h.written(), QStringList());
        // Twice the spare space is 48 MiB, which leaves room for data already sent but not yet
        // written when the copy stops.
        QVERIFY2(*sent < 2 * spare, qPrintable(QString::number(*sent)));
    }

    // The registry is stored when a copy's state changes, not at each of its many progress reports.
    void progressReportsDoNotRewriteThePreferences()
    {
        Harness h;
        h.prefs->setText(QStringLiteral("themeMode"), QStringLiteral("dark")); // the file exists from here on
        // The watch starts after the write above, so that write is not counted among the three
        // expected below.
        FileWrites writes(h.prefs->filePath());
        QVERIFY(writes.isValid());
        h.server.script("GET", audioPath("r1"), generatedBody(50 << 20, 256 << 10, 0ms));
        int reports = 0;
        connect(h.manager.get(), &TransferManager::progressChanged, this, [&reports] { ++reports; });
        await(h.registry->download(recording(QStringLiteral("r1"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.statusOf(QStringLiteral("r1")), DownloadStatus::Downloaded, 30000);
        // Many reports must really have come, or the low number of writes would say nothing about
        // them.
        QVERIFY2(reports > 100, qPrintable(QString::number(reports)));
        // Queued, downloading, downloaded.
        QCOMPARE(writes.count(), 3);
        const QJsonObject stored = h.stored().value(QStringLiteral("r1")).toObject();
        QCOMPARE(stored.value(QStringLiteral("status")).toString(), QStringLiteral("downloaded"));
        QCOMPARE(stored.value(QStringLiteral("progress")).toDouble(), 1.0);
    }

    // In both cases the call returns normally and does nothing: no entry without a token, and no
    // second request while a copy is running.
    void downloadChangesNothingWhenSignedOutOrAlreadyCopying()
    {
        Harness h;
        h.token.reset();
        await(h.registry->download(recording(QStringLiteral("r1"))));
        QVERIFY(h.registry->state().isEmpty());

        h.token = QStringLiteral("tok-1");
        // 10 MiB in chunks of 16 KiB every 50 ms take about 32 seconds, so the first copy is still
        // running when the second call is made.
        h.server.script("GET", audioPath("r1"), generatedBody(10 << 20, 16 << 10, 50ms));
        await(h.registry->download(recording(QStringLiteral("r1"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.statusOf(QStringLiteral("r1")), DownloadStatus::Downloading, 10000);
        await(h.registry->download(recording(QStringLiteral("r1"))));
        // A second request, if one were made, gets time to reach the server before the count is
        // checked.
        QTest::qWait(100);
        QCOMPARE(h.statusOf(QStringLiteral("r1")), DownloadStatus::Downloading);
        QCOMPARE(h.server.requestsTo(audioPath("r1")).size(), 1);
        await(h.registry->deleteDownload(QStringLiteral("r1")));
    }
};

// Runs the tests on an application object without a user interface, so no display is needed, while
// timers and sockets still have their event loop.
QTEST_GUILESS_MAIN(TestTransfers)
#include "tst_transfers.moc"
