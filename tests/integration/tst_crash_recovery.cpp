// A process of the app's own code killed with SIGKILL at random moments, then started again against the
// stand-in: while takes and tracks are being uploaded, while a real Icecast station is being captured,
// while the preferences are being written and while the alarm list is being saved. After each kill the
// next start finds every track and take again (uploaded byte for byte, or still offered), reads the
// preferences and the alarm list whole, and leaves the files of the user's own in the folder alone.
//
// The killed process is this executable started as "--child <moment> ...": it builds the app's
// container (the same holders the app runs) and does one thing until it is killed. The next start is a
// container of the same kind in the test's own process, over the same folder and preferences.
#include "app/Container.h"
#include "core/Async.h"
#include "core/Preferences.h"
#include "models/Alarm.h"
#include "platform/SecureStore.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/recordings/RecordingNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "providers/recordings/UploadsNotifier.h"
#include "quillon/providers/Quillon.h"
#include "services/PendingUploads.h"

#include "IcecastFixture.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <cstdio>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kToken = u"crash-account"_s;
constexpr int kKills = 20;
constexpr int kWaitMs = 30000;
const QByteArray kNotes = "{\"mine\":\"shopping list\"}";
const QByteArray kLonelyRecord = "{\"id\":\"r1\",\"startedAt\":\"2024-03-01T10:00:00Z\"}";

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

std::unique_ptr<Container> makeContainer(const QString &api, const QString &pending, const QString &prefs)
{
    ContainerOverrides o;
    o.apiBaseUrl = api;
    o.preferences = std::make_shared<Preferences>(prefs);
    o.secureStore = std::make_shared<InMemorySecureStore>();
    o.signInBaseUrl = u"http://127.0.0.1:9"_s;
    o.recordingsFolder = pending;
    auto container = std::make_unique<Container>(std::move(o));
    QuillonNotifier &account = container->quillon().store();
    await(account.hydrate());
    account.setOidcTokens(kToken, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_s);
    return container;
}

QString payload(qint64 n) { return QString::number(n) + u':' + QString(16 * 1024, QChar(char16_t(u'a' + n % 26))); }

// The killed side. Arguments: moment, API base URL, pending folder, preferences file, station URL.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return 2;
    const QString moment = args.at(2);
    std::unique_ptr<Container> container = makeContainer(args.at(3), args.at(4), args.at(5));
    if (moment == u"upload") {
        say("ready");
        detach([](UploadsNotifier &uploads) -> QCoro::Task<void> { co_await uploads.restore(); }(container->uploads()),
               u"pending uploads"_s);
        detach(container->recordingsLibrary().uploadPending(), u"pending tracks"_s);
    } else if (moment == u"capture") {
        RadioStation station;
        station.stationUuid = u"crash-1"_s;
        station.name = u"Crash FM"_s;
        station.url = args.value(6);
        station.codec = u"MP3"_s;
        await(container->recorder().startRecording(station));
        say("ready");
    } else if (moment == u"prefs") {
        Preferences &prefs = *container->preferences();
        if (!prefs.contains(u"crash.fixed"_s))
            prefs.setText(u"crash.fixed"_s, u"kept"_s);
        qint64 n = prefs.text(u"crash.counter"_s).value_or(u"0"_s).section(u':', 0, 0).toLongLong();
        say("ready");
        QTimer::singleShot(0, &app, [&prefs, n]() mutable {
            for (;;) {
                prefs.setText(u"crash.counter"_s, payload(++n));
                say("saved " + QByteArray::number(n));
            }
        });
    } else if (moment == u"alarms") {
        AlarmsNotifier &alarms = container->alarms();
        say("ready");
        QTimer::singleShot(0, &app, [&alarms]() {
            for (int n = 0;; ++n) {
                Alarm alarm;
                alarm.id = alarms.allocateId();
                alarm.hour = n % 24;
                alarm.minute = n % 60;
                await(alarms.save(alarm));
                say("saved " + QByteArray::number(alarms.count()));
            }
        });
    } else {
        return 2;
    }
    return app.exec();
}

// The last "saved N" a child printed before it died; -1 for none.
qint64 lastSaved(const QByteArray &output)
{
    qint64 last = -1;
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("saved "))
            last = line.mid(6).toLongLong();
    return last;
}

} // namespace

class TestCrashRecovery : public QObject
{
    Q_OBJECT

    StandinServer server_;
    std::optional<StandinRecordings> library_;
    IcecastFixture icecast_;
    QTemporaryDir root_;
    QRandomGenerator random_{QRandomGenerator::global()->generate()};

    QString pending() const { return root_.filePath(u"pending"_s); }
    QString prefs() const { return root_.filePath(u"preferences.ini"_s); }

    QStringList childArgs(const QString &moment, const QString &station = {}) const
    {
        return {u"--child"_s, moment, server_.baseUrl(), pending(), prefs(), station};
    }

    // Starts a child and waits for its "ready"; the process is then running the moment's work.
    std::unique_ptr<QProcess> startChild(const QString &moment, const QString &station = {})
    {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), childArgs(moment, station));
        if (!child->waitForStarted(kWaitMs))
            return nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!child->canReadLine() && waited.elapsed() < kWaitMs && child->state() == QProcess::Running)
            child->waitForReadyRead(100);
        const QByteArray first = child->readLine();
        if (!first.startsWith("ready")) {
            qWarning() << "the child said" << first;
            return nullptr;
        }
        return child;
    }

    // SIGKILL after `ms`; answers what the child printed after its "ready".
    static QByteArray killAfter(QProcess &child, int ms)
    {
        QTest::qWait(ms);
        child.kill();
        child.waitForFinished(kWaitMs);
        return child.readAllStandardOutput();
    }

    // The next start, as the app makes it: what waits is offered again (the takes and picked files to
    // the upload queue, the tracks to the library) and goes up. Answers once nothing is left to send.
    bool recover()
    {
        std::unique_ptr<Container> container = makeContainer(server_.baseUrl(), pending(), prefs());
        UploadsNotifier &uploads = container->uploads();
        await(uploads.restore());
        await(container->recordingsLibrary().uploadPending());
        // Until every job has ended, and the uploaded ones have let go of their files.
        const auto busy = [this, &uploads] {
            QSet<QString> waiting;
            for (const PendingUpload &upload :
                 pendinguploads::scan(pending(), {PendingUpload::Kind::take, PendingUpload::Kind::file}))
                waiting.insert(upload.recording.id);
            for (const UploadJob &job : uploads.state())
                if (job.status == UploadStatus::queued || job.status == UploadStatus::uploading ||
                    (job.status == UploadStatus::done && waiting.contains(job.id)))
                    return true;
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        while (busy() && waited.elapsed() < kWaitMs)
            QTest::qWait(20);
        for (const UploadJob &job : uploads.state())
            if (job.status == UploadStatus::failed)
                qWarning().noquote() << u"failed again: "_s + job.fileName + u" "_s + job.errorText();
        return !busy();
    }

    // The user's own files in the folder: a note, and a JSON file that looks like a recording beside
    // nothing.
    void placeUsersFiles()
    {
        QVERIFY(pendinguploads::prepareFolder(pending()));
        for (const auto &[name, bytes] : {std::pair{u"notes.json"_s, kNotes}, std::pair{u"a.json"_s, kLonelyRecord}}) {
            QFile file(QDir(pending()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }
    void usersFilesAreThere()
    {
        for (const auto &[name, bytes] : {std::pair{u"notes.json"_s, kNotes}, std::pair{u"a.json"_s, kLonelyRecord}}) {
            QFile file(QDir(pending()).filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(file.readAll(), bytes);
        }
    }

    // Audio of ours in the folder, by file name, records and the user's files left out.
    QHash<QString, QByteArray> audioFiles() const
    {
        QHash<QString, QByteArray> out;
        const QDir dir(pending());
        for (const QString &name : dir.entryList(QDir::Files)) {
            if (pendinguploads::isRecordName(name) || name.endsWith(u".json"))
                continue;
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                out.insert(name, file.readAll());
        }
        return out;
    }
    bool stored(const QByteArray &bytes) const
    {
        for (const QJsonObject &r : library_->recordings(kToken))
            if (library_->audio(kToken, r.value(u"id").toString()) == bytes)
                return true;
        return false;
    }
    // Each audio file seen after a kill is now on the server byte for byte, or still waits with its
    // record. An empty file held no audio and may go.
    void everyAudioIsUploadedOrOffered(const QHash<QString, QByteArray> &seen)
    {
        const QHash<QString, QByteArray> left = audioFiles();
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            if (it.value().isEmpty() || stored(it.value()))
                continue;
            QVERIFY2(left.contains(it.key()), qPrintable(u"lost: "_s + it.key()));
            QVERIFY2(QFile::exists(pendinguploads::recordPathFor(QDir(pending()).filePath(it.key()))),
                     qPrintable(u"not offered: "_s + it.key()));
        }
    }

    // Files as a capture or the microphone leaves them: audio of `size` random bytes and its record.
    void placeWaiting(PendingUpload::Kind kind, int size)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path = QDir(pending()).filePath((kind == PendingUpload::Kind::take ? u"mic-"_s : u"track-"_s) + id +
                                                     (kind == PendingUpload::Kind::take ? u".m4a"_s : u".mp3"_s));
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random_.bounded(256));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        PendingUpload upload;
        upload.kind = kind;
        upload.recording.id = id;
        upload.recording.filePath = path;
        upload.recording.startedAt = QDateTime::currentDateTime();
        upload.recording.fileSize = size;
        upload.recording.source = kind == PendingUpload::Kind::take ? RecordingSource::Mic : RecordingSource::Stream;
        upload.recording.originalFilename = QFileInfo(path).fileName();
        upload.recordPath = pendinguploads::recordPathFor(path);
        QVERIFY(pendinguploads::write(upload));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        QVERIFY(server_.start());
        const StandinMedia media = installMediaRoutes(server_);
        library_ = installRecordingRoutes(server_, {media, false});
    }
    void init()
    {
        QDir(pending()).removeRecursively();
        QFile::remove(prefs());
        placeUsersFiles();
    }

    // Takes and captured tracks going up when the process dies: each is on the server byte for byte
    // after the next start, or still waits.
    void killedDuringUploads()
    {
        // How long one round of uploads takes once the process runs, so the kills fall inside it.
        for (int i = 0; i < 2; ++i) {
            placeWaiting(PendingUpload::Kind::take, 768 * 1024);
            placeWaiting(PendingUpload::Kind::track, 768 * 1024);
        }
        QElapsedTimer round;
        round.start();
        QHash<QString, QByteArray> seen = audioFiles();
        QVERIFY(recover());
        const int span = int(std::max<qint64>(round.elapsed(), 200));
        everyAudioIsUploadedOrOffered(seen);
        QVERIFY(audioFiles().isEmpty());

        for (int kill = 0; kill < kKills; ++kill) {
            placeWaiting(PendingUpload::Kind::take, 256 * 1024 + random_.bounded(768 * 1024));
            placeWaiting(PendingUpload::Kind::track, 256 * 1024 + random_.bounded(768 * 1024));
            seen = audioFiles();
            std::unique_ptr<QProcess> child = startChild(u"upload"_s);
            QVERIFY(child);
            killAfter(*child, random_.bounded(span));
            QVERIFY(recover());
            everyAudioIsUploadedOrOffered(seen);
            usersFilesAreThere();
        }
        QVERIFY2(audioFiles().isEmpty(), qPrintable(audioFiles().keys().join(u", "_s)));
    }

    // A capture of a real station whose title changes, killed at random points: the track being written
    // has its record from its first byte, so the next start sends what reached the disk.
    void killedDuringACapture()
    {
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(u"/crash"_s), qPrintable(icecast_.lastError()));
        const QString station = icecast_.mountUrl(u"/crash"_s).toString();
        int titles = 0;
        QTimer retitle;
        connect(&retitle, &QTimer::timeout, this, [&] { icecast_.setTitle(u"/crash"_s, u"Track %1"_s.arg(++titles)); });
        retitle.start(1300);
        for (int kill = 0; kill < kKills; ++kill) {
            std::unique_ptr<QProcess> child = startChild(u"capture"_s, station);
            QVERIFY(child);
            killAfter(*child, 200 + random_.bounded(2200));
            const QHash<QString, QByteArray> seen = audioFiles();
            QVERIFY(recover());
            everyAudioIsUploadedOrOffered(seen);
            usersFilesAreThere();
        }
        QVERIFY2(audioFiles().isEmpty(), qPrintable(audioFiles().keys().join(u", "_s)));
        QVERIFY(!library_->recordings(kToken).isEmpty());
        QVERIFY(icecast_.stopMount(u"/crash"_s));
    }

    // Preferences written over and over: after each kill the file reads whole, with the last value the
    // child saw written or the one it was writing.
    void killedWhileSavingPreferences()
    {
        qint64 before = 0; // what the file held before this round
        for (int kill = 0; kill < kKills; ++kill) {
            std::unique_ptr<QProcess> child = startChild(u"prefs"_s);
            QVERIFY(child);
            const qint64 saved = std::max(before, lastSaved(killAfter(*child, 50 + random_.bounded(400))));
            Preferences read(prefs());
            QCOMPARE(read.text(u"crash.fixed"_s), std::optional<QString>(u"kept"_s));
            const QString value = read.text(u"crash.counter"_s).value_or(QString());
            const qint64 n = value.section(u':', 0, 0).toLongLong();
            QVERIFY2(n >= saved && n <= saved + 1, qPrintable(u"%1 after %2"_s.arg(n).arg(saved)));
            QCOMPARE(value, payload(n));
            before = n;
            QCOMPARE(QDir(root_.path()).entryList({u"preferences.ini.unreadable*"_s}), QStringList());
        }
    }

    // The alarm list saved over and over: after each kill it reads back whole, every alarm with it.
    void killedWhileSavingAlarms()
    {
        qint64 before = 0; // alarms in the list before this round
        for (int kill = 0; kill < kKills; ++kill) {
            std::unique_ptr<QProcess> child = startChild(u"alarms"_s);
            QVERIFY(child);
            const qint64 saved = std::max(before, lastSaved(killAfter(*child, 50 + random_.bounded(400))));
            Preferences read(prefs());
            const std::optional<QString> text = read.text(AlarmsNotifier::kListKey);
            QVERIFY(text || saved == 0);
            const QJsonArray list = QJsonDocument::fromJson(text.value_or(u"[]"_s).toUtf8()).array();
            QVERIFY2(list.size() >= saved && list.size() <= saved + 1,
                     qPrintable(u"%1 alarms after %2"_s.arg(list.size()).arg(saved)));
            QSet<int> ids;
            for (const QJsonValue &entry : list)
                ids.insert(Alarm::fromJson(entry.toObject()).id);
            QCOMPARE(ids.size(), list.size());
            before = list.size();
        }
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_recovery.moc"
