#include "providers/playback/SpeakerCast.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/HttpClient.h"
#include "providers/playback/HlsRelaySession.h"
#include "providers/playback/PlaybackHost.h"
#include "providers/playback/SonosNotifier.h"
#include "providers/playback/SpeakerLink.h"
#include "services/ProxyApi.h"
#include "sonos/SonosSpeaker.h"

#include <QUrl>

namespace wavorly {

double SpeakerCast::playlistWindowSec(const QString &playlist)
{
    double total = 0;
    for (const QStringView line : QStringView(playlist).split(u'\n')) {
        if (!line.startsWith(u"#EXTINF:"))
            continue;
        QStringView duration = line.mid(8);
        if (const qsizetype comma = duration.indexOf(u','); comma >= 0)
            duration = duration.left(comma);
        bool ok = false;
        const double seconds = duration.trimmed().toDouble(&ok);
        if (ok && std::isfinite(seconds))
            total += seconds;
    }
    return total;
}

SpeakerCast::SpeakerCast(PlaybackHost &host, const AudioNotifierDependencies &deps, SpeakerLink &link,
                         const HlsRelaySession &relay)
    : host_(host), deps_(deps), link_(link), relay_(relay)
{
    window_ = deps_.clock->createTimer([this] { detach(windowTick(), QStringLiteral("speaker live window")); });
    paused_ = deps_.clock->createTimer([this] { pausedTick(); });
}

SpeakerCast::~SpeakerCast() = default;

QCoro::Task<std::optional<QString>> SpeakerCast::fetchPlaylist(QString url)
{
    if (!deps_.plainClient)
        co_return std::nullopt;
    auto client = deps_.plainClient;
    try {
        HttpRequest request;
        request.url = QUrl(url);
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kPlaylistRequestLimit);
        auto pending = client->send(std::move(request), HttpTimeouts{.head = {}, .total = limit});
        const HttpResponse response = co_await std::move(pending);
        if (response.status == 200)
            co_return QString::fromUtf8(response.body);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> SpeakerCast::waitForCushion(PlaybackTicket ticket)
{
    const auto playlistUrl = relay_.playlistUrl();
    if (!playlistUrl)
        co_return;
    const QString url = *playlistUrl;
    auto clock = deps_.clock;
    const QDateTime deadline = clock->now().addSecs(kCushionLimit.count());
    // A superseded start stops asking too: quick changes of station never pile up playlist requests.
    while (ticket.current() && host_.onSpeaker() && clock->now() < deadline) {
        auto pending = fetchPlaylist(url);
        const std::optional<QString> playlist = co_await std::move(pending);
        if (!ticket.current())
            co_return;
        if (playlist) {
            int segments = 0;
            for (const QStringView line : QStringView(*playlist).split(u'\n'))
                if (line.startsWith(u"#EXTINF:"))
                    ++segments;
            if (segments >= kCushionSegments)
                co_return;
        }
        auto wait = link_.nap(kCushionRetry);
        co_await std::move(wait);
    }
}

QCoro::Task<bool> SpeakerCast::castAt(PlaybackTicket ticket, RadioStation station, int back)
{
    const auto relayKey = relay_.key();
    if (!relayKey)
        throw WavorlyException(QStringLiteral("no relay session to cast"));
    // Key and station are taken together, before any wait: a record never pairs one start's key with
    // another's station.
    const QString key = *relayKey;
    QString base = deps_.syncServerHost;
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString uri = QStringLiteral("hls-radio://") + base + QStringLiteral("/api/radio/hls/") + key +
                        QStringLiteral("/at?back=") + QString::number(back);
    auto cast = link_.start(ticket, false, uri, station.name);
    if (!co_await std::move(cast))
        co_return false;
    castPath_ = QStringLiteral("/api/radio/hls/") + key + u'/';
    castBack_ = back;
    detach(recordCast(ticket, station, key), QStringLiteral("cast record"));
    co_return true;
}

QCoro::Task<void> SpeakerCast::recordCast(PlaybackTicket ticket, RadioStation station, QString key)
{
    const auto token = deps_.currentToken();
    sonos::SonosSpeaker *selected = host_.speaker();
    if (!token || !selected || !deps_.proxyApi || !deps_.sonos)
        co_return;
    const OutputTarget target = deps_.sonos->state().activeTarget;
    // One record per station and speaker: a seek or a resume writes nothing new; a move to another
    // speaker does.
    if (stationKey_ == key && sinkId_ && targetId_ == target.id)
        co_return;
    auto pendingSink = sinkIdFor(selected, target.id);
    const QString sink = co_await std::move(pendingSink);
    if (!ticket.current())
        co_return;
    auto api = deps_.proxyApi();
    try {
        auto pending = api->putCast(token, sink, target.name, station.toJson().toQJsonObject(), key);
        co_await std::move(pending);
    } catch (...) {
        co_return; // not remembered: the next start writes it again
    }
    // Written: remembered even if a stop came meanwhile, so that the stop's forget (or the next) deletes it.
    if (!ticket.alive())
        co_return;
    const auto previousSink = std::exchange(sinkId_, sink);
    stationKey_ = key;
    targetId_ = target.id;
    if (previousSink && *previousSink != sink) {
        try {
            auto pending = api->deleteCast(token, *previousSink);
            co_await std::move(pending);
        } catch (...) {
        }
    }
}

QCoro::Task<QString> SpeakerCast::sinkIdFor(sonos::SonosSpeaker *selected, QString fallback)
{
    try {
        auto pending = withTimeLimit(selected->uid(), SpeakerLink::kReadLimit, QStringLiteral("speaker uid"), deps_.clock);
        const QString uid = (co_await std::move(pending)).trimmed();
        if (!uid.isEmpty())
            co_return uid;
    } catch (...) {
    }
    co_return fallback;
}

QCoro::Task<void> SpeakerCast::forget()
{
    castPath_.reset();
    const auto sink = std::exchange(sinkId_, std::nullopt);
    stationKey_.reset();
    targetId_.reset();
    const auto token = deps_.currentToken();
    if (!sink || !token || !deps_.proxyApi)
        co_return;
    try {
        auto api = deps_.proxyApi();
        auto pending = api->deleteCast(token, *sink);
        co_await std::move(pending);
    } catch (...) {
    }
}

void SpeakerCast::drop()
{
    castPath_.reset();
    sinkId_.reset();
    stationKey_.reset();
    targetId_.reset();
}

void SpeakerCast::adopt(const CastSession &cast, const OutputTarget &target, int back)
{
    sinkId_ = cast.sinkId;
    stationKey_ = cast.stationKey;
    targetId_ = target.id;
    castPath_ = QStringLiteral("/api/radio/hls/") + cast.stationKey + u'/';
    castBack_ = back;
}

void SpeakerCast::startWindowPoll() { window_->start(kWindowPoll, true); }

void SpeakerCast::stopWindowPoll() { window_->stop(); }

QCoro::Task<void> SpeakerCast::windowTick()
{
    const auto playlistUrl = relay_.playlistUrl();
    // One request at a time: a slow relay makes ticks fall away instead of piling up.
    if (windowBusy_ || !host_.state().sonosDvrActive || !playlistUrl)
        co_return;
    const PlaybackTicket ticket = host_.ticket();
    const QString url = *playlistUrl;
    windowBusy_ = true;
    auto pending = fetchPlaylist(url);
    const std::optional<QString> playlist = co_await std::move(pending);
    if (!ticket.alive())
        co_return;
    windowBusy_ = false;
    if (!playlist || relay_.playlistUrl() != url)
        co_return;
    const double window = playlistWindowSec(*playlist);
    if (!(window > 0))
        co_return;
    const int seconds = int(std::lround(window));
    if (seconds != host_.state().sonosDvrWindowSec)
        host_.update({.sonosDvrWindowSec = seconds});
}

void SpeakerCast::pausedLive()
{
    pausedAt_ = deps_.clock->now();
    pausedCastBack_ = castBack_;
    pausedShownBack_ = host_.state().sonosDvrBackSec;
    paused_->start(kPausedTick, true);
}

std::optional<SpeakerCast::Resume> SpeakerCast::resumePoint() const
{
    if (!pausedAt_)
        return std::nullopt;
    const int since = int(pausedAt_->secsTo(deps_.clock->now()));
    return Resume{pausedCastBack_.value_or(castBack_) + since,
                  pausedShownBack_.value_or(host_.state().sonosDvrBackSec) + since};
}

void SpeakerCast::seekWhilePaused(int back)
{
    pausedAt_ = deps_.clock->now();
    pausedCastBack_ = back;
    pausedShownBack_ = back;
}

void SpeakerCast::clearPause()
{
    paused_->stop();
    pausedAt_.reset();
    pausedCastBack_.reset();
    pausedShownBack_.reset();
}

void SpeakerCast::pausedTick()
{
    if (!pausedAt_ || !pausedShownBack_) {
        paused_->stop();
        return;
    }
    const qint64 since = pausedAt_->secsTo(deps_.clock->now());
    const int window = host_.state().sonosDvrWindowSec;
    const int back = int(std::clamp<qint64>(*pausedShownBack_ + since, kLiveBack, std::max(window, kLiveBack)));
    if (back != host_.state().sonosDvrBackSec)
        host_.update({.sonosDvrBackSec = back});
}

void SpeakerCast::dispose()
{
    window_->stop();
    paused_->stop();
}

} // namespace wavorly
