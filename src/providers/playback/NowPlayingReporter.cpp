/*
 * Publishes what this device plays and stops playback here once another device has taken over. A
 * report copies the item out of the host's state at once, waits its turn behind earlier reports
 * and then sends the copy. Each heartbeat tick reads the account's record and either hands over
 * through takenOver_ or, if playback here goes on, ends in a new report. Both coroutines copy what
 * they need before their first wait, because the reporter may be gone when they resume.
 */
#include "providers/playback/NowPlayingReporter.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "providers/playback/PlaybackHost.h"
#include "services/PodcastApi.h"
#include "services/RadioApi.h"

namespace wavorly {

NowPlayingReporter::NowPlayingReporter(PlaybackHost &host, const AudioNotifierDependencies &deps,
                                       std::function<QCoro::Task<void>(QString)> takenOver)
    : host_(host), deps_(deps), takenOver_(std::move(takenOver))
{
    heartbeat_ = deps_.clock->createTimer([this] { detach(heartbeat(), QStringLiteral("takeover heartbeat")); });
}

// Defaulted here and not in the header, where Timer is only forward-declared: unique_ptr needs the
// complete type to delete it.
NowPlayingReporter::~NowPlayingReporter() = default;

QCoro::Task<void> NowPlayingReporter::report(bool playing)
{
    const auto token = deps_.currentToken();
    if (!token || !deps_.podcastApi || !deps_.deviceIdentity)
        co_return;
    const PlayerState &s = host_.state();
    std::optional<json::Value> item;
    int positionSeconds = 0;
    // An episode is reported only together with its show; without one, both branches are skipped
    // and nothing is sent. The position is cut to whole seconds, so 83.9 goes out as 83, while a
    // station sends 0.
    if (s.episode && s.podcast && !s.recording) {
        item = json::Object()
                   .add(QStringLiteral("type"), QStringLiteral("podcast"))
                   .add(QStringLiteral("episode"), s.episode->toJson())
                   .add(QStringLiteral("show"), s.podcast->toJson())
                   .value();
        positionSeconds = s.position ? int(s.position->count()) : 0;
    } else if (s.station && !s.recording && !s.episode) {
        item = json::Object()
                   .add(QStringLiteral("type"), QStringLiteral("radio"))
                   .add(QStringLiteral("station"), s.station->toJson())
                   .value();
    }
    if (!item)
        co_return;
    auto api = deps_.podcastApi();
    AsyncValue<DeviceIdentity> *identity = deps_.deviceIdentity;
    const QJsonObject body = item->toQJsonObject();
    // Sent one after another: a "playing" still on its way must not land after the "stopped" that
    // followed it, or the other devices see this one playing on.
    const std::shared_ptr<InTurn> turns = turns_;
    const std::weak_ptr<int> alive = alive_;
    // The place in the queue is taken before the first wait, so reports go out in the order in
    // which they were asked for.
    auto turn = turns->take();
    co_await std::move(turn);
    // The local turns keeps the queue alive after the reporter, and the turn must be passed on
    // here too, or reports behind this one would keep waiting. The identity pointer is not used on
    // this path.
    if (alive.expired()) {
        turns->done();
        co_return;
    }
    // Failures end here, so that done() below is reached whether or not the record was written.
    try {
        auto pendingIdentity = identity->get();
        const DeviceIdentity device = co_await std::move(pendingIdentity);
        auto pending = api->putNowPlaying(device.deviceId, playing, body, positionSeconds, token);
        co_await std::move(pending);
    } catch (...) {
    }
    turns->done();
}

void NowPlayingReporter::reportLater(bool playing) { detach(report(playing), QStringLiteral("now-playing report")); }

void NowPlayingReporter::registerClick(const QString &stationId)
{
    if (!deps_.radioApi)
        return;
    // The client and the id are parameters, not captures: a coroutine keeps its parameters in its
    // own frame, while captures would vanish with the temporary lambda at the end of this
    // statement.
    detach([](std::shared_ptr<RadioApi> api, QString id) -> QCoro::Task<void> {
        try {
            auto pending = api->registerClick(id);
            co_await std::move(pending);
        } catch (...) {
        }
    }(deps_.radioApi(), stationId), QStringLiteral("click count"));
}

void NowPlayingReporter::startHeartbeat()
{
    if (!heartbeat_->isActive())
        heartbeat_->start(kHeartbeat, true);
}

void NowPlayingReporter::stopHeartbeat() { heartbeat_->stop(); }

QCoro::Task<void> NowPlayingReporter::heartbeat()
{
    const auto token = deps_.currentToken();
    if (host_.state().status != PlayStatus::playing || !token || !deps_.podcastApi || !deps_.deviceIdentity)
        co_return;
    // Another device that plays now wins even over a start in flight here: the takeover supersedes it.
    const PlaybackTicket ticket = host_.ticket();
    // From here to the ticket check only locals are used, since the reporter may be released
    // during either wait.
    auto api = deps_.podcastApi();
    auto clock = deps_.clock;
    AsyncValue<DeviceIdentity> *identity = deps_.deviceIdentity;
    std::optional<QString> other;
    QString otherName;
    bool plays = false;
    bool fresh = false;
    QString self;
    try {
        auto pendingIdentity = identity->get();
        const DeviceIdentity device = co_await std::move(pendingIdentity);
        self = device.deviceId;
        auto pending = api->getNowPlaying(token);
        const QJsonObject json = co_await std::move(pending);
        const NowPlayingRecord record = NowPlayingRecord::fromJson(json);
        other = record.deviceId;
        otherName = record.deviceName.value_or(QString());
        plays = record.isPlaying;
        if (record.updatedAt) {
            // The distance counts in both directions, so a record stamped ahead of this clock is
            // judged like an old one: 24.9 s either way is fresh, exactly 25 s is not.
            const qint64 distance = std::abs(record.updatedAt->toUTC().msecsTo(clock->now().toUTC()));
            fresh = distance < qint64(kFreshness.count()) * 1000;
        }
    } catch (...) {
        co_return; // a failed tick changes nothing; the next one tries again
    }
    if (!ticket.alive())
        co_return;
    if (other && *other != self && plays && fresh) {
        auto pendingStop = takenOver_(otherName.isEmpty() ? QStringLiteral("another device") : otherName);
        co_await std::move(pendingStop);
        co_return;
    }
    // Stopped, paused or started anew during the read: that change wrote its own record.
    if (!ticket.current() || host_.state().status != PlayStatus::playing)
        co_return;
    reportLater(true);
}

} // namespace wavorly
