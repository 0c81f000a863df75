// What many waiting uploads cost the UI thread at sign-in: the pending folder holds N records, a third
// each of captured tracks, microphone takes and picked files, all of the account that signs in, and the
// recordings screen shows the upload queue offscreen. From the sign-in until everything has gone up (no
// record left, no row waiting or sending), a 1 ms timer on the event loop measures its turns. Prints, per
// count, the longest turn and the thread's processor time in it, the turns over 50 ms, the most processor
// time the thread had in one turn (the code's share on a shared machine), and the time to settle; a run
// that has not settled within the time limit says so. Run by hand in a release build:
// bench_upload_queue_stall [counts...] (500 2000 10000 when none) [--limit=<seconds>, 300 when none]
// [--no-view: the holders alone, no screen]
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/recordings/UploadsNotifier.h"
#include "quillon/providers/Quillon.h"
#include "services/PendingUploads.h"

#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QMap>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {

const QString kToken = QStringLiteral("bench-listener");
const QString kAccount = QStringLiteral("bench-listener");
constexpr qint64 kAudioBytes = 2048;

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The event loop's gaps between two turns: the longest, with the processor time the thread had in it
// (a gap spent mostly waiting for a core is the shared machine's), and how many were over 50 ms.
// With --explain: the deliveries of the current gap that took over 2 ms, and the gaps that had over
// 50 ms of processor time, as lists of them.
QList<std::pair<QString, qint64>> turnDeliveries;
QStringList heavyTurns;
bool explainTurns = false;

class StallWatch
{
public:
    StallWatch()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
    }
    void start()
    {
        clock_.start();
        lastCpu_ = threadCpuNs();
        timer_.start();
    }
    void stop()
    {
        timer_.stop();
        turn();
    }
    // The benchmark's own checks (reading a folder of thousands of files) are not the app's turns.
    void pause() { turn(); }
    void resume()
    {
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuNs();
        turnDeliveries.clear();
    }
    double longestMs() const { return double(longest_) / 1e6; }
    double cpuInLongestMs() const { return double(longestCpu_) / 1e6; }
    int over50() const { return over50_; }
    // The most processor time the thread had in one gap, and how many gaps had over 50 ms of it: the
    // code's share, whatever the other programs on the machine do.
    double mostCpuMs() const { return double(mostCpu_) / 1e6; }
    int cpuOver50() const { return cpuOver50_; }

private:
    void turn()
    {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestCpu_ = cpu - lastCpu_;
        }
        over50_ += now - last_ > 50'000'000;
        mostCpu_ = std::max(mostCpu_, cpu - lastCpu_);
        cpuOver50_ += cpu - lastCpu_ > 50'000'000;
        if (explainTurns && cpu - lastCpu_ > 50'000'000 && heavyTurns.size() < 12) {
            QString line = QStringLiteral("  turn of %1 ms:").arg((cpu - lastCpu_) / 1e6, 0, 'f', 1);
            for (const auto &[what, ns] : std::as_const(turnDeliveries))
                line += QStringLiteral(" %1 %2").arg(what).arg(ns / 1e6, 0, 'f', 1);
            heavyTurns.append(line);
        }
        turnDeliveries.clear();
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
    int over50_ = 0;
    qint64 mostCpu_ = 0;
    int cpuOver50_ = 0;
};

void writeBytes(const QString &path, qint64 size, int seed)
{
    QFile file(path);
    QByteArray bytes(size, char(seed & 0xff));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        qFatal("cannot write %s", qPrintable(path));
}

// N records as the app leaves them: tracks and takes beside their audio, picked files elsewhere.
void fill(const QString &pending, const QString &picked, int count)
{
    QDir().mkpath(pending);
    QDir().mkpath(picked);
    pendinguploads::prepareFolder(pending);
    const QDateTime when(QDate(2026, 12, 1), QTime(7, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        PendingUpload upload;
        upload.account = kAccount;
        upload.recording.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        upload.recording.startedAt = when.addSecs(i);
        upload.recording.fileSize = kAudioBytes;
        QString audio;
        switch (i % 3) {
        case 0:
            upload.kind = PendingUpload::Kind::track;
            upload.recording.source = RecordingSource::Stream;
            upload.recording.stationName = QStringLiteral("Radio Bench");
            upload.recording.trackTitle = QStringLiteral("Track %1").arg(i);
            audio = QDir(pending).filePath(QStringLiteral("radio_bench_%1.mp3").arg(i, 6, 10, QChar(u'0')));
            upload.recordPath = pendinguploads::recordPathFor(audio);
            break;
        case 1:
            upload.kind = PendingUpload::Kind::take;
            upload.recording.source = RecordingSource::Mic;
            upload.recording.trackTitle = QStringLiteral("Recording %1").arg(i);
            audio = QDir(pending).filePath(QStringLiteral("mic-%1.m4a").arg(i, 6, 10, QChar(u'0')));
            upload.recording.originalFilename = QFileInfo(audio).fileName();
            upload.recordPath = pendinguploads::recordPathFor(audio);
            break;
        default:
            upload.kind = PendingUpload::Kind::file;
            upload.recording.source = RecordingSource::Upload;
            audio = QDir(picked).filePath(QStringLiteral("memo %1.ogg").arg(i, 6, 10, QChar(u'0')));
            upload.recording.originalFilename = QFileInfo(audio).fileName();
            upload.recordPath = pendinguploads::pickedRecordPath(pending, upload.recording.id);
            break;
        }
        upload.recording.filePath = audio;
        writeBytes(audio, kAudioBytes, i);
        if (!pendinguploads::write(upload))
            qFatal("cannot write the record of %s", qPrintable(audio));
    }
}

// With --explain: which deliveries of the UI thread held it longest, by receiver and event.
class ExplainingApp : public QGuiApplication
{
public:
    using QGuiApplication::QGuiApplication;
    bool explain = false;
    struct Cost
    {
        qint64 mostNs = 0;
        int over20 = 0;
        qint64 totalNs = 0;
    };
    QMap<QString, Cost> costs;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!explain || depth_ > 0 || QThread::currentThread() != thread())
            return QGuiApplication::notify(receiver, event);
        ++depth_;
        const qint64 before = threadCpuNs();
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + u'/' +
                             QString::number(int(event->type()));
        const bool done = QGuiApplication::notify(receiver, event);
        --depth_;
        const qint64 spent = threadCpuNs() - before;
        Cost &cost = costs[what];
        cost.mostNs = std::max(cost.mostNs, spent);
        cost.over20 += spent > 20'000'000;
        cost.totalNs += spent;
        if (spent > 2'000'000)
            turnDeliveries.append({what, spent});
        return done;
    }
    void report()
    {
        QList<std::pair<QString, Cost>> all;
        for (auto it = costs.cbegin(); it != costs.cend(); ++it)
            if (it->over20 > 0)
                all.append({it.key(), it.value()});
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.second.totalNs > b.second.totalNs; });
        for (const auto &[what, cost] : all)
            std::printf("  %-60s most %7.1f ms, %4d over 20 ms, %8.1f ms in all\n", qPrintable(what),
                        cost.mostNs / 1e6, cost.over20, cost.totalNs / 1e6);
        costs.clear();
        for (const QString &line : std::as_const(heavyTurns))
            std::printf("%s\n", qPrintable(line));
        heavyTurns.clear();
    }

private:
    int depth_ = 0;
};

int recordsLeft(const QString &pending)
{
    return int(QDir(pending).entryList({QStringLiteral("*.upload.json")}, QDir::Files).size());
}

bool queueSettled(const UploadsNotifier &uploads)
{
    for (const UploadJob &job : uploads.state())
        if (job.status == UploadStatus::queued || job.status == UploadStatus::uploading)
            return false;
    return true;
}

void measure(int count, int limitSeconds, bool withView)
{
    QTemporaryDir temp;
    const QString pending = temp.filePath(QStringLiteral("pending"));
    fill(pending, temp.filePath(QStringLiteral("picked")), count);

    StandinServer server;
    if (!server.start())
        qFatal("the stand-in does not start");
    const StandinMedia media = installMediaRoutes(server);
    installRecordingRoutes(server, {media, false});

    ContainerOverrides o;
    o.apiBaseUrl = server.baseUrl();
    o.preferences = std::make_shared<Preferences>(temp.filePath(QStringLiteral("prefs.ini")));
    o.secureStore = std::make_shared<InMemorySecureStore>();
    o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
    o.recordingsFolder = pending;
    o.applicationDataFolder = temp.filePath(QStringLiteral("data"));
    Container container(std::move(o));
    QuillonNotifier &account = container.quillon().store();
    QCoro::waitFor(account.hydrate());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(480, 900);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Wavorly\nRecordingsBody { width: 480; height: 900 }\n",
                      QUrl(QStringLiteral("qrc:/bench.qml")));
    std::unique_ptr<QQuickItem> view;
    if (withView) {
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("container"), QVariant::fromValue<QObject *>(&container)}})));
        if (!view) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return;
        }
        view->setParentItem(window.contentItem());
        window.show();
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    UploadsNotifier &uploads = container.uploads();
    StallWatch watch;
    watch.start();
    settle.start();
    account.setOidcTokens(kToken, QDateTime::currentDateTimeUtc().addSecs(24 * 3600), QStringLiteral("refresh"),
                          kAccount);
    bool settled = false;
    qint64 lastCheck = 0;
    int shownMost = 0;
    while (settle.elapsed() < qint64(limitSeconds) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        shownMost = std::max(shownMost, uploads.count());
        // Reading the folder costs the loop too: only now and then.
        if (settle.elapsed() - lastCheck < 250)
            continue;
        lastCheck = settle.elapsed();
        watch.pause();
        const bool done = queueSettled(uploads) && recordsLeft(pending) == 0;
        watch.resume();
        if (done) {
            settled = true;
            break;
        }
    }
    const double tookS = settle.nsecsElapsed() / 1e9;
    watch.stop();
    std::printf("%s %6d waiting: longest turn %8.1f ms (%7.1f ms of it on the processor), %4d turns over 50 ms; "
                "most processor time in a turn %7.1f ms, %4d turns with over 50 ms of it; "
                "%s %7.1f s, rows shown at most %d, records left %d\n",
                withView ? "screen  " : "no view ", count, watch.longestMs(), watch.cpuInLongestMs(), watch.over50(),
                watch.mostCpuMs(), watch.cpuOver50(),
                settled ? "settled in" : "NOT settled after", tookS, shownMost, recordsLeft(pending));
    if (auto *app = static_cast<ExplainingApp *>(QCoreApplication::instance()); app->explain)
        app->report();
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ExplainingApp app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlTypes();
    QList<int> counts;
    int limit = 300;
    bool withView = true;
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == QStringLiteral("--explain"))
            app.explain = explainTurns = true;
        else if (arg == QStringLiteral("--no-view"))
            withView = false;
        else if (arg.startsWith(QStringLiteral("--limit=")))
            limit = arg.mid(8).toInt();
        else
            counts << arg.toInt();
    }
    if (counts.isEmpty())
        counts = {500, 2000, 10000};
    for (const int count : counts)
        measure(count, limit, withView);
    return 0;
}
