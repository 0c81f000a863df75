/*
 * Keeps one relayed station stream going with two timers. open() creates a Session and returns the
 * URL to play; from then on a repeating timer sends keepalives, and a single-shot timer runs
 * reconnectDue(), which arms it again. close() or a new open() replaces the Session pointer, and a
 * reconnect that was waiting recognises by that pointer that it is outdated.
 */
#include "providers/playback/StreamRelaySession.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "providers/playback/PlaybackHost.h"
#include "services/ProxyApi.h"

#include <QUuid>

namespace wavorly {

struct StreamRelaySession::Session
{
    QString stationUrl;
    QString sid;
};

StreamRelaySession::StreamRelaySession(PlaybackHost &host, const AudioNotifierDependencies &deps,
                                       FreshToken freshToken, Reopen reopen)
    : host_(host), deps_(deps), freshToken_(std::move(freshToken)), reopen_(std::move(reopen))
{
    keepalive_ = deps_.clock->createTimer([this] { keepaliveTick(); });
    reconnect_ = deps_.clock->createTimer([this] { detach(reconnectDue(), QStringLiteral("stream relay reconnect")); });
}

StreamRelaySession::~StreamRelaySession() = default;

QString StreamRelaySession::open(const QString &token, const QString &stationUrl)
{
    // Stops the old timers and drops the old Session first, so two sessions never run side by
    // side.
    close();
    session_ = std::make_shared<Session>();
    session_->stationUrl = stationUrl;
    session_->sid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    reconnect_->start(kReconnect, false);
    keepalive_->start(kKeepalive, true);
    return deps_.proxyApi()->relayUrl(token, stationUrl, session_->sid);
}

void StreamRelaySession::close()
{
    keepalive_->stop();
    reconnect_->stop();
    session_.reset();
}

void StreamRelaySession::keepaliveTick()
{
    // Without a token this tick is skipped, but the timer runs on and tries again 60 s later.
    const auto token = deps_.currentToken();
    if (!session_ || !token || !deps_.proxyApi)
        return;
    // Everything is passed as parameters, which live in the coroutine frame. Captures would belong
    // to the temporary lambda and be gone after the first suspension.
    detach([](std::shared_ptr<ProxyApi> api, QString token, QString sid) -> QCoro::Task<void> {
        try {
            auto pending = api->relayKeepalive(token, sid);
            co_await std::move(pending);
        } catch (...) {
        }
    }(deps_.proxyApi(), *token, session_->sid), QStringLiteral("stream relay keepalive"));
}

QCoro::Task<void> StreamRelaySession::reconnectDue()
{
    const auto session = session_;
    if (!session)
        co_return;
    // A station that isn't playing is not reopened; the check is repeated every 60 s until it
    // plays.
    if (host_.state().status != PlayStatus::playing) {
        reconnect_->start(kRetry, false);
        co_return;
    }
    const PlaybackTicket ticket = host_.ticket();
    auto pendingToken = freshToken_();
    const auto token = co_await std::move(pendingToken);
    // The token wait may outlast the visit; the pointer comparison also catches a close() followed
    // by an open() of the same station.
    if (!ticket.alive() || session_ != session)
        co_return;
    if (!token) {
        reconnect_->start(kRetry, false);
        co_return;
    }
    const QString url = deps_.proxyApi()->relayUrl(*token, session->stationUrl, session->sid);
    try {
        auto pending = reopen_(url);
        co_await std::move(pending);
    } catch (...) {
    }
    // A failed reopen waits the full 3000 s, just like a successful one. The test keeps an
    // outdated reconnect from resetting the timer of a newer session.
    if (ticket.alive() && session_ == session)
        reconnect_->start(kReconnect, false);
}

} // namespace wavorly
