// The app's start-up and quit as processes, inside a network namespace of their own.
// - The real binary started twice on one profile: the second start asks the first for its window and
//   exits 0; junk on the instance's socket raises nothing; after a SIGKILL of the first the next start
//   takes the profile over (its stale lock blocks nothing).
// - The app's run (this executable as "--app": the app's own start-up, window and quit, over a container
//   whose servers are on loopback) capturing a real Icecast station, ended by SIGTERM, SIGINT or SIGHUP:
//   it exits 0 through the normal quit; the track it was writing is closed and recorded, the microphone
//   take (FFmpeg's lavfi sine for a microphone) is finished, and both decode.
#include "app/Bootstrap.h"
#include "core/Preferences.h"
#include "models/RadioStation.h"
#include "platform/SecureStore.h"
#include "platform/SingleInstance.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "providers/recordings/RecordingNotifier.h"
#include "quillon/providers/Quillon.h"
#include "services/PendingUploads.h"

#include "AppWindow.h"
#include "IcecastFixture.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 60000;
constexpr int kTrackMs = 2600; // past the 2 s sliver rule
const QString kRaised = u"[instance] another start on this profile asked for the window"_s;
const QString kTitle = u"Last"_s;

// The app's run with its servers on loopback, recording `station` once the account is back. Arguments:
// pending folder, application-data folder, preferences file, station URL.
int appMain(int argc, char **argv)
{
    if (argc < 6) return 2;
    const QString pending = QString::fromLocal8Bit(argv[2]);
    const QString data = QString::fromLocal8Bit(argv[3]);
    const QString prefs = QString::fromLocal8Bit(argv[4]);
    RadioStation station;
    station.stationUuid = u"quit-1"_s;
    station.name = u"Quit FM"_s;
    station.url = QString::fromLocal8Bit(argv[5]);
    station.codec = u"MP3"_s;

    AppRunOptions options;
    options.overrides.apiBaseUrl = u"http://127.0.0.1:9"_s;
    options.overrides.signInBaseUrl = u"http://127.0.0.1:9"_s;
    options.overrides.preferences = std::make_shared<Preferences>(prefs);
    options.overrides.secureStore = std::make_shared<InMemorySecureStore>();
    options.overrides.audioOutput = u"null"_s;
    options.overrides.recordingsFolder = pending;
    options.overrides.applicationDataFolder = data;
    options.overrides.micInputs =
        std::vector<AudioInput>{{u"lavfi"_s, u"sine=frequency=440:sample_rate=44100"_s}};
    options.started = [station](Container &container) {
        // Signed in once the saved account is back, then the record button.
        auto *wait = new QTimer(&container);
        QObject::connect(wait, &QTimer::timeout, &container, [&container, wait, station] {
            if (!container.quillon().store().hydrated()) return;
            wait->stop();
            signInAs(container.quillon().store(), u"quit-account"_s);
            container.recorder().start(QVariant::fromValue(station));
            container.micRecording().start();
        });
        wait->start(20);
        RecordingNotifier *recorder = &container.recorder();
        MicRecordingNotifier *mic = &container.micRecording();
        QObject::connect(recorder, &RecordingNotifier::stateChanged, recorder, [recorder, mic] {
            static bool said = false;
            if (!said && recorder->currentTrackTitle() == kTitle && mic->active()) {
                said = true;
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
            }
        });
    };
    return runApp(argc, argv, std::move(options));
}

// The user's runtime folder is short on a real desktop (/run/user/<uid>), whatever the profile's paths.
QString runtimeFolder(const QString &root)
{
    return root.size() > 64 ? QDir(QFileInfo(root).path()).filePath(u"run"_s) : QDir(root).filePath(u"run"_s);
}

// A profile of its own: home, data, configuration, cache and runtime folders in `root`.
QProcessEnvironment profile(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto folder = [&root](const QString &name) {
        const QString path = name == u"run" ? runtimeFolder(root) : QDir(root).filePath(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    env.insert(u"HOME"_s, folder(u"home"_s));
    env.insert(u"XDG_DATA_HOME"_s, folder(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, folder(u"config"_s));
    env.insert(u"XDG_CACHE_HOME"_s, folder(u"cache"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, folder(u"run"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    // The exit status is the quit's own: what the sanitizer finds still held at exit (coroutines left
    // waiting, the scene graph's caches) would turn it into its own status.
    env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    return env;
}

// The profile's application-data folder, as the app names it.
QString appData(const QString &root)
{
    return QDir(root).filePath(u"data/Wavorly/Wavorly"_s);
}

// The process whose id the profile's lock names; -1 while none does.
qint64 lockHolder(const QString &root)
{
    QLockFile lock(SingleInstance::lockPathFor(appData(root)));
    qint64 pid = -1;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : -1;
}

struct App
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray err;
    QString errors()
    {
        err += process->readAllStandardError();
        return QString::fromLocal8Bit(err);
    }
};

bool decodes(const QString &path, QString *why)
{
    for (const auto &[tool, args] : {std::pair{u"ffprobe"_s, QStringList{u"-v"_s, u"error"_s, path}},
                                     std::pair{u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-i"_s, path,
                                                                        u"-f"_s, u"null"_s, u"-"_s}}}) {
        QProcess probe;
        probe.start(tool, args);
        if (!probe.waitForFinished(kWaitMs) || probe.exitCode() != 0) {
            *why = tool + u" failed on "_s + path;
            return false;
        }
        const QByteArray said = probe.readAllStandardError();
        if (!said.isEmpty()) {
            *why = tool + u": "_s + QString::fromLocal8Bit(said);
            return false;
        }
    }
    return true;
}

} // namespace

class TestAppProcess : public QObject
{
    Q_OBJECT

    IcecastFixture icecast_;

    // The real binary on the profile in `root`.
    static std::unique_ptr<App> startReal(const QString &root)
    {
        auto app = std::make_unique<App>();
        app->process->setProcessEnvironment(profile(root));
        app->process->start(qEnvironmentVariable("WAVORLY_APP_BINARY"), {});
        if (!app->process->waitForStarted(kWaitMs)) return nullptr;
        return app;
    }
    // Until the profile's lock names `app`: from then on a later start asks it.
    static bool holdsTheProfile(App &app, const QString &root)
    {
        QElapsedTimer waited;
        waited.start();
        while (lockHolder(root) != app.process->processId() && waited.elapsed() < kWaitMs &&
               app.process->state() == QProcess::Running)
            QTest::qWait(50);
        return lockHolder(root) == app.process->processId();
    }
    // A later start on the profile: it leaves at once with 0, and `running` says the raise arrived.
    static void secondStartRaises(App &running, const QString &root)
    {
        std::unique_ptr<App> second = startReal(root);
        QVERIFY(second);
        QVERIFY(second->process->waitForFinished(kWaitMs));
        QCOMPARE(second->process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(second->process->exitCode() == 0, qPrintable(second->errors()));
        QTRY_VERIFY_WITH_TIMEOUT(running.errors().contains(kRaised), kWaitMs);
        QCOMPARE(running.process->state(), QProcess::Running);
    }

private Q_SLOTS:
    void secondStartRaisesTheFirst_data()
    {
        QTest::addColumn<QString>("below");
        QTest::newRow("short profile path") << QString();
        // Too long for a socket's path beside the lock: the socket goes to the runtime folder.
        QTest::newRow("long profile path") << QString(90, u'p');
    }
    void secondStartRaisesTheFirst()
    {
        QFETCH(QString, below);
        QVERIFY2(QFileInfo(qEnvironmentVariable("WAVORLY_APP_BINARY")).isExecutable(), "WAVORLY_APP_BINARY");
        QTemporaryDir scratch;
        const QString root = QDir(scratch.path()).filePath(below);
        std::unique_ptr<App> first = startReal(root);
        QVERIFY(first);
        QVERIFY2(holdsTheProfile(*first, root), qPrintable(first->errors()));
        secondStartRaises(*first, root);
        // An answer slower than the asker waits (a loaded machine) makes it ask again: raising twice is
        // harmless, what matters is that it was asked and that the second start left.
        const qsizetype raised = first->errors().count(kRaised);
        QVERIFY(raised >= 1);

        // Another profile is another instance.
        QTemporaryDir other;
        std::unique_ptr<App> beside = startReal(other.path());
        QVERIFY(beside);
        QVERIFY2(holdsTheProfile(*beside, other.path()), qPrintable(beside->errors()));
        beside->process->kill();
        beside->process->waitForFinished(kWaitMs);

        // Junk, and a request that never ends, raise nothing and cost the instance nothing.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder(root)));
        const QString socketPath = SingleInstance::socketPathFor(appData(root));
        QCOMPARE(socketPath.startsWith(runtimeFolder(root) + u'/'), !below.isEmpty());
        for (const QByteArray &junk :
             {QByteArray(1 << 20, 'x'), QByteArray("raise now\n"), QByteArray("rais")}) {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            QVERIFY(socket.waitForConnected(5000));
            socket.write(junk);
            socket.waitForBytesWritten(2000);
            QVERIFY2(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(kWaitMs),
                     junk.left(16).constData());
        }
        QCOMPARE(first->process->state(), QProcess::Running);
        QCOMPARE(first->errors().count(kRaised), raised);

        // Killed: its lock stays behind, and blocks nothing.
        first->process->kill();
        QVERIFY(first->process->waitForFinished(kWaitMs));
        QVERIFY(QFile::exists(SingleInstance::lockPathFor(appData(root))));
        std::unique_ptr<App> next = startReal(root);
        QVERIFY(next);
        QVERIFY2(holdsTheProfile(*next, root), qPrintable(next->errors()));
        secondStartRaises(*next, root);
        next->process->terminate();
        QVERIFY(next->process->waitForFinished(kWaitMs));
        QVERIFY2(next->process->exitStatus() == QProcess::NormalExit && next->process->exitCode() == 0,
                 qPrintable(next->errors()));
    }

    void quitSignalEndsTheRunAsClosingDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void quitSignalEndsTheRunAsClosingDoes()
    {
        QFETCH(int, signal);
        if (!icecast_.isRunning()) {
            QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
            QVERIFY2(icecast_.startMp3Mount(u"/quit"_s), qPrintable(icecast_.lastError()));
            QVERIFY(icecast_.setTitle(u"/quit"_s, kTitle));
        }
        QTemporaryDir root;
        const QString pending = root.filePath(u"pending"_s);
        App app;
        app.process->setProcessEnvironment(profile(root.path()));
        app.process->start(QCoreApplication::applicationFilePath(),
                           {u"--app"_s, pending, root.filePath(u"app-data"_s), root.filePath(u"prefs.ini"_s),
                            icecast_.mountUrl(u"/quit"_s).toString()});
        QVERIFY(app.process->waitForStarted(kWaitMs));
        QElapsedTimer waited;
        waited.start();
        while (!app.process->canReadLine() && waited.elapsed() < kWaitMs &&
               app.process->state() == QProcess::Running)
            app.process->waitForReadyRead(100);
        QVERIFY2(app.process->readLine().startsWith("ready"), qPrintable(app.errors()));
        QTest::qWait(kTrackMs);

        QVERIFY(::kill(pid_t(app.process->processId()), signal) == 0);
        QVERIFY(app.process->waitForFinished(kWaitMs));
        QVERIFY2(app.process->exitStatus() == QProcess::NormalExit, "ended by the signal itself");
        QVERIFY2(app.process->exitCode() == 0, qPrintable(app.errors()));
        QVERIFY2(app.errors().contains(
                     QStringLiteral("[app] %1: quitting").arg(QString::fromLatin1(QTest::currentDataTag()))),
                 qPrintable(app.errors()));

        // The track being written is closed and recorded, the take is finished with its record, and both
        // play.
        const QDir dir(pending);
        QStringList tracks, takes;
        for (const QString &name : dir.entryList(QDir::Files))
            if (!pendinguploads::isRecordName(name)) (name.startsWith(u"mic-") ? takes : tracks).append(name);
        QVERIFY2(!tracks.isEmpty() && takes.size() == 1,
                 qPrintable(dir.entryList(QDir::Files).join(u", "_s)));
        for (const QString &name : tracks + takes) {
            const QString path = dir.filePath(name);
            const std::optional<PendingUpload> record =
                pendinguploads::read(pendinguploads::recordPathFor(path));
            QVERIFY2(record, qPrintable(name));
            if (record->kind == PendingUpload::Kind::track) {
                QCOMPARE(record->state, PendingUpload::State::closed);
                QCOMPARE(record->recording.fileSize, QFileInfo(path).size());
            }
            QString why;
            QVERIFY2(decodes(path, &why), qPrintable(why));
        }
        qint64 largest = 0;
        for (const QString &name : tracks)
            largest = std::max(largest, QFileInfo(dir.filePath(name)).size());
        QVERIFY2(largest > 16 * 1024, qPrintable(QString::number(largest)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--app") == 0) return appMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestAppProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_process.moc"
