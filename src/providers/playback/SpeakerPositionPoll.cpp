/*
 * Follows the playing item on a speaker by asking for its track info on a repeating timer and
 * writing the answers into the host's state. start() creates a fresh Run, and each tick keeps its
 * own reference to that Run while it waits. After a wait the tick goes on only if the ticket is
 * current and its Run is still the installed one, so both stop() and a newer start() cut off
 * requests in flight. When the speaker confirms that an item has stopped at its end, the poll
 * stops itself, shows the item paused and then calls ended_.
 */
#include "providers/playback/SpeakerPositionPoll.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "providers/playback/PlaybackHost.h"
#include "providers/playback/SpeakerLink.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/TrackInfo.h"

#include <QLoggingCategory>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace wavorly {

// One poll per start: its busy flag and counts are its own, so a newer poll never waits on an old request.
struct SpeakerPositionPoll::Run
{
    PlaybackTicket ticket;
    bool busy = false;
    // Failed requests in a row; an answered tick sets it back to zero.
    int failures = 0;
    // Ticks in a row in which the speaker moved forward although the state says paused.
    int drift = 0;
};

SpeakerPositionPoll::SpeakerPositionPoll(PlaybackHost &host, std::shared_ptr<Clock> clock, std::function<void()> ended)
    : host_(host), clock_(std::move(clock)), ended_(std::move(ended))
{
    timer_ = clock_->createTimer([this] { detach(tick(), QStringLiteral("speaker position")); });
}

SpeakerPositionPoll::~SpeakerPositionPoll() = default;

void SpeakerPositionPoll::start()
{
    run_ = std::make_shared<Run>();
    run_->ticket = host_.ticket();
    timer_->start(kInterval, true);
}

void SpeakerPositionPoll::stop()
{
    timer_->stop();
    // Dropping the Run is what makes a request still under way discard its answer; stopping the
    // timer only prevents new ticks.
    run_.reset();
}

bool SpeakerPositionPoll::isRunning() const { return timer_->isActive(); }

// "1:02:03" gives 3600 + 2 x 60 + 3 = 3723 seconds. A part that isn't a number counts as 0, while
// text without exactly two colons gives none.
std::optional<Seconds> SpeakerPositionPoll::parseHms(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    qint64 total = 0;
    const qint64 scales[] = {3600, 60, 1};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const qint64 value = parts[i].toLongLong(&ok, 10);
        total += (ok ? value : 0) * scales[i];
    }
    return Seconds(double(total));
}

QCoro::Task<void> SpeakerPositionPoll::tick()
{
    // This copy keeps the Run alive across the waits even after stop() has reset run_.
    const auto run = run_;
    sonos::SonosSpeaker *selected = host_.speaker();
    if (!run || !selected) {
        stop();
        co_return;
    }
    // A request slower than the interval makes later ticks of the same Run skip instead of piling
    // up.
    if (run->busy)
        co_return;
    run->busy = true;
    auto clock = clock_;
    // After every wait: an answer about the item before a newer start belongs to that item, and one that
    // arrives after the poll stopped (playback moved off the speaker) belongs to no one.
    const auto current = [this, run] { return run->ticket.current() && run_ == run; };
    try {
        auto pendingInfo =
            withTimeLimit(selected->getCurrentTrackInfo(), SpeakerLink::kReadLimit, QStringLiteral("speaker position"), clock);
        const sonos::TrackInfo info = co_await std::move(pendingInfo);
        if (!current()) {
            run->busy = false;
            co_return;
        }
        const auto pos = parseHms(info.position);
        auto dur = parseHms(info.duration);
        // A length under one second is treated as unknown. Kept as 0, it would satisfy the end
        // test below at every position and overwrite the length in the state.
        if (dur && dur->count() < 1)
            dur.reset();
        const PlayerState &s = host_.state();
        // Copied before the transport wait and before the update below, so it remains the position
        // known before this answer.
        const auto prev = s.position;
        if ((s.recording || s.episode) && pos) {
            const bool mayHaveEnded =
                (pos->count() == 0 && prev && prev->count() > 0) || (dur && pos->count() >= dur->count() - 1);
            // Both signs are only hints: a fall from a positive position to 0, or a position
            // within a second of the length, such as 1799 of 1800. A pause near the end looks the
            // same, so only a transport state of STOPPED settles it.
            if (mayHaveEnded) {
                auto pendingTransport = SpeakerLink::transportStateOf(selected, clock);
                const QString transport = co_await std::move(pendingTransport);
                if (!current()) {
                    run->busy = false;
                    co_return;
                }
                if (transport == u"STOPPED") {
                    // Must come before ended_(): a stop afterwards would also end a poll that the
                    // callback had just started.
                    stop();
                    const PlayerState &now = host_.state();
                    // The reported position may already be 0, so the end is taken from the
                    // reported length, then the length in the state, then the last known position.
                    const auto end = dur ? dur : now.duration ? now.duration : prev;
                    host_.update({.status = PlayStatus::paused, .position = end});
                    if (ended_)
                        ended_();
                    run->busy = false;
                    co_return;
                }
            }
        }
        const PlayerState &now = host_.state();
        if (pos && now.status == PlayStatus::paused && prev) {
            // Positions arrive in whole seconds. With 100 in the state, an answer of 101 exceeds
            // 100.8 and counts once; it is then stored below, so 102 on the next tick counts again
            // and switches the state to playing.
            if (pos->count() > prev->count() + 0.8) {
                if (++run->drift >= 2) {
                    qCInfo(lcPlayback) << "Sonos playing while app paused; syncing to playing";
                    run->drift = 0;
                    host_.update({.status = PlayStatus::playing});
                }
            } else {
                run->drift = 0;
            }
        } else {
            run->drift = 0;
        }
        if (pos) {
            PlayerState::Changes changes;
            changes.position = pos;
            if (dur)
                changes.duration = dur;
            host_.update(changes);
        }
        run->failures = 0;
    } catch (...) {
        // Failures of an outdated Run aren't counted. Testing for exactly 3 shows the notice once
        // per streak; a fourth failure stays silent.
        if (current() && ++run->failures == 3)
            host_.update({.errorNotice = host_.speakerUnreachable()});
    }
    run->busy = false;
}

} // namespace wavorly
