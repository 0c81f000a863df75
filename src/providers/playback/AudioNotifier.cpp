#include "providers/playback/AudioNotifier.h"

#include "audio/IcyTitles.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/CrashReporter.h"
#include "core/Preferences.h"
#include "providers/playback/EpisodePositions.h"
#include "providers/playback/HlsRelaySession.h"
#include "providers/playback/LocalLevel.h"
#include "providers/playback/NowPlayingReporter.h"
#include "providers/playback/SleepTimer.h"
#include "providers/playback/SonosNotifier.h"
#include "providers/playback/SpeakerCast.h"
#include "providers/playback/SpeakerLink.h"
#include "providers/playback/SpeakerPositionPoll.h"
#include "providers/playback/StreamRelaySession.h"
#include "providers/playback/StreamStallWatch.h"
#include "services/IcyMetadataReader.h"
#include "sonos/SonosSpeaker.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcPlayback, "wavorly.playback")

namespace wavorly {

QString AudioNotifier::quoted(const QString &name) { return u'"' + name + u'"'; }

SonosUnreachableException::SonosUnreachableException(const QString &failure)
    : WavorlyException(QStringLiteral("SonosUnreachableException(%1)").arg(failure))
{
}

SonosCastUnavailableException::SonosCastUnavailableException()
    : WavorlyException(QStringLiteral("SonosCastUnavailableException"))
{
}

namespace {


} // namespace

AudioNotifier::AudioNotifier(AudioNotifierDependencies deps, QObject *handler, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), handler_(handler)
{
    if (!deps_.clock)
        deps_.clock = Clock::system();
    Clock &clock = *deps_.clock;
    // The collaborators reach the holder only as their host.
    PlaybackHost &host = *this;
    level_ = std::make_unique<LocalLevel>(deps_.preferences, clock);
    recovery_ = std::make_unique<LiveRecovery>(host, clock, [this](const RadioStation &station) {
        detach(playStation(station, skipLists_.stations(), true), QStringLiteral("live recovery"));
    });
    streamStall_ = std::make_unique<StreamStallWatch>(
        host, clock, [this] { return recovery_->pending(); }, [this] { recoverLiveRadio(); });
    hls_ = std::make_unique<HlsRelaySession>(host, deps_,
                                             HlsRelaySession::Hooks{
                                                 .keptAlive = [this] { prefetchSkipNeighbours(); },
                                                 .recoveryPending = [this] { return recovery_->pending(); },
                                                 .stalled = [this] { recoverLiveRadio(); },
                                             });
    streamRelay_ = std::make_unique<StreamRelaySession>(
        host, deps_, [this] { return ensureFreshStreamToken(); },
        [this](QString url) { return reopenLive(std::move(url)); });
    link_ = std::make_unique<SpeakerLink>(host, deps_.clock);
    cast_ = std::make_unique<SpeakerCast>(host, deps_, *link_, *hls_);
    positionPoll_ = std::make_unique<SpeakerPositionPoll>(host, deps_.clock, [this] { onSpeakerItemEnded(); });
    positions_ = std::make_unique<EpisodePositions>(host, deps_);
    reporter_ = std::make_unique<NowPlayingReporter>(host, deps_,
                                                     [this](QString name) { return stopForTakeover(std::move(name)); });
    sleep_ = std::make_unique<SleepTimer>(host, deps_.clock,
                                          SleepTimer::Hooks{
                                              .localLevel = [this] { return level_->level(); },
                                              .setEngineVolume = [this](double v) { setLocalEngineVolume(v); },
                                              .stop = [this] { return stop(); },
                                          });

    player_ = std::make_unique<AudioEngine>(deps_.engine);
    if (!player_->isValid())
        qCWarning(lcPlayback).noquote() << "audio engine unavailable:" << player_->initError();
    listenDirectPlayer();
    listenIcyMetadata();
    if (deps_.sonos) {
        lastTarget_ = deps_.sonos->state().activeTarget;
        connect(deps_.sonos, &SonosNotifier::stateChanged, this, &AudioNotifier::onSonosStateChanged);
    }
    // The store was read synchronously, so level and speed are in place before anyone reads the state.
    if (!isSonos()) {
        if (state_.volume != level_->level())
            update({.volume = level_->level()});
        setLocalEngineVolume(level_->level());
    }
}

AudioNotifier::~AudioNotifier() { dispose(); }

void AudioNotifier::dispose()
{
    if (life_->disposed)
        return;
    life_->disposed = true;
    stopIcyReader();
    positionPoll_->stop();
    cast_->dispose();
    streamRelay_->close();
    hls_->close();
    recovery_->cancel();
    streamStall_->stop();
    reporter_->stopHeartbeat();
    positions_->stop();
    sleep_->dispose();
    level_->dispose();
    // Waits on the clock end now; their coroutines find the holder gone.
    link_->dispose();
    // Releasing the player wakes every open still waiting on it; those starts then end quietly.
    player_.reset();
}

void AudioNotifier::onAccountChanged()
{
    if (life_->disposed)
        return;
    positions_->accountChanged();
    // A recording or an own station is the previous account's: its audio, and an address that carries
    // that account's access. Nothing of it may show or play on for the next account.
    const bool ownStation = state_.station && state_.station->version && !state_.recording && !state_.episode;
    if (state_.recording || ownStation)
        unloadForAccountChange();
}

void AudioNotifier::unloadForAccountChange()
{
    // Not stop(): that waits on a now-playing record, which would now go to the next account, and the
    // item would stay on screen meanwhile. A start in flight for the item ends quietly.
    nextTicket();
    sleep_->cancelMachinery(true);
    stopLiveMachinery();
    recovery_->cancel();
    skipLists_.clear();
    // The cast record is the previous account's on its server; the next one is not asked to delete it.
    cast_->drop();
    if (isSonos()) {
        detach([](QPointer<AudioNotifier> self) -> QCoro::Task<void> {
            if (!self || self->life_->disposed)
                co_return;
            auto pending = self->link_->transport([](sonos::SonosSpeaker &s) { return s.stop(); });
            co_await std::move(pending);
        }(this), QStringLiteral("stopping the speaker"));
    } else if (player_) {
        player_->stop();
    }
    setState(stoppedState());
}

void AudioNotifier::stopLiveMachinery()
{
    stopIcyReader();
    positionPoll_->stop();
    positions_->stop();
    reporter_->stopHeartbeat();
    streamStall_->stop();
    streamRelay_->close();
    endLiveSession();
}

PlaybackTicket AudioNotifier::nextTicket()
{
    ++life_->generation;
    return ticket();
}

void AudioNotifier::setState(PlayerState next)
{
    if (life_->disposed)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

void AudioNotifier::update(const PlayerState::Changes &changes) { setState(state_.copyWith(changes)); }

PlayerState AudioNotifier::stoppedState() const
{
    PlayerState next;
    next.status = PlayStatus::stopped;
    next.volume = state_.volume;
    next.speed = 1.0;
    return next;
}

PlayerState AudioNotifier::onDemandState() const
{
    PlayerState next;
    next.status = PlayStatus::loading;
    next.volume = isSonos() ? state_.volume : level_->level();
    next.speed = level_->speed();
    return next;
}

void AudioNotifier::clearErrorNotice()
{
    if (state_.errorNotice)
        update({.clearErrorNotice = true});
}

void AudioNotifier::clearTakeoverNotice()
{
    if (state_.takeoverNotice)
        update({.clearTakeoverNotice = true});
}

void AudioNotifier::pausePlayback() { detach(pause(), QStringLiteral("pause")); }
void AudioNotifier::resumePlayback() { detach(resume(), QStringLiteral("resume")); }
void AudioNotifier::changeVolume(double volume)
{
    // A speaker that refuses the level keeps showing its old one; that is all the slider needs.
    detach([](AudioNotifier *self, double v) -> QCoro::Task<void> {
        try {
            auto pending = self->setVolume(v);
            co_await std::move(pending);
        } catch (...) {
            qCWarning(lcPlayback).noquote() << "volume change failed:" << errorText(std::current_exception());
        }
    }(this, volume), QStringLiteral("volume"));
}
void AudioNotifier::changeSpeed(double speed) { detach(setSpeed(speed), QStringLiteral("speed")); }
void AudioNotifier::mute() { detach(toggleMute(), QStringLiteral("mute")); }
void AudioNotifier::nudge(int seconds) { detach(dvrNudge(seconds), QStringLiteral("live window")); }
void AudioNotifier::seekLiveCast(int back) { detach(sonosDvrSeek(back), QStringLiteral("speaker live window")); }

void AudioNotifier::playStation(const RadioStation &station, const QVariantList &context)
{
    std::optional<QList<RadioStation>> list;
    if (!context.isEmpty()) {
        list.emplace();
        for (const QVariant &entry : context)
            if (entry.canConvert<RadioStation>())
                list->append(entry.value<RadioStation>());
    }
    detach(play(station, std::move(list)), QStringLiteral("play"));
}

void AudioNotifier::stopPlayback() { detach(stop(), QStringLiteral("stop")); }
void AudioNotifier::playFromNowPlayingRecord(const QJsonObject &record)
{
    detach(playFromNowPlaying(record), QStringLiteral("continue playback"));
}
void AudioNotifier::seekTo(double seconds) { detach(seek(Seconds(seconds)), QStringLiteral("seek")); }
void AudioNotifier::next() { detach(skipToNext(), QStringLiteral("skip")); }
void AudioNotifier::previous() { detach(skipToPrevious(), QStringLiteral("skip")); }

sonos::SonosSpeaker *AudioNotifier::speaker() const
{
    return deps_.sonos ? deps_.sonos->state().activeTarget.speaker : nullptr;
}

QString AudioNotifier::speakerUnreachable() const
{
    return QStringLiteral("Could not reach ") + activeTargetName() + QStringLiteral(" - it may still be playing.");
}

QString AudioNotifier::activeTargetName() const
{
    return deps_.sonos ? deps_.sonos->state().activeTarget.name : OutputTarget::local().name;
}

bool AudioNotifier::isHlsUrl(const QString &url) const { return url.toLower().contains(u".m3u8"); }

QString AudioNotifier::playbackErrorMessage(const std::exception_ptr &error, const QString &stationName)
{
    const QString label = stationName.isEmpty() ? QStringLiteral("this stream") : quoted(stationName);
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return label + QStringLiteral(" took too long to respond — it may be offline.");
    } catch (const NetworkException &) {
        return QStringLiteral("Couldn't reach ") + label +
               QStringLiteral(" — the address may be wrong or the station offline.");
    } catch (const SonosCastUnavailableException &) {
        return QStringLiteral("Can't cast ") + label +
               QStringLiteral(" to the speaker right now — try again, or play it on this device.");
    } catch (const NoAudioOutputException &e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("Couldn't play ") + label + QStringLiteral(" — the stream may be offline or unsupported.");
}

// ---- events of the local player

void AudioNotifier::listenDirectPlayer()
{
    AudioEngine *engine = player_.get();
    connect(engine, &AudioEngine::stateChanged, this, &AudioNotifier::onPlayerState);
    connect(engine, &AudioEngine::positionChanged, this, [this](double seconds) {
        if (life_->disposed || isSonos() || !state_.isActive())
            return;
        // A position that moves on is new audio: what the stall watch of a plain stream waits for.
        const bool movedOn = seconds > lastPlayerPosition_;
        lastPlayerPosition_ = seconds;
        if (movedOn)
            streamStall_->heard();
        // Each published state reaches every view. A plain live stream shows no position at all;
        // elsewhere the views draw whole seconds and the playhead interpolates between them, so only a
        // new second or a jump back is news.
        if (state_.station && !state_.liveSeekable)
            return;
        // Paused, the reading is where it stopped (it may come just after the pause): shown exactly.
        const bool exact = state_.status == PlayStatus::paused;
        if (state_.position && (exact ? seconds == state_.position->count()
                                      : qint64(seconds) == qint64(state_.position->count()) &&
                                            seconds >= state_.position->count()))
            return;
        update({.position = Seconds(seconds)});
    });
    connect(engine, &AudioEngine::durationChanged, this, [this] {
        const auto duration = player_ ? player_->duration() : std::nullopt;
        if (!life_->disposed && duration && state_.isActive())
            update({.duration = Seconds(*duration)});
    });
}

void AudioNotifier::onPlayerState(AudioEngine::State engineState)
{
    if (life_->disposed || isSonos())
        return;
    using S = AudioEngine::State;
    const bool playing = engineState == S::Playing || engineState == S::Buffering;
    const bool completedOrIdle = engineState == S::Ended || engineState == S::Idle || engineState == S::Error;
    // A start waiting for its open owns that outcome: the player's end during it is the start's failure,
    // not a live stream that went away.
    if (completedOrIdle && openWaits_ > 0)
        return;
    if (engineState == S::Error && player_ && player_->audioOutputFailed()) {
        stopForNoAudioOutput();
        return;
    }
    if ((state_.recording || state_.episode) && completedOrIdle) {
        if (state_.episode) {
            if (engineState == S::Ended)
                positions_->saveLater(true);
            positions_->stop();
            if (engineState == S::Ended && sleep_->maybeSleepAfterEpisode())
                return;
        }
        if (state_.status != PlayStatus::paused)
            update({.status = PlayStatus::paused});
        return;
    }
    if (engineState == S::Loading || engineState == S::Buffering) {
        if (state_.status != PlayStatus::loading)
            update({.status = PlayStatus::loading});
        return;
    }
    if (playing) {
        if (state_.status != PlayStatus::playing)
            update({.status = PlayStatus::playing});
        reporter_->startHeartbeat();
        recovery_->playing();
        return;
    }
    if (engineState == S::Paused) {
        // Positions are published by the second while playing; a paused view shows the exact one.
        std::optional<Seconds> exact;
        if (const auto at = player_ ? player_->position() : std::nullopt; at && !(state_.station && !state_.liveSeekable))
            exact = Seconds(*at);
        if (state_.status != PlayStatus::paused || (exact && exact != state_.position))
            update({.status = PlayStatus::paused, .position = exact});
        return;
    }
    if (state_.status == PlayStatus::paused || state_.status == PlayStatus::stopped) {
        if (state_.status != PlayStatus::stopped)
            update({.status = PlayStatus::stopped});
        return;
    }
    recoverLiveRadio();
}

void AudioNotifier::stopForNoAudioOutput()
{
    qCWarning(lcPlayback).noquote() << "No audio output:" << player_->lastError();
    // Not the station's fault: no back-off, no replay, and the notice says what is wrong at once.
    recovery_->cancel();
    streamStall_->stop();
    stopIcyReader();
    positions_->stop();
    update({.status = state_.station ? PlayStatus::stopped : PlayStatus::paused, .errorNotice = player_->lastError()});
}

void AudioNotifier::listenIcyMetadata()
{
    connect(player_.get(), &AudioEngine::icyTitleChanged, this, [this](const QByteArray &raw) {
        // One source of titles at a time: while the relay's now-playing document serves them, what the
        // player reads from the relayed stream is not shown.
        if (life_->disposed || raw.isEmpty() || hls_->servesTitles())
            return;
        const QString title = decodeIcyText(raw);
        if (title.isEmpty())
            return;
        // The previous station's title, reported again for the new stream, is not this station's.
        if (staleIcyTitle_ && title == *staleIcyTitle_)
            return;
        staleIcyTitle_.reset();
        const auto cleaned = cleanIcyTitle(title);
        if (cleaned && cleaned != state_.streamTitle)
            update({.streamTitle = cleaned});
    });
}

void AudioNotifier::startIcyReader(const QString &url)
{
    stopIcyReader();
    if (hls_->servesTitles() || !isSonos())
        return; // the relay's poll or the local player's metadata serve
    icyReader_ = std::make_unique<IcyMetadataReader>(deps_.clock);
    connect(icyReader_.get(), &IcyMetadataReader::titleChanged, this, [this](const QString &title) {
        if (!life_->disposed && !title.isEmpty() && title != state_.streamTitle)
            update({.streamTitle = title});
    });
    icyReader_->titleStream(QUrl(url));
}

void AudioNotifier::stopIcyReader()
{
    if (!icyReader_)
        return;
    icyReader_->disconnect(this);
    icyReader_->close();
    icyReader_.reset();
}

QCoro::Task<void> AudioNotifier::openOnPlayer(QString url, std::optional<std::chrono::milliseconds> limit)
{
    struct Outcome
    {
        Wakeup wake;
        std::exception_ptr error;
        void finish(std::exception_ptr e = {})
        {
            if (wake.fired())
                return;
            error = std::move(e);
            wake.fire();
        }
    };
    const PlaybackTicket ticket = this->ticket();
    auto outcome = std::make_shared<Outcome>();
    AudioEngine *engine = player_.get();
    QList<QMetaObject::Connection> connections;
    connections << connect(engine, &AudioEngine::fileLoaded, this, [outcome] { outcome->finish(); });
    connections << connect(engine, &AudioEngine::endOfFile, this,
                           [outcome, engine](AudioEngine::EndReason reason, const QString &message) {
                               if (engine->audioOutputFailed()) {
                                   outcome->finish(std::make_exception_ptr(NoAudioOutputException(message)));
                                   return;
                               }
                               outcome->finish(std::make_exception_ptr(WavorlyException(
                                   reason == AudioEngine::EndReason::Error && !message.isEmpty()
                                       ? message
                                       : QStringLiteral("the stream ended while opening"))));
                           });
    connections << connect(engine, &AudioEngine::errorOccurred, this, [outcome](const QString &message) {
        outcome->finish(std::make_exception_ptr(WavorlyException(message)));
    });
    // No context object: this must run even while the holder itself is being torn down.
    connections << connect(engine, &QObject::destroyed, [outcome] {
        outcome->finish(std::make_exception_ptr(WavorlyException(QStringLiteral("player released"))));
    });
    std::unique_ptr<Timer> timer;
    if (limit) {
        timer = deps_.clock->createTimer([outcome, seconds = limit->count() / 1000] {
            // libmpv reports a time-out, a refusal and a failed look-up alike; only our own limit says which.
            outcome->finish(std::make_exception_ptr(
                TimeoutException(QStringLiteral("the stream did not open within %1 s").arg(seconds))));
        });
        timer->start(*limit, false);
    }
    ++openWaits_;
    // Unpaused before the item arrives, so that a player paused earlier does not report the new stream
    // as paused for a moment.
    engine->play();
    engine->open(QUrl(url)); // a refusal arrives through errorOccurred
    co_await outcome->wake;
    if (!ticket.alive())
        co_return;
    --openWaits_;
    for (const auto &c : connections)
        disconnect(c);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

QCoro::Task<void> AudioNotifier::reopenLive(QString url)
{
    if (!state_.station || !player_)
        co_return;
    const PlaybackTicket ticket = this->ticket();
    const quint64 pausesBefore = localPauses_;
    auto pending = openOnPlayer(url, std::nullopt);
    co_await std::move(pending);
    if (ticket.alive() && player_) {
        if (localPauses_ == pausesBefore)
            player_->play();
        onPlayerState(player_->state());
    }
}

void AudioNotifier::setLocalEngineVolume(double level)
{
    if (player_)
        player_->setVolume(level);
}

// ---- stops

QCoro::Task<void> AudioNotifier::stop()
{
    if (life_->disposed)
        co_return;
    const PlaybackTicket t = nextTicket();
    sleep_->cancelMachinery(true);
    stopIcyReader();
    positionPoll_->stop();
    reporter_->stopHeartbeat();
    streamStall_->stop();
    if (state_.episode) {
        // This episode's saves end here, before the wait: a start that comes meanwhile runs its own.
        positions_->stop();
        auto save = positions_->save(false);
        co_await std::move(save);
        if (!t.alive())
            co_return;
    }

    auto report = reporter_->report(false);
    co_await std::move(report);
    // A start that arrived while we waited owns the player, the relay and the state now.
    if (!t.current())
        co_return;

    bool speakerFailed = false;
    if (isSonos()) {
        auto pendingStop = link_->transport([](sonos::SonosSpeaker &s) { return s.stop(); });
        speakerFailed = !co_await std::move(pendingStop);
        if (!t.current())
            co_return;
    } else if (player_) {
        player_->stop();
    }
    streamRelay_->close();
    auto forget = cast_->forget();
    co_await std::move(forget);
    if (!t.current())
        co_return;
    endLiveSession();
    recovery_->cancel();

    PlayerState next = stoppedState();
    if (speakerFailed)
        next.errorNotice = speakerUnreachable();
    setState(std::move(next));
}

QCoro::Task<void> AudioNotifier::stopForTakeover(QString deviceName)
{
    // A start still in flight would otherwise start the audio again right after the notice.
    const PlaybackTicket t = nextTicket();
    stopLiveMachinery();
    if (isSonos()) {
        auto pendingStop = link_->transport([](sonos::SonosSpeaker &s) { return s.stop(); });
        co_await std::move(pendingStop);
        if (!t.current())
            co_return;
        auto forget = cast_->forget();
        co_await std::move(forget);
    } else if (player_) {
        player_->stop();
    }
    if (!t.current())
        co_return;
    PlayerState next = stoppedState();
    next.takeoverNotice = QStringLiteral("Playback moved to ") + deviceName;
    setState(std::move(next));
}

// ---- transport, level and speed

QCoro::Task<void> AudioNotifier::pause()
{
    if (life_->disposed)
        co_return;
    const PlaybackTicket t = ticket();
    if (isSonos() && isLiveRadio()) {
        if (!state_.sonosDvrActive || !hls_->key()) {
            auto pending = stop();
            co_await std::move(pending);
            co_return;
        }
        auto pending = sonosPauseLive();
        co_await std::move(pending);
        if (!t.current() || state_.status != PlayStatus::paused)
            co_return;
    } else if (isSonos()) {
        auto pending = link_->pauseVerified();
        const bool paused = co_await std::move(pending);
        if (!t.current())
            co_return;
        // A pause the speaker did not confirm is not reported as one.
        if (!paused) {
            update({.errorNotice = speakerUnreachable()});
            co_return;
        }
        update({.status = PlayStatus::paused});
    } else {
        if (player_)
            player_->pause();
        ++localPauses_;
        localPausedAt_ = isLiveRadio() ? std::optional<QDateTime>(deps_.clock->now()) : std::nullopt;
    }
    if (state_.episode)
        positions_->saveLater(false);
    reporter_->reportLater(false);
    reporter_->stopHeartbeat();
}

QCoro::Task<void> AudioNotifier::resume()
{
    if (life_->disposed)
        co_return;
    const PlaybackTicket t = ticket();
    if (isSonos()) {
        if (isLiveRadio() && cast_->isPausedLive()) {
            auto pending = sonosResumeLive();
            co_await std::move(pending);
            co_return;
        }
        if (isLiveRadio() && cast_->castPath()) {
            auto pendingTest = link_->hijacked(*cast_->castPath());
            const bool hijacked = co_await std::move(pendingTest);
            if (!t.current())
                co_return;
            if (hijacked && state_.station) {
                auto pending = play(*state_.station, skipLists_.stations());
                co_await std::move(pending);
                co_return;
            }
        }
        auto pendingPlay = link_->transport([](sonos::SonosSpeaker &s) { return s.play(); });
        const bool played = co_await std::move(pendingPlay);
        if (!t.current())
            co_return;
        // The speaker did not take it: still paused, and the listener is told.
        if (!played) {
            update({.errorNotice = speakerUnreachable()});
            co_return;
        }
        update({.status = PlayStatus::playing});
        if ((state_.recording || state_.episode) && !positionPoll_->isRunning())
            positionPoll_->start();
        reporter_->reportLater(true);
        reporter_->startHeartbeat();
        co_return;
    }
    const auto pausedAt = std::exchange(localPausedAt_, std::nullopt);
    if (isLiveRadio() && pausedAt &&
        pausedAt->msecsTo(deps_.clock->now()) >= qint64(kRetuneAfterPause.count()) * 1000) {
        // Half a minute behind is no longer live: tune in again.
        auto pending = play(*state_.station, skipLists_.stations());
        co_await std::move(pending);
        co_return;
    }
    if (player_)
        player_->play();
    reporter_->reportLater(true);
    reporter_->startHeartbeat();
}

QCoro::Task<void> AudioNotifier::setVolume(double volume)
{
    const double v = std::clamp(volume, 0.0, 1.0);
    if (life_->disposed)
        co_return;
    if (auto *selected = speaker()) {
        const PlaybackTicket t = ticket();
        // The chosen speaker itself, not its group's coordinator; a failure reaches the caller.
        auto pending = selected->setVolume(int(std::lround(v * 100)));
        co_await std::move(pending);
        if (t.alive())
            update({.volume = v});
        co_return;
    }
    level_->setLevel(v);
    setLocalEngineVolume(v);
    update({.volume = v});
}

QCoro::Task<void> AudioNotifier::toggleMute()
{
    if (state_.volume > 0) {
        level_->rememberBeforeMute(state_.volume);
        auto pending = setVolume(0);
        co_await std::move(pending);
        co_return;
    }
    const double restored = level_->beforeMute().value_or(0.5);
    const PlaybackTicket t = ticket();
    auto pending = setVolume(restored);
    co_await std::move(pending);
    if (t.alive())
        level_->forgetBeforeMute();
}

QCoro::Task<void> AudioNotifier::setSpeed(double speed)
{
    level_->setSpeed(speed);
    const double s = level_->speed();
    if (!isSonos() && player_)
        player_->setSpeed(s);
    update({.speed = s});
    co_return;
}

QCoro::Task<void> AudioNotifier::seek(Seconds position)
{
    if (life_->disposed || !(state_.recording || state_.episode || state_.liveDvrAvailable()))
        co_return;
    if (!isSonos()) {
        if (player_)
            player_->seek(std::max(0.0, position.count()));
        co_return;
    }
    if (!state_.recording && !state_.episode)
        co_return; // a live cast moves with its window
    const QString target = formatHms(Seconds(std::max(0.0, position.count())));
    auto pending = link_->transport([target](sonos::SonosSpeaker &s) { return s.seek(target); });
    co_await std::move(pending);
}

QCoro::Task<void> AudioNotifier::dvrNudge(int seconds)
{
    if (state_.sonosDvrActive) {
        auto pending = sonosDvrSeek(state_.sonosDvrBackSec - seconds);
        co_await std::move(pending);
        co_return;
    }
    if (!state_.liveDvrAvailable())
        co_return;
    const double pos = state_.position ? state_.position->count() : 0.0;
    const double end = state_.duration ? state_.duration->count() : pos;
    auto pending = seek(Seconds(std::clamp(pos + seconds, 0.0, end)));
    co_await std::move(pending);
}

QString AudioNotifier::speedLabel(double speed)
{
    // Shortest form that reads back as the same value; whole numbers without decimals.
    return QString::number(speed, 'g', 15);
}

// ---- sleep timer

void AudioNotifier::setSleepTimer(qint64 milliseconds) { sleep_->set(milliseconds); }
void AudioNotifier::extendSleepTimer() { sleep_->extend(); }
void AudioNotifier::cancelSleepTimer() { sleep_->cancel(); }
void AudioNotifier::setSleepAtEndOfEpisode() { sleep_->atEndOfEpisode(); }
qint64 AudioNotifier::sleepRemainingMs() const { return sleep_->remainingMs(); }
QString AudioNotifier::formatSleepRemaining(qint64 milliseconds) { return SleepTimer::formatRemaining(milliseconds); }
QString AudioNotifier::sleepSheetTitle() const { return SleepTimer::sheetTitle(state_, sleep_->remainingMs()); }
QString AudioNotifier::sleepChoiceLabel(int minutes) { return SleepTimer::choiceLabel(minutes); }
QString AudioNotifier::sleepExtendLabel() { return SleepTimer::extendLabel(); }
QString AudioNotifier::sleepEndOfEpisodeLabel() { return SleepTimer::endOfEpisodeLabel(); }
QString AudioNotifier::sleepCancelLabel() { return SleepTimer::cancelLabel(); }

} // namespace wavorly
