/*
 * Sends the position of the playing episode to the account, either from a repeating timer or on
 * request. A save goes out only while the owner epoch equals the account epoch: accountChanged()
 * moves the latter on and stops the timer, and claim() makes them equal again for an episode
 * started afterwards.
 */
#include "providers/playback/EpisodePositions.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "providers/playback/PlaybackHost.h"
#include "services/PodcastApi.h"

namespace wavorly {

EpisodePositions::EpisodePositions(PlaybackHost &host, const AudioNotifierDependencies &deps)
    : host_(host), deps_(deps)
{
    timer_ = deps_.clock->createTimer([this] { saveLater(false); });
}

// Defined here because the header only forward-declares Timer, which unique_ptr must see whole to
// delete.
EpisodePositions::~EpisodePositions() = default;

void EpisodePositions::accountChanged()
{
    ++accountEpoch_;
    timer_->stop();
}

void EpisodePositions::start() { timer_->start(kInterval, true); }

void EpisodePositions::stop() { timer_->stop(); }

QCoro::Task<void> EpisodePositions::save(bool completed)
{
    const PlayerState &s = host_.state();
    const auto token = deps_.currentToken();
    // Both epochs start at 0, so this check passes until the first account change.
    if (!s.episode || !token || !deps_.podcastApi || owner_ != accountEpoch_)
        co_return;
    // Everything is read before the request: nothing of the holder is touched after it.
    const QString id = s.episode->episodeId;
    const double position = s.position ? s.position->count() : 0.0;
    const std::optional<double> duration = s.duration ? std::optional<double>(s.duration->count()) : std::nullopt;
    try {
        auto api = deps_.podcastApi();
        auto pending = api->putPosition(id, deps_.clock->now().toUTC(), completed, duration, position, token);
        co_await std::move(pending);
    } catch (...) {
    }
}

void EpisodePositions::saveLater(bool completed) { detach(save(completed), QStringLiteral("position save")); }

} // namespace wavorly
