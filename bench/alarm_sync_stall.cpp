// What a large alarm list costs the UI thread: a synchronisation against the stand-in holding about
// 15 MB of alarm rows (this device's and other devices'), with a 1 ms timer on the event loop. Prints,
// per run, the answer's size, the whole synchronisation's time and the event loop's longest stall, and
// beside it what reading the same answer in place takes (the stall it would cause there), then the list
// screen's rows for it and the next synchronisation while that screen shows. Also the
// client configuration editor with a document of 100 000 keys: load, and tab switches without and with
// an edit. Run by hand in a release build: bench_alarm_sync_stall [megabytes] [runs]
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "providers/admin/ClientConfigModel.h"
#include "providers/alarms/AlarmPlatform.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/alarms/AlarmsScreenModel.h"
#include "services/AdminApi.h"
#include "services/AlarmSyncApi.h"

#include "StandinAlarms.h"
#include "StandinServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>

using namespace wavorly;
using namespace wavorly::test;

namespace {

const QString kDevice = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kAccount = QStringLiteral("bench-account");

QJsonObject row(const QString &device, int localId)
{
    return QJsonObject{
        {QStringLiteral("deviceId"), device},
        {QStringLiteral("deviceName"), QStringLiteral("Kitchen radio %1").arg(localId % 7)},
        {QStringLiteral("localId"), localId},
        {QStringLiteral("hour"), localId % 24},
        {QStringLiteral("minute"), localId % 60},
        {QStringLiteral("days"), QJsonArray{1, 2, 3, 4, 5}},
        {QStringLiteral("station"),
         QJsonObject{{QStringLiteral("stationuuid"), QStringLiteral("9617a958-0601-11e8-ae97-%1").arg(localId, 12, 10, QChar(u'0'))},
                     {QStringLiteral("name"), QStringLiteral("Radio Swiss Jazz %1").arg(localId)},
                     {QStringLiteral("url"), QStringLiteral("http://stream.example/jazz-%1.mp3").arg(localId)},
                     {QStringLiteral("url_resolved"), QStringLiteral("https://cdn.example/jazz/%1").arg(localId)},
                     {QStringLiteral("favicon"), QStringLiteral("https://www.example/favicon.ico")},
                     {QStringLiteral("homepage"), QStringLiteral("https://www.example/")},
                     {QStringLiteral("country"), QStringLiteral("Switzerland")},
                     {QStringLiteral("countrycode"), QStringLiteral("CH")},
                     {QStringLiteral("tags"), QStringLiteral("jazz,smooth jazz")},
                     {QStringLiteral("codec"), QStringLiteral("MP3")},
                     {QStringLiteral("bitrate"), 128}}},
        {QStringLiteral("enabled"), localId % 3 != 0},
        {QStringLiteral("snoozeMinutes"), 9},
        {QStringLiteral("rampSeconds"), 60},
        {QStringLiteral("updatedAt"), QStringLiteral("2026-12-01T06:00:00.000Z")},
        {QStringLiteral("deleted"), localId % 50 == 0}};
}

// This thread's processor time so far: a gap the thread spent mostly waiting for a core is the shared
// machine's, not the code's.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The event loop's longest gap between two turns while it runs, and how much of it the thread ran.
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
        longest_ = 0;
        longestCpu_ = 0;
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start();
    }
    double stop()
    {
        timer_.stop();
        turn();
        return double(longest_) / 1e6;
    }
    // The processor time the thread had in the longest gap.
    double cpuInLongest() const { return double(longestCpu_) / 1e6; }

private:
    void turn()
    {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestCpu_ = cpu - lastCpu_;
        }
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
};

template <typename T> T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void alarms(StandinServer &server, StandinAlarms &set, double megabytes, int runs)
{
    const qint64 rowBytes = QJsonDocument(row(kDevice, 5000)).toJson(QJsonDocument::Compact).size();
    // The stand-in adds the row id and a comma.
    const int rows = int(megabytes * 1e6 / double(rowBytes + 50));
    for (int i = 0; i < rows; ++i)
        set.add(kAccount, row(i % 10 == 0 ? kDevice : QStringLiteral("99999999-2222-4333-8444-%1").arg(i % 5, 12, 10, QChar(u'0')), 5000 + 2 * i));

    // What reading the answer in place costs: the stall the UI thread had before.
    auto api = std::make_shared<AlarmSyncApi>(server.baseUrl(), std::make_shared<PlatformHttpClient>());
    api->setBearerToken(kAccount);
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    QJsonArray all;
    for (const QJsonObject &r : set.rows(kAccount))
        all.append(r);
    response.body = QJsonDocument(QJsonObject{{QStringLiteral("alarms"), all}}).toJson(QJsonDocument::Compact);
    std::printf("alarm list: %d rows, %.1f MB\n", rows, double(response.body.size()) / 1e6);

    // The first request of a process sets the network stack up, once: not the list's cost.
    auto warmUp = std::make_shared<AlarmSyncApi>(server.baseUrl(), api->client());
    warmUp->setBearerToken(QStringLiteral("warm-up"));
    run(warmUp->list());

    // What the machine itself costs the loop: an idle event loop for two seconds.
    {
        StallWatch idle;
        idle.start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        const double idleStall = idle.stop();
        std::printf("idle event loop, 2 s: longest stall %.1f ms (ran %.1f ms)\n", idleStall, idle.cpuInLongest());
    }

    QTemporaryDir dir;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer inPlace;
        inPlace.start();
        const RemoteAlarmList list = AlarmSyncApi::readList(response);
        const double inPlaceMs = double(inPlace.nsecsElapsed()) / 1e6;

        {
            StallWatch listWatch;
            listWatch.start();
            RemoteAlarmList fetched = run(api->list());
            const double listStall = listWatch.stop();
            const double listCpu = listWatch.cpuInLongest();
            listWatch.start();
            fetched = {};
            const double freeStall = listWatch.stop();
            std::printf("  the list request alone: longest stall %.1f ms (ran %.1f ms); freeing its rows %.1f ms\n",
                        listStall, listCpu, freeStall);
        }
        // What the list request left to be deleted later is not the synchronisation's cost.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RingingAlarm ringing;
        OtherDeviceAlarms others;
        AlarmsNotifier::Dependencies deps;
        deps.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs-%1.ini").arg(i)));
        deps.accessToken = [] { return std::optional<QString>(kAccount); };
        deps.api = [api] { return api; };
        deps.deviceId = []() -> QCoro::Task<std::optional<QString>> { co_return kDevice; };
        deps.ringing = &ringing;
        deps.others = &others;
        AlarmsNotifier notifier(std::move(deps));

        StallWatch watch;
        QElapsedTimer whole;
        whole.start();
        watch.start();
        run(notifier.syncFromServer());
        const double stall = watch.stop();
        std::printf("run %d: sync %.0f ms, longest stall %.1f ms (the UI thread ran %.1f ms of it; reading in place: "
                    "%.0f ms), %lld other alarms\n",
                    i + 1, double(whole.nsecsElapsed()) / 1e6, stall, watch.cpuInLongest(), inPlaceMs,
                    qlonglong(others.count()));
        (void)list;

        // The list screen opening on those rows, and the next synchronisation while it shows.
        QElapsedTimer opening;
        opening.start();
        AlarmsScreenModel screen(&notifier, &others, std::make_shared<AlarmNotifications>());
        const double openMs = double(opening.nsecsElapsed()) / 1e6;
        watch.start();
        run(notifier.syncFromServer());
        const double next = watch.stop();
        std::printf("  with the list screen: its rows %.1f ms; the next sync's longest stall %.1f ms (ran %.1f ms)\n",
                    openMs, next, watch.cpuInLongest());
    }
}

void config(StandinServer &server, int keys, int runs)
{
    QJsonObject overrides;
    for (int i = 0; i < keys; ++i)
        overrides.insert(QStringLiteral("key%1").arg(i), QStringLiteral("value %1").arg(i));
    const QJsonObject doc{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("ttlSeconds"), 900},
                          {QStringLiteral("extra"), overrides}};
    const QByteArray answer = QJsonDocument(QJsonObject{{QStringLiteral("doc"), doc}}).toJson(QJsonDocument::Compact);
    server.route("GET", "/api/admin/config", [answer](const RecordedRequest &) { return StandinResponse::json(answer); });
    std::printf("config document: %d keys, %.1f MB\n", keys, double(answer.size()) / 1e6);

    auto api = std::make_shared<AdminApi>(server.baseUrl(), std::make_shared<PlatformHttpClient>());
    api->setBearerToken(kAccount);
    // A new client's first request sets its connection up, once: not the document's cost.
    server.route("GET", "/api/admin/me", [](const RecordedRequest &) { return StandinResponse::json("{}"); });
    run(api->isAdmin());
    for (int i = 0; i < runs; ++i) {
        ClientConfigDependencies deps;
        deps.api = [api] { return api; };
        ClientConfigModel model(deps);
        StallWatch watch;
        watch.start();
        run(model.loadTask());
        const double loadStall = watch.stop();
        const double loadCpu = watch.cpuInLongest();
        // A switch's longest stall, and when the tab's text was there (made off the UI thread for a
        // large document).
        struct Switch
        {
            double stall = 0;
            double ready = 0;
            double cpu = 0; // of the longest stall
        };
        const auto switchTo = [&model](int tab) {
            StallWatch stalls;
            QElapsedTimer t;
            t.start();
            stalls.start();
            model.selectTab(tab);
            if (model.rawBuilding()) {
                QEventLoop loop;
                QObject::connect(&model, &ClientConfigModel::rawBuildingChanged, &loop, &QEventLoop::quit);
                loop.exec();
            }
            const double ready = double(t.nsecsElapsed()) / 1e6;
            const double stall = stalls.stop();
            return Switch{stall, ready, stalls.cpuInLongest()};
        };
        const Switch firstRaw = switchTo(1);
        const Switch back = switchTo(0);
        const Switch again = switchTo(1);
        switchTo(0);
        model.row(QStringLiteral("ttlSeconds"))->edit(QStringLiteral("1200"));
        const Switch afterEdit = switchTo(1);
        QString typed = model.rawText();
        typed.replace(QStringLiteral("\"ttlSeconds\": 1200"), QStringLiteral("\"ttlSeconds\": 1300"));
        model.editRaw(typed);
        const Switch afterRawEdit = switchTo(0);
        std::printf("run %d: load stall %.1f ms (ran %.1f ms); longest stall (text ready): to Raw JSON %.1f ms (ran "
                    "%.1f ms; %.0f ms), back %.1f ms, to Raw again %.1f ms, to Raw after a form edit %.1f ms (%.0f ms), "
                    "back after a Raw JSON edit %.1f ms\n",
                    i + 1, loadStall, loadCpu, firstRaw.stall, firstRaw.cpu, firstRaw.ready, back.stall, again.stall,
                    afterEdit.stall, afterEdit.ready, afterRawEdit.stall);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 15.6;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    StandinServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    StandinAlarms set = installAlarmRoutes(server);
    alarms(server, set, megabytes, runs);
    config(server, 100000, runs);
    return 0;
}
