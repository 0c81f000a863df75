#include "providers/playback/SleepTimer.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "providers/playback/PlaybackHost.h"

#include <algorithm>

namespace wavorly {

SleepTimer::SleepTimer(PlaybackHost &host, std::shared_ptr<Clock> clock, Hooks hooks)
    : host_(host), clock_(std::move(clock)), hooks_(std::move(hooks))
{
    timer_ = clock_->createTimer();
    fade_ = clock_->createTimer();
}

SleepTimer::~SleepTimer() = default;

void SleepTimer::set(qint64 milliseconds)
{
    cancelMachinery(true);
    host_.update({.sleepTimerEndsAt = clock_->now().addMSecs(milliseconds), .sleepAtEndOfEpisode = false});
    arm();
}

void SleepTimer::extend()
{
    const auto endsAt = host_.state().sleepTimerEndsAt;
    if (!endsAt)
        return;
    const QDateTime now = clock_->now();
    const QDateTime base = *endsAt > now ? *endsAt : now;
    cancelMachinery(true);
    host_.update({.sleepTimerEndsAt = base.addSecs(std::chrono::seconds(kExtension).count())});
    arm();
}

void SleepTimer::cancel()
{
    cancelMachinery(true);
    host_.update({.clearSleepTimer = true});
}

void SleepTimer::atEndOfEpisode()
{
    cancelMachinery(true);
    PlayerState next = host_.state().copyWith({.clearSleepTimer = true});
    next.sleepAtEndOfEpisode = true;
    host_.setState(std::move(next));
}

void SleepTimer::arm()
{
    const auto endsAt = host_.state().sleepTimerEndsAt;
    if (!endsAt)
        return;
    const qint64 remaining = clock_->now().msecsTo(*endsAt);
    if (remaining <= 0) {
        detach(finish(), QStringLiteral("sleep timer"));
        return;
    }
    const qint64 lead = remaining - qint64(kFade.count()) * 1000;
    const bool speaker = host_.onSpeaker();
    if (!speaker && lead > 0) {
        timer_->setCallback([this] { beginFade(); });
        timer_->start(std::chrono::milliseconds(lead), false);
        return;
    }
    timer_->setCallback([this] {
        if (!host_.state().sleepTimerEndsAt)
            return;
        if (host_.onSpeaker())
            detach(finish(), QStringLiteral("sleep timer"));
        else
            beginFade();
    });
    timer_->start(speaker ? std::chrono::milliseconds(remaining) : std::chrono::milliseconds(0), false);
}

void SleepTimer::beginFade()
{
    fade_->stop();
    fade_->setCallback([this] {
        const auto endsAt = host_.state().sleepTimerEndsAt;
        if (!endsAt) {
            fade_->stop();
            return;
        }
        const qint64 remaining = clock_->now().msecsTo(*endsAt);
        if (remaining > 0) {
            const double fraction = std::clamp(double(remaining) / (double(kFade.count()) * 1000), 0.0, 1.0);
            hooks_.setEngineVolume(hooks_.localLevel() * fraction);
        } else {
            detach(finish(), QStringLiteral("sleep timer"));
        }
    });
    fade_->start(kFadeStep, true);
}

QCoro::Task<void> SleepTimer::finish()
{
    cancelMachinery(false);
    const double level = hooks_.localLevel();
    const PlaybackTicket ticket = host_.ticket();
    auto setEngineVolume = hooks_.setEngineVolume;
    auto pending = hooks_.stop();
    co_await std::move(pending);
    // The next start on this device plays at the local level again.
    if (ticket.alive())
        setEngineVolume(level);
}

void SleepTimer::cancelMachinery(bool restoreVolume)
{
    const bool fading = fade_->isActive();
    timer_->stop();
    fade_->stop();
    if (restoreVolume && fading)
        hooks_.setEngineVolume(hooks_.localLevel());
}

bool SleepTimer::maybeSleepAfterEpisode()
{
    const PlayerState &s = host_.state();
    if (!s.sleepAtEndOfEpisode || !s.episode)
        return false;
    if (s.duration && s.position && qint64(s.duration->count() - s.position->count()) > kEndOfEpisodeTolerance.count())
        return false;
    detach(finish(), QStringLiteral("sleep timer"));
    return true;
}

qint64 SleepTimer::remainingMs() const
{
    const auto endsAt = host_.state().sleepTimerEndsAt;
    return endsAt ? std::max<qint64>(0, clock_->now().msecsTo(*endsAt)) : 0;
}

void SleepTimer::dispose()
{
    timer_->stop();
    fade_->stop();
}

QString SleepTimer::formatRemaining(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    if (seconds < 120)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(seconds / 60);
    return QStringLiteral("%1h%2").arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

QString SleepTimer::sheetTitle(const PlayerState &state, qint64 remainingMs)
{
    if (state.sleepTimerEndsAt)
        return QStringLiteral("Sleep in ") + formatRemaining(remainingMs);
    if (state.sleepAtEndOfEpisode)
        return QStringLiteral("Sleeping after this episode");
    return QStringLiteral("Sleep timer");
}

QString SleepTimer::choiceLabel(int minutes) { return QStringLiteral("%1 minutes").arg(minutes); }

} // namespace wavorly
