// The holder on a speaker: a live station's cast, its pause, resume and live window, a change of
// output, and the adoption of a cast left playing by an earlier run.

#include "providers/playback/AudioNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "providers/playback/EpisodePositions.h"
#include "providers/playback/HlsRelaySession.h"
#include "providers/playback/LocalLevel.h"
#include "providers/playback/NowPlayingReporter.h"
#include "providers/playback/SonosNotifier.h"
#include "providers/playback/SpeakerCast.h"
#include "providers/playback/SpeakerLink.h"
#include "providers/playback/SpeakerPositionPoll.h"
#include "services/ProxyApi.h"
#include "sonos/SonosSpeaker.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace wavorly {

double AudioNotifier::playlistWindowSec(const QString &playlist) { return SpeakerCast::playlistWindowSec(playlist); }

QString AudioNotifier::schemeless(const QString &url)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    QString out = url;
    return out.remove(scheme);
}

int AudioNotifier::castBackIn(const QString &uri)
{
    static const QRegularExpression back(QStringLiteral("[?&]back=(\\d+)"));
    const auto match = back.match(uri);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    return ok ? value : 0;
}

std::optional<Seconds> AudioNotifier::parseHms(const QString &text) { return SpeakerPositionPoll::parseHms(text); }

QString AudioNotifier::formatHms(Seconds position)
{
    const qint64 whole = qint64(std::max(0.0, position.count()));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// ---- a live station on a speaker

QCoro::Task<bool> AudioNotifier::playOnSpeaker(RadioStation station, QString url, PlaybackTicket t)
{
    if (isHlsUrl(url) && hls_->key()) {
        const QString key = *hls_->key();
        auto cushion = cast_->waitForCushion(t);
        co_await std::move(cushion);
        if (!t.current() || hls_->key() != key || !isSonos())
            co_return false;
        auto cast = cast_->castAt(t, station, 0);
        if (!co_await std::move(cast) || !t.current())
            co_return false;
        update({.status = PlayStatus::playing,
                .sonosDvrActive = true,
                .sonosDvrBackSec = SpeakerCast::kLiveBack,
                .sonosDvrWindowSec = SpeakerCast::kLiveBack});
        cast_->startWindowPoll();
        co_return true;
    }
    const bool hls = isHlsUrl(url);
    auto cast = link_->start(t, !hls, hls ? QStringLiteral("hls-radio://") + url : url, station.name);
    if (!co_await std::move(cast))
        co_return false;
    cast_->setCastPath(schemeless(url));
    update({.status = PlayStatus::playing});
    co_return true;
}

QCoro::Task<void> AudioNotifier::sonosPauseLive()
{
    const PlaybackTicket t = ticket();
    // A live cast is stopped, not paused: the relay's delay parameter brings it back where it was.
    auto pendingStop = link_->transport([](sonos::SonosSpeaker &s) { return s.stop(); });
    const bool stopped = co_await std::move(pendingStop);
    if (!t.current())
        co_return;
    if (!stopped) {
        update({.errorNotice = speakerUnreachable()});
        co_return;
    }
    cast_->pausedLive();
    update({.status = PlayStatus::paused});
}

QCoro::Task<void> AudioNotifier::sonosResumeLive()
{
    const auto point = cast_->resumePoint();
    if (!point || !state_.station)
        co_return;
    cast_->clearPause();
    const RadioStation station = *state_.station;
    const auto context = skipLists_.stations();
    const PlaybackTicket t = ticket();
    if (hls_->key() && state_.sonosDvrWindowSec - SpeakerCast::kLiveBack >= point->castBack) {
        bool failed = false;
        try {
            auto cast = cast_->castAt(t, station, point->castBack);
            co_await std::move(cast);
        } catch (...) {
            failed = true;
            qCWarning(lcPlayback).noquote() << "sonos resume re-cast failed, replaying live:"
                                            << errorText(std::current_exception());
        }
        if (!t.current())
            co_return;
        if (!failed) {
            update({.status = PlayStatus::playing,
                    .sonosDvrBackSec = std::max(point->shownBack, SpeakerCast::kLiveBack)});
            reporter_->reportLater(true);
            reporter_->startHeartbeat();
            co_return;
        }
    }
    auto replay = play(station, context);
    co_await std::move(replay);
}

QCoro::Task<void> AudioNotifier::sonosDvrSeek(int back)
{
    if (life_->disposed || !isSonos() || !hls_->key() || !state_.station)
        co_return;
    const int d = std::clamp(back, SpeakerCast::kLiveBack, std::max(state_.sonosDvrWindowSec, SpeakerCast::kLiveBack));
    if (cast_->isPausedLive()) {
        // Nothing reaches the speaker while it stands; the resume casts at this delay plus the time since.
        cast_->seekWhilePaused(d);
        update({.sonosDvrBackSec = d});
        co_return;
    }
    const PlaybackTicket t = ticket();
    bool cast = false;
    try {
        auto pending = cast_->castAt(t, *state_.station, d);
        cast = co_await std::move(pending);
    } catch (...) {
        qCWarning(lcPlayback).noquote() << "sonos dvr seek failed:" << errorText(std::current_exception());
        co_return;
    }
    if (cast && t.current())
        update({.sonosDvrBackSec = d});
}

void AudioNotifier::onSpeakerItemEnded()
{
    reporter_->stopHeartbeat();
    if (state_.episode) {
        positions_->saveLater(true);
        positions_->stop();
    }
}

// ---- a change of output

void AudioNotifier::onSonosStateChanged()
{
    if (life_->disposed || !deps_.sonos)
        return;
    const OutputTarget next = deps_.sonos->state().activeTarget;
    const OutputTarget previous = std::exchange(lastTarget_, next);
    if (!(previous == next))
        onTargetChanged(previous, next);
}

void AudioNotifier::onTargetChanged(const OutputTarget &previous, const OutputTarget &next)
{
    level_->forgetBeforeMute();
    if (next.speaker)
        detach(link_->adoptVolume(), QStringLiteral("speaker volume"));
    else if (state_.volume != level_->level())
        update({.volume = level_->level()});
    if (!state_.isActive() || state_.status == PlayStatus::stopped)
        return;
    const bool wasPlaying = state_.status == PlayStatus::playing || state_.status == PlayStatus::loading;
    // The old output stops without waiting for it; an unreachable speaker must not hold up the new one.
    if (previous.speaker) {
        detach([](sonos::SonosSpeaker *old) -> QCoro::Task<void> {
            try {
                auto pending = old->stop();
                co_await std::move(pending);
            } catch (...) {
            }
        }(previous.speaker), QStringLiteral("stop on the previous speaker"));
    } else if (player_) {
        player_->stop();
    }
    if (!wasPlaying) {
        update({.status = PlayStatus::stopped});
        return;
    }
    if (state_.recording) {
        detach(playRecording(*state_.recording, state_.recordingUrl.value_or(QString()), skipLists_.recordings()),
               QStringLiteral("play on the new output"));
    } else if (state_.episode && state_.podcast) {
        detach(playEpisode(*state_.episode, *state_.podcast, skipLists_.episodes()),
               QStringLiteral("play on the new output"));
    } else if (state_.station) {
        detach(play(*state_.station, skipLists_.stations()), QStringLiteral("play on the new output"));
    }
}

// ---- adoption of a cast left playing

QCoro::Task<bool> AudioNotifier::adoptOrphanedCast()
{
    if (life_->disposed || state_.isActive() || !deps_.sonos || !deps_.proxyApi)
        co_return false;
    const auto token = deps_.currentToken();
    if (!token)
        co_return false;
    // Any start or stop from here on wins over the adoption, and so does an output the listener picks.
    const PlaybackTicket t = ticket();
    const OutputTarget chosen = deps_.sonos->state().activeTarget;
    QList<CastSession> casts;
    try {
        auto api = deps_.proxyApi();
        auto pending = api->casts(token);
        casts = co_await std::move(pending);
    } catch (...) {
        co_return false;
    }
    if (!t.current() || casts.isEmpty())
        co_return false;
    if (deps_.sonos->state().speakers.size() <= 1) {
        auto discovery = deps_.sonos->discoverSpeakers();
        co_await std::move(discovery);
        if (!t.current())
            co_return false;
    }
    static const QRegularExpression relayPath(QStringLiteral("/api/radio/hls/([0-9a-f]{16})/at"));
    auto clock = deps_.clock;
    const QList<OutputTarget> targets = deps_.sonos->state().speakers;
    for (const OutputTarget &target : targets) {
        if (!target.speaker)
            continue;
        QString uri;
        QString transport;
        try {
            auto media = withTimeLimit(target.speaker->getCurrentMediaInfo(), SpeakerLink::kReadLimit,
                                       QStringLiteral("speaker media"), clock);
            uri = (co_await std::move(media)).value(QStringLiteral("uri"));
            if (!t.current())
                co_return false;
            auto info = SpeakerLink::transportStateOf(target.speaker, clock);
            transport = co_await std::move(info);
        } catch (...) {
            if (!t.current())
                co_return false;
            continue;
        }
        if (!t.current())
            co_return false;
        if (transport != u"PLAYING")
            continue;
        const auto match = relayPath.match(uri);
        if (!match.hasMatch())
            continue;
        const QString key = match.captured(1);
        std::optional<CastSession> cast;
        for (const CastSession &c : std::as_const(casts))
            if (c.stationKey == key)
                cast = c;
        if (!cast)
            continue;
        if (!(deps_.sonos->state().activeTarget == chosen))
            co_return false;
        auto adopt = adoptCast(*cast, target, target.speaker, uri, t);
        const bool adopted = co_await std::move(adopt);
        if (adopted)
            co_return true;
        if (!t.current())
            co_return false;
    }
    co_return false;
}

QCoro::Task<bool> AudioNotifier::adoptCast(CastSession cast, OutputTarget target, sonos::SonosSpeaker *selected,
                                           QString uri, PlaybackTicket t)
{
    const OutputTarget chosen = deps_.sonos->state().activeTarget;
    RadioStation station;
    try {
        station = RadioStation::fromJson(cast.station);
    } catch (...) {
        co_return false;
    }
    auto pendingToken = ensureFreshStreamToken();
    const auto token = co_await std::move(pendingToken);
    if (!t.current() || !token)
        co_return false;
    HlsStart started;
    try {
        auto api = deps_.proxyApi();
        auto pending = api->hlsStart(token, station.playUrl());
        started = co_await std::move(pending);
    } catch (...) {
        co_return false;
    }
    if (!t.current() || started.stationKey != cast.stationKey || state_.isActive())
        co_return false;
    // The speaker's level is read before anything is taken over: a start during the read wins.
    auto pendingVolume = link_->readVolume(selected);
    const std::optional<double> volume = co_await std::move(pendingVolume);
    if (!t.current() || state_.isActive() || !(deps_.sonos->state().activeTarget == chosen))
        co_return false;

    // Nothing waits from here on: the adoption takes over in one step, as a start of its own.
    nextTicket();
    deps_.sonos->selectTarget(target);
    hls_->open(started, false);
    cast_->adopt(cast, target, castBackIn(uri));

    PlayerState next;
    next.station = station;
    next.status = PlayStatus::playing;
    next.volume = volume.value_or(state_.volume);
    next.speed = 1.0;
    next.takeoverNotice = QStringLiteral("Resumed control of ") + target.name;
    next.sonosDvrActive = true;
    next.sonosDvrBackSec = cast_->castBack() == 0 ? SpeakerCast::kLiveBack : cast_->castBack();
    next.sonosDvrWindowSec = SpeakerCast::kLiveBack;
    setState(std::move(next));

    startIcyReader(station.playUrl());
    cast_->startWindowPoll();
    reporter_->startHeartbeat();
    reporter_->reportLater(true);
    qCInfo(lcPlayback).noquote() << "adopted cast of" << station.name << "on" << target.name;
    co_return true;
}

} // namespace wavorly
