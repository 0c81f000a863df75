/*
 * Looks after one relayed HLS station session from open() to close(). Three timers drive it: one
 * keeps the relay session alive, one polls a now-playing address for stream titles, and one
 * watches the playlist and calls the stalled hook when it is gone or stops moving. Each tick
 * copies the session pointer before its request and compares it with session_ afterwards, so an
 * answer meant for a closed or replaced session changes nothing. The playback ticket is checked
 * first, before any member is read.
 */
#include "providers/playback/HlsRelaySession.h"

#include "audio/IcyTitles.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "providers/playback/PlaybackHost.h"
#include "services/ProxyApi.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace wavorly {

using namespace std::chrono_literals;

// Held by shared pointer: a suspended tick keeps its own copy alive after close(), so comparing
// pointers reliably tells an old session from a new one.
struct HlsRelaySession::Session
{
    QString key;
    QString playlistUrl;
    std::optional<QString> nowPlayingUrl;
    // Last segment line seen in the playlist; the time below is that of the request that first
    // showed it.
    std::optional<QString> newestSegment;
    QDateTime newestSegmentAt;
    int stallMisses = 0;
    // Polls are numbered: an answer that arrives after a newer one was taken is dropped.
    int pollsSent = 0;
    int pollTaken = 0;
};

HlsRelaySession::HlsRelaySession(PlaybackHost &host, const AudioNotifierDependencies &deps, Hooks hooks)
    : host_(host), deps_(deps), hooks_(std::move(hooks))
{
    Clock &clock = *deps_.clock;
    keepalive_ = clock.createTimer([this] { detach(keepaliveTick(), QStringLiteral("relay keepalive")); });
    nowPlaying_ = clock.createTimer([this] { detach(pollNowPlaying(), QStringLiteral("now-playing poll")); });
    stall_ = clock.createTimer([this] { detach(stallTick(), QStringLiteral("stall watch")); });
}

HlsRelaySession::~HlsRelaySession() = default;

void HlsRelaySession::open(const HlsStart &started, bool watchStall)
{
    // Stops the old timers first: the stall and title timers start only on a condition, so without
    // this one could run on into a session that did not ask for it.
    close();
    session_ = std::make_shared<Session>();
    session_->key = started.stationKey;
    session_->playlistUrl = started.playlistUrl;
    session_->nowPlayingUrl = started.nowPlayingUrl;
    session_->newestSegmentAt = deps_.clock->now();
    keepalive_->start(kKeepalive, true);
    if (watchStall)
        stall_->start(kStallTick, true);
    if (session_->nowPlayingUrl) {
        // One poll goes out now rather than after the first interval. It runs at once up to its
        // first wait, so session_ must be filled in by here.
        detach(pollNowPlaying(), QStringLiteral("now-playing poll"));
        nowPlaying_->start(kNowPlayingPoll, true);
    }
}

void HlsRelaySession::close()
{
    keepalive_->stop();
    nowPlaying_->stop();
    stall_->stop();
    session_.reset();
}

std::optional<QString> HlsRelaySession::key() const
{
    return session_ ? std::optional<QString>(session_->key) : std::nullopt;
}

std::optional<QString> HlsRelaySession::playlistUrl() const
{
    return session_ ? std::optional<QString>(session_->playlistUrl) : std::nullopt;
}

bool HlsRelaySession::servesTitles() const { return session_ && session_->nowPlayingUrl; }

void HlsRelaySession::stopNowPlaying()
{
    // Clearing the address also drops a poll still under way, since it compares addresses on
    // return, and makes servesTitles() false. Keepalive and stall watch go on.
    nowPlaying_->stop();
    if (session_)
        session_->nowPlayingUrl.reset();
}

QCoro::Task<void> HlsRelaySession::keepaliveTick()
{
    const auto session = session_;
    const auto token = deps_.currentToken();
    if (!session || !token || !deps_.proxyApi)
        co_return;
    const PlaybackTicket ticket = host_.ticket();
    try {
        auto api = deps_.proxyApi();
        auto pending = api->hlsKeepalive(token, session->key);
        co_await std::move(pending);
    } catch (...) {
    }
    if (ticket.alive() && session_ == session && hooks_.keptAlive)
        hooks_.keptAlive();
}

QCoro::Task<void> HlsRelaySession::pollNowPlaying()
{
    const auto session = session_;
    if (!session || !session->nowPlayingUrl || !deps_.plainClient)
        co_return;
    const PlaybackTicket ticket = host_.ticket();
    const QString url = *session->nowPlayingUrl;
    const int serial = ++session->pollsSent;
    QUrl target(url);
    // The time makes the address differ between polls, so a cache does not answer with an old
    // title. The unchanged url is kept for the comparison below.
    target.setQuery(QStringLiteral("t=%1").arg(deps_.clock->now().toMSecsSinceEpoch()));
    HttpResponse response;
    try {
        HttpRequest request;
        request.url = target;
        auto pending = deps_.plainClient->send(std::move(request), HttpTimeouts{.head = {}, .total = 8s});
        response = co_await std::move(pending);
    } catch (...) {
        co_return;
    }
    // With polls 3 and 4 out and 4 answered first, pollTaken is 4 and the late 3 is dropped. A
    // failed poll does not raise pollTaken, so an older good answer still counts.
    if (!ticket.alive() || session_ != session || session->nowPlayingUrl != url || response.status != 200 ||
        serial < session->pollTaken)
        co_return;
    session->pollTaken = serial;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        co_return;
    const QJsonObject object = document.object();
    if (object.value(u"source").isString() && object.value(u"source").toString() == u"none") {
        stopNowPlaying();
        co_return;
    }
    const QJsonValue title = object.value(u"title");
    // An episode or a recording may play while the station's session lingers: its title is not theirs.
    if (!title.isString() || title.toString().isEmpty() || !host_.liveRadio())
        co_return;
    // The relay passes the station's raw title on: the same junk rules as for our own ICY reads apply.
    const auto cleaned = cleanIcyTitle(title.toString());
    // A title that cleaning rejects leaves the one shown in place, and an equal one causes no
    // update.
    if (cleaned && cleaned != host_.state().streamTitle)
        host_.update({.streamTitle = cleaned});
}

QCoro::Task<void> HlsRelaySession::stallTick()
{
    const auto session = session_;
    const PlayerState &s = host_.state();
    // A player starved by a stalled relay reports buffering (loading): that is when the watch matters most.
    // A replay already waiting needs no second one, and what plays now may not be the station at all.
    if (!session || !deps_.plainClient || !host_.liveRadio() || s.status == PlayStatus::paused ||
        s.status == PlayStatus::stopped || (hooks_.recoveryPending && hooks_.recoveryPending()))
        co_return;
    const PlaybackTicket ticket = host_.ticket();
    // The playlist tells how things stood when it was asked for, however long the answer took.
    const QDateTime asked = deps_.clock->now();
    std::optional<QString> newest;
    try {
        HttpRequest request;
        request.url = QUrl(session->playlistUrl);
        auto pending = deps_.plainClient->send(std::move(request));
        const HttpResponse response = co_await std::move(pending);
        if (response.status == 200) {
            // The last line that is neither blank nor a # tag wins: with seg41.ts and then
            // seg42.ts listed, newest is seg42.ts. Another status or an error leaves it empty,
            // which counts as a miss.
            for (const QByteArray &raw : response.body.split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (!line.isEmpty() && !line.startsWith(u'#'))
                    newest = line;
            }
        }
    } catch (...) {
        newest.reset();
    }
    // Gone, or the session this tick looked at was replaced meanwhile.
    if (!ticket.alive() || session_ != session)
        co_return;
    const QString name = host_.state().station ? host_.state().station->name : QString();
    if (!newest) {
        // A single miss is let pass; the second in a row reports the stall.
        if (++session->stallMisses < 2)
            co_return;
        qCInfo(lcPlayback).noquote() << "HLS playlist gone; recovering" << name;
        if (hooks_.stalled)
            hooks_.stalled();
        co_return;
    }
    session->stallMisses = 0;
    if (newest != session->newestSegment) {
        session->newestSegment = newest;
        session->newestSegmentAt = asked;
        co_return;
    }
    // The age runs from one asking time to another, so a slow answer adds nothing to it. The limit
    // is turned from seconds into milliseconds, and an age of exactly the limit still passes.
    if (session->newestSegmentAt.msecsTo(asked) <= qint64(kStallLimit.count()) * 1000)
        co_return;
    qCInfo(lcPlayback).noquote() << "HLS playlist stalled; recovering" << name;
    if (hooks_.stalled)
        hooks_.stalled();
}

} // namespace wavorly
