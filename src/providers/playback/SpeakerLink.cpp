/*
 * Drives a Sonos speaker through coroutines that wait for one network answer at a time. Transport
 * commands and starts first resolve the selected speaker to its group's coordinator, while volume
 * and track reads go to the selected speaker itself. Methods that act on playback after a wait
 * take or receive a PlaybackTicket and test it before going on, because playback may have changed
 * meanwhile. Failures end as false, none or a fallback speaker, except in start() and
 * transportStateOf(), which let them reach the caller.
 */
#include "providers/playback/SpeakerLink.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "providers/playback/PlaybackHost.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/ZoneGroup.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace wavorly {

// The clock is copied into clock_ before the parameter is moved into naps_. This relies on clock_
// being declared before naps_, since members initialise in declaration order.
SpeakerLink::SpeakerLink(PlaybackHost &host, std::shared_ptr<Clock> clock)
    : host_(host), clock_(clock), naps_(std::move(clock))
{
}

// Yields null only when no speaker is selected. A group read that fails or times out, or a group
// without a coordinator, falls back to the selected speaker, so callers need just one null test.
QCoro::Task<sonos::SonosSpeaker *> SpeakerLink::transportSpeaker()
{
    sonos::SonosSpeaker *selected = host_.speaker();
    if (!selected)
        co_return nullptr;
    // Speakers are registered for the life of the process: the pointers stay good across the wait.
    try {
        auto pending = withTimeLimit(selected->group(), kTransportLimit, QStringLiteral("zone group"), clock_);
        const std::optional<sonos::ZoneGroup> group = co_await std::move(pending);
        if (group && group->coordinator)
            co_return group->coordinator;
    } catch (...) {
    }
    co_return selected;
}

QCoro::Task<bool> SpeakerLink::transport(Command command)
{
    // Taken before the first wait, so it stands for the playback in force when the command was
    // asked for.
    const PlaybackTicket ticket = host_.ticket();
    // A local copy, so that nothing after the wait reads a member of this object, which may be
    // gone by then.
    auto clock = clock_;
    auto pendingSpeaker = transportSpeaker();
    sonos::SonosSpeaker *target = co_await std::move(pendingSpeaker);
    if (!ticket.alive() || !target)
        co_return false;
    // The group lookup and the command each have their own 4 s limit, so a call can take about 8 s
    // before it reports false.
    try {
        auto pending = withTimeLimit(command(*target), kTransportLimit, QStringLiteral("speaker command"), clock);
        co_await std::move(pending);
    } catch (...) {
        qCWarning(lcPlayback).noquote() << "Sonos command failed:" << errorText(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<double>> SpeakerLink::readVolume(sonos::SonosSpeaker *speaker)
{
    try {
        auto pending = withTimeLimit(speaker->volume(), kReadLimit, QStringLiteral("speaker volume"), clock_);
        const int volume = co_await std::move(pending);
        // Dividing by 100.0 keeps the fraction: 35 becomes 0.35, and a reading of 120 is clamped
        // to 1.0.
        co_return std::clamp(volume / 100.0, 0.0, 1.0);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> SpeakerLink::adoptVolume()
{
    sonos::SonosSpeaker *selected = host_.speaker();
    if (!selected)
        co_return;
    const PlaybackTicket ticket = host_.ticket();
    auto pending = readVolume(selected);
    const std::optional<double> volume = co_await std::move(pending);
    // The ticket is tested before host_ is touched again. A speaker deselected during the read
    // also drops the value, so the state doesn't take a level from a speaker no longer in use.
    if (volume && ticket.alive() && host_.speaker())
        host_.update({.volume = *volume});
}

// Runs in the order URI, Play, volume, and tests the ticket after each wait. Nothing is caught
// here, so an error from setUri() or play() leaves through the returned task.
QCoro::Task<bool> SpeakerLink::start(PlaybackTicket ticket, bool forceRadio, QString uri, QString title)
{
    auto pendingSpeaker = transportSpeaker();
    sonos::SonosSpeaker *target = co_await std::move(pendingSpeaker);
    // Tested before the null check, so an outdated start ends quietly with false instead of
    // throwing about a missing speaker.
    if (!ticket.current())
        co_return false;
    if (!target)
        throw WavorlyException(QStringLiteral("no speaker selected"));
    // A speaker may take its time over a new item; the speaker's own request limit is what gives up.
    auto pendingUri = target->setUri(forceRadio, uri, title);
    co_await std::move(pendingUri);
    // A newer start may have come in while the speaker took the URI; sending Play now would act on
    // behalf of the old one.
    if (!ticket.current())
        co_return false;
    auto pendingPlay = target->play();
    co_await std::move(pendingPlay);
    if (!ticket.current())
        co_return false;
    // A volume that can't be read doesn't fail the start, because readVolume() turns errors into
    // none.
    auto volume = adoptVolume();
    co_await std::move(volume);
    // adoptVolume() waits too, so the ticket is asked once more for the final answer.
    co_return ticket.current();
}

// Each round sends Pause, naps, resolves the coordinator afresh and reads its transport state. A
// Pause that can't be sent ends the whole attempt with false; only an unread or still unpaused
// state leads to another round. The naps alone add up to 4 x 350 ms = 1.4 s.
QCoro::Task<bool> SpeakerLink::pauseVerified()
{
    const PlaybackTicket ticket = host_.ticket();
    auto clock = clock_;
    for (int round = 1; round <= kPauseRounds; ++round) {
        auto pendingPause = transport([](sonos::SonosSpeaker &s) { return s.pause(); });
        const bool sent = co_await std::move(pendingPause);
        if (!ticket.alive() || !sent)
            co_return false;
        auto wait = nap(kPauseVerifyDelay);
        co_await std::move(wait);
        // dispose() cuts the nap short, so waking up doesn't mean the delay has passed or that the
        // holder still exists.
        if (!ticket.alive())
            co_return false;
        auto pendingSpeaker = transportSpeaker();
        sonos::SonosSpeaker *target = co_await std::move(pendingSpeaker);
        if (!ticket.alive() || !target)
            co_return false;
        QString transportState;
        try {
            auto pending = transportStateOf(target, clock);
            transportState = co_await std::move(pending);
        } catch (...) {
            // Unconfirmed is not paused: the next round asks again, and four without an answer fail.
            qCWarning(lcPlayback).noquote() << "Sonos pause verify failed:" << errorText(std::current_exception());
            // An empty state matches neither accepted name below, so the round counts as
            // unconfirmed.
            transportState.clear();
        }
        if (!ticket.alive())
            co_return false;
        if (transportState == u"PAUSED_PLAYBACK" || transportState == u"STOPPED")
            co_return true;
        qCInfo(lcPlayback).noquote() << QStringLiteral("Sonos still %1 after pause (round %2/%3)")
                                            .arg(transportState)
                                            .arg(round)
                                            .arg(kPauseRounds);
    }
    co_return false;
}

// Static and given its clock by value, so it depends on no SpeakerLink object; the position poll
// calls it as well.
QCoro::Task<QString> SpeakerLink::transportStateOf(sonos::SonosSpeaker *speaker, std::shared_ptr<Clock> clock)
{
    auto pending = withTimeLimit(speaker->getCurrentTransportInfo(), kReadLimit, QStringLiteral("speaker transport"),
                                 std::move(clock));
    const sonos::ResponseMap info = co_await std::move(pending);
    co_return info.value(QStringLiteral("current_transport_state"));
}

// Compares by substring: the track counts as ours when its URI contains castPath anywhere. A
// failed read answers false, so a speaker that doesn't reply isn't reported as taken over.
QCoro::Task<bool> SpeakerLink::hijacked(QString castPath)
{
    sonos::SonosSpeaker *selected = host_.speaker();
    if (!selected)
        co_return false;
    try {
        auto pending = selected->getCurrentTrackInfo();
        const sonos::TrackInfo info = co_await std::move(pending);
        co_return !info.uri.trimmed().contains(castPath);
    } catch (...) {
    }
    co_return false;
}

} // namespace wavorly
