// The whole way of a capture, as the station player's record button starts it: the container's capture
// holder records a real Icecast MP3 mount whose title changes, each finished track is uploaded to the
// stand-in's library, and the recordings folder is empty afterwards. A track whose upload fails, the last
// track of a capture still running at quit, and a track cut short by a write error stay, each with its
// record, and go up at the next start. Everything written is the user's alone, whatever the umask.
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/recordings/RecordingNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "quillon/providers/Quillon.h"

#include "IcecastFixture.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include "LogCapture.h"
#include "SmallDisk.h"
#include "services/PendingUploads.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 15000;
constexpr int kTrackMs = 2600; // past the 2 s sliver rule

const QString kToken = u"capture-account"_s;
const QString kAccount = u"listener"_s; // the tokens' subject

} // namespace

class TestCaptureToLibrary : public QObject
{
    Q_OBJECT

    IcecastFixture icecast_;
    StandinServer server_;
    std::optional<StandinRecordings> library_;

    struct App
    {
        QTemporaryDir prefs;
        std::unique_ptr<Container> container;

        App(const QString &apiBaseUrl, const QString &folder)
        {
            ContainerOverrides o;
            o.apiBaseUrl = apiBaseUrl;
            o.preferences = std::make_shared<Preferences>(prefs.filePath(u"prefs.ini"_s));
            o.secureStore = std::make_shared<InMemorySecureStore>();
            o.signInBaseUrl = u"http://127.0.0.1:9"_s;
            o.recordingsFolder = folder;
            container = std::make_unique<Container>(std::move(o));
            QuillonNotifier &account = container->quillon().store();
            wavorly::test::await(account.hydrate());
            account.setOidcTokens(kToken, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_s, kAccount);
        }
    };

    RadioStation station(const QString &mount) const
    {
        RadioStation s;
        s.stationUuid = u"fixture-1"_s;
        s.name = u"Fixture FM"_s;
        s.url = icecast_.mountUrl(mount).toString();
        s.codec = u"MP3"_s;
        s.bitrate = 128;
        return s;
    }

    // Audio files in the folder, records left out.
    static QStringList tracks(const QString &folder)
    {
        QStringList out = QDir(folder).entryList(QDir::Files, QDir::Name);
        out.removeIf([](const QString &name) { return pendinguploads::isRecordName(name); });
        return out;
    }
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
    // The one recording of the stand-in's library whose file name is `name`, its audio as stored.
    std::optional<QByteArray> storedAudio(const QString &name) const
    {
        for (const QJsonObject &r : library_->recordings(kToken))
            if (r.value(u"trackTitle").toString() == name || r.value(u"id").toString() == name)
                return library_->audio(kToken, r.value(u"id").toString());
        return std::nullopt;
    }

    // A capture that meets a file-size limit: what was written stays as a track cut short, the capture
    // ends with its usual message, and the track goes up byte for byte. `ignoreItHere`: the test itself
    // ignores SIGXFSZ (the write error alone); else the app must, or the signal ends this process.
    void fileSizeLimit(bool ignoreItHere)
    {
        if (ignoreItHere)
            std::signal(SIGXFSZ, SIG_IGN);
        const QString mount = ignoreItHere ? u"/full"_s : u"/limit"_s;
        QVERIFY2(icecast_.startMp3Mount(mount), qPrintable(icecast_.lastError()));
        QVERIFY(icecast_.setTitle(mount, u"Cut"_s));
        QTemporaryDir folder;
        App app(server_.baseUrl(), folder.path());
        RecordingNotifier &recorder = app.container->recorder();
        server_.script("PUT", "/api/recordings/*", StandinResponse::json(R"({"error":"Try later"})", 503), -1);
        server_.clearRequests();

        constexpr rlim_t kLimit = 96 * 1024; // about 6 s of 128 kb/s
        rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = kLimit;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        LogCapture log;
        wavorly::test::await(recorder.startRecording(station(mount)));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.recording(), 30000);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
        QVERIFY2(!log.linesStartingWith(u"StreamRecorder: write error: "_s).isEmpty(), qPrintable(log.lines().join(u'\n')));
        QVERIFY(log.lines().filter(u"Could not write to the recordings folder"_s).size() >= 1);

        // Kept, with its record saying so; its upload was refused, so it waits.
        const auto refused = [this] {
            qsizetype puts = 0;
            for (const RecordedRequest &r : server_.requests())
                puts += r.method == "PUT";
            return puts;
        };
        QTRY_COMPARE_WITH_TIMEOUT(refused(), 1, kWaitMs);
        const QStringList kept = tracks(folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(!app.container->recordingsLibrary().isUploading(folder.filePath(kept.value(0))), kWaitMs);
        QCOMPARE(kept.size(), 1);
        const QString path = folder.filePath(kept.first());
        const QByteArray audio = bytesOf(path);
        QVERIFY2(audio.size() > 16 * 1024 && audio.size() <= qsizetype(kLimit), qPrintable(QString::number(audio.size())));
        const std::optional<PendingUpload> record = pendinguploads::read(pendinguploads::recordPathFor(path));
        QVERIFY(record);
        QCOMPARE(record->state, PendingUpload::State::cut);
        QCOMPARE(record->recording.fileSize, audio.size());
        QCOMPARE(record->recording.trackTitle, u"Cut"_s);

        server_.clearScripts();
        wavorly::test::await(app.container->recordingsLibrary().uploadPending());
        QCOMPARE(storedAudio(u"Cut"_s), std::optional<QByteArray>(audio));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        QVERIFY(icecast_.stopMount(mount));
    }

    QStringList uploadedTitles() const
    {
        QStringList out;
        for (const QJsonObject &r : library_->recordings(kToken))
            out << r.value(u"trackTitle").toString();
        out.sort();
        return out;
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (!SmallDisk::enterOwnMountNamespace(&why)) // before any thread of the fixtures starts
            qInfo().noquote() << why;
        ::umask(022); // what the files must not inherit
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY(server_.start());
        const StandinMedia media = installMediaRoutes(server_);
        library_ = installRecordingRoutes(server_, {media, false});
    }

    void threeTitleChangesGiveThreeUploads()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/rec"_s), qPrintable(icecast_.lastError()));
        // Set before the capture joins: the first metadata block names it at once, so the first file
        // ("stream") is a sliver and never uploaded.
        QVERIFY(icecast_.setTitle(u"/rec"_s, u"Alpha"_s));
        QTemporaryDir folder;
        App app(server_.baseUrl(), folder.path());
        RecordingNotifier &recorder = app.container->recorder();

        wavorly::test::await(recorder.startRecording(station(u"/rec"_s)));
        QVERIFY(recorder.recording());
        QCOMPARE(recorder.stationUuid(), u"fixture-1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.currentTrackTitle(), u"Alpha"_s, kWaitMs);
        QTest::qWait(kTrackMs);
        for (const QString &title : {u"Beta"_s, u"Gamma"_s}) {
            QVERIFY(icecast_.setTitle(u"/rec"_s, title));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.currentTrackTitle(), title, kWaitMs);
            QTest::qWait(kTrackMs);
        }
        QVERIFY(recorder.bytesWritten() > 0);
        wavorly::test::await(recorder.stopRecording());
        QVERIFY(!recorder.recording());

        QTRY_COMPARE_WITH_TIMEOUT(uploadedTitles(), (QStringList{u"Alpha"_s, u"Beta"_s, u"Gamma"_s}), kWaitMs);
        for (const QJsonObject &r : library_->recordings(kToken)) {
            QCOMPARE(r.value(u"source").toString(), u"stream"_s);
            QCOMPARE(r.value(u"stationName").toString(), u"Fixture FM"_s);
            QVERIFY(!r.contains(u"filePath")); // the user's disk stays theirs
            const auto bytes = library_->audio(kToken, r.value(u"id").toString());
            QVERIFY(bytes && !bytes->isEmpty());
            QCOMPARE(bytes->size(), r.value(u"fileSize").toInteger());
        }
        // Nothing left behind: no sliver, no finished track, no record of one.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files), QStringList(), kWaitMs);
        QVERIFY(icecast_.stopMount(u"/rec"_s));
    }

    void aFailedUploadWaitsForTheNextStart()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/again"_s), qPrintable(icecast_.lastError()));
        QVERIFY(icecast_.setTitle(u"/again"_s, u"Kept"_s));
        QTemporaryDir folder;
        const qsizetype before = library_->recordings(kToken).size();
        server_.script("PUT", "/api/recordings/*", StandinResponse::json(R"({"error":"Try later"})", 503), -1);
        {
            App app(server_.baseUrl(), folder.path());
            RecordingNotifier &recorder = app.container->recorder();
            wavorly::test::await(recorder.startRecording(station(u"/again"_s)));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.currentTrackTitle(), u"Kept"_s, kWaitMs);
            QTest::qWait(kTrackMs);
            wavorly::test::await(recorder.stopRecording());
            // The refused track and the record beside it stay.
            QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files).size(), 2, kWaitMs);
        }
        QCOMPARE(library_->recordings(kToken).size(), before);
        server_.clearScripts();

        // The next start offers it again.
        App next(server_.baseUrl(), folder.path());
        wavorly::test::await(next.container->recordingsLibrary().uploadPending());
        QTRY_COMPARE_WITH_TIMEOUT(library_->recordings(kToken).size(), before + 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files), QStringList(), kWaitMs);
        QVERIFY(icecast_.stopMount(u"/again"_s));
    }

    // The app quits while a capture runs: however its holders are torn down, the track being written is
    // closed with its record, owner-only like its folder, and goes up at the next start byte for byte.
    void quittingWhileRecordingKeepsTheLastTrack()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/quit"_s), qPrintable(icecast_.lastError()));
        QVERIFY(icecast_.setTitle(u"/quit"_s, u"Last"_s));
        QTemporaryDir parent;
        const QString folder = parent.filePath(u"pending"_s);
        {
            App app(server_.baseUrl(), folder);
            RecordingNotifier &recorder = app.container->recorder();
            wavorly::test::await(recorder.startRecording(station(u"/quit"_s)));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.currentTrackTitle(), u"Last"_s, kWaitMs);
            QTest::qWait(kTrackMs);
            QVERIFY(recorder.recording());
            // Quit: the container goes with the capture still running.
        }
        const QStringList kept = tracks(folder);
        QCOMPARE(kept.size(), 1);
        const QString path = QDir(folder).filePath(kept.first());
        const QByteArray audio = bytesOf(path);
        QVERIFY(audio.size() > 8 * 1024);
        const std::optional<PendingUpload> record = pendinguploads::read(pendinguploads::recordPathFor(path));
        QVERIFY(record);
        QCOMPARE(record->state, PendingUpload::State::closed);
        QCOMPARE(record->recording.fileSize, audio.size());
        QCOMPARE(record->account, std::optional<QString>(kAccount)); // it waits for its own account
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(record->recordPath), 0600);

        App next(server_.baseUrl(), folder);
        wavorly::test::await(next.container->recordingsLibrary().uploadPending());
        QCOMPARE(storedAudio(u"Last"_s), std::optional<QByteArray>(audio));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QVERIFY(icecast_.stopMount(u"/quit"_s));
    }

    // The disk fills during a track: the capture ends saying so, the track keeps what was written and a
    // readable record (the last one that could be written whole), and once there is space again the next
    // start sends it byte for byte.
    void aFullDiskKeepsTheTrackAndItsRecord()
    {
        SmallDisk disk(96 * 1024); // about 6 s of 128 kb/s
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QString folder = disk.filePath(u"pending"_s);
        QVERIFY2(icecast_.startMp3Mount(u"/disk"_s), qPrintable(icecast_.lastError()));
        QVERIFY(icecast_.setTitle(u"/disk"_s, u"Full"_s));
        server_.script("PUT", "/api/recordings/*", StandinResponse::json(R"({"error":"Try later"})", 503),
                       -1);
        {
            App app(server_.baseUrl(), folder);
            RecordingNotifier &recorder = app.container->recorder();
            LogCapture log;
            wavorly::test::await(recorder.startRecording(station(u"/disk"_s)));
            QTRY_VERIFY_WITH_TIMEOUT(!recorder.recording(), 30000);
            QVERIFY2(!log.lines().filter(u"The disk is full"_s).isEmpty(),
                     qPrintable(log.lines().join(u'\n')));
            const QStringList kept = tracks(folder);
            QCOMPARE(kept.size(), 1);
            const QString track = QDir(folder).filePath(kept.first());
            QTRY_VERIFY_WITH_TIMEOUT(!app.container->recordingsLibrary().isUploading(track), kWaitMs);
        }
        const QStringList kept = tracks(folder);
        QCOMPARE(kept.size(), 1);
        const QString path = QDir(folder).filePath(kept.first());
        const QByteArray audio = bytesOf(path);
        QVERIFY2(audio.size() > 32 * 1024, qPrintable(QString::number(audio.size())));
        QString error;
        const std::optional<PendingUpload> record =
            pendinguploads::read(pendinguploads::recordPathFor(path), &error);
        QVERIFY2(record, qPrintable(error));
        QCOMPARE(record->recording.trackTitle, u"Full"_s);
        QVERIFY(record->recording.fileSize <= audio.size());

        // Space again.
        QVERIFY2(disk.resize(8 * 1024 * 1024), qPrintable(disk.why()));
        server_.clearScripts();
        App next(server_.baseUrl(), folder);
        wavorly::test::await(next.container->recordingsLibrary().uploadPending());
        QCOMPARE(storedAudio(u"Full"_s), std::optional<QByteArray>(audio));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QVERIFY(icecast_.stopMount(u"/disk"_s));
    }

    void aWriteErrorKeepsWhatWasWritten() { fileSizeLimit(true); }
    // Run in a process of its own (its CTest entry), where nothing but the app ignores the signal.
    void aFileSizeLimitDoesNotEndTheApp() { fileSizeLimit(false); }
};

QTEST_GUILESS_MAIN(TestCaptureToLibrary)
#include "tst_capture_to_library.moc"
