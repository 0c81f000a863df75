#include "providers/playback/AudioNotifier.h"

#include "audio/IcyTitles.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/CrashReporter.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "core/Redact.h"
#include "providers/playback/SonosNotifier.h"
#include "services/IcyMetadataReader.h"
#include "services/PodcastApi.h"
#include "services/ProxyApi.h"
#include "services/RadioApi.h"
#include "services/RecordingsApi.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/ZoneGroup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

Q_LOGGING_CATEGORY(lcPlayback, "wavorly.playback")

namespace wavorly {

using namespace std::chrono_literals;

SonosUnreachableException::SonosUnreachableException(const QString &failure)
    : WavorlyException(QStringLiteral("SonosUnreachableException(%1)").arg(failure))
{
}

SonosCastUnavailableException::SonosCastUnavailableException()
    : WavorlyException(QStringLiteral("SonosCastUnavailableException"))
{
}

namespace {

// Where `item` stands in the list a start came from, by its id; -1 when it is not there or there is none.
template <typename T, typename Id>
int indexIn(const std::optional<QList<T>> &context, Id T::*id, const T &item)
{
    if (!context)
        return -1;
    for (qsizetype i = 0; i < context->size(); ++i)
        if (context->at(i).*id == item.*id)
            return int(i);
    return -1;
}

bool isHttpUrl(const QString &text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

QString quoted(const QString &name) { return u'"' + name + u'"'; }

} // namespace

struct AudioNotifier::Timers
{
    std::unique_ptr<Timer> hlsKeepalive;
    std::unique_ptr<Timer> hlsNowPlaying;
    std::unique_ptr<Timer> hlsStall;
    std::unique_ptr<Timer> relayKeepalive;
    std::unique_ptr<Timer> relayReconnect;
    std::unique_ptr<Timer> liveRecover;
    std::unique_ptr<Timer> liveRecoverReset;
    std::unique_ptr<Timer> takeover;
    std::unique_ptr<Timer> levelSave;
    std::unique_ptr<Timer> sleep;
    std::unique_ptr<Timer> sleepFade;
    std::unique_ptr<Timer> episodeSave;
    std::unique_ptr<Timer> sonosWindow;
    std::unique_ptr<Timer> sonosPaused;
    std::unique_ptr<Timer> sonosPoll;

    void stopAll()
    {
        for (auto *t : {&hlsKeepalive, &hlsNowPlaying, &hlsStall, &relayKeepalive, &relayReconnect, &liveRecover,
                        &liveRecoverReset, &takeover, &levelSave, &sleep, &sleepFade, &episodeSave, &sonosWindow,
                        &sonosPaused, &sonosPoll})
            (*t)->stop();
    }
};

AudioNotifier::AudioNotifier(AudioNotifierDependencies deps, QObject *handler, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), handler_(handler), timers_(std::make_unique<Timers>())
{
    if (!deps_.clock)
        deps_.clock = Clock::system();
    Clock &clock = *deps_.clock;
    timers_->hlsKeepalive = clock.createTimer([this] { detach(hlsKeepaliveTick(), QStringLiteral("relay keepalive")); });
    timers_->hlsNowPlaying = clock.createTimer([this] { detach(pollHlsNowPlaying(), QStringLiteral("now-playing poll")); });
    timers_->hlsStall = clock.createTimer([this] { detach(hlsStallTick(), QStringLiteral("stall watch")); });
    timers_->relayKeepalive = clock.createTimer([this] {
        const auto sid = relaySid_;
        const auto token = currentToken();
        if (!sid || !token || !deps_.proxyApi)
            return;
        auto api = deps_.proxyApi();
        detach([](std::shared_ptr<ProxyApi> api, QString token, QString sid) -> QCoro::Task<void> {
            try {
                auto pending = api->relayKeepalive(token, sid);
                co_await std::move(pending);
            } catch (...) {
            }
        }(api, *token, *sid), QStringLiteral("stream relay keepalive"));
    });
    timers_->relayReconnect = clock.createTimer([this] { detach(onRelayReconnectDue(), QStringLiteral("stream relay reconnect")); });
    timers_->liveRecover = clock.createTimer();
    timers_->liveRecoverReset = clock.createTimer([this] { liveRecoverAttempts_ = 0; });
    timers_->takeover = clock.createTimer([this] { detach(heartbeat(), QStringLiteral("takeover heartbeat")); });
    timers_->levelSave = clock.createTimer([this] {
        if (deps_.preferences)
            deps_.preferences->setReal(QStringLiteral("localVolume"), localLevel_);
    });
    timers_->sleep = clock.createTimer();
    timers_->sleepFade = clock.createTimer();
    timers_->episodeSave = clock.createTimer([this] { detach(saveEpisodePosition(false), QStringLiteral("position save")); });
    timers_->sonosWindow = clock.createTimer([this] { detach(sonosWindowTick(), QStringLiteral("speaker live window")); });
    timers_->sonosPaused = clock.createTimer([this] {
        if (disposed_ || !sonosPausedAt_ || !pausedDvrBackSec_) {
            stopSonosPausedTicker();
            return;
        }
        const qint64 since = sonosPausedAt_->secsTo(deps_.clock->now());
        const int back = int(std::clamp<qint64>(*pausedDvrBackSec_ + since, kSonosLiveBack,
                                                std::max(state_.sonosDvrWindowSec, kSonosLiveBack)));
        if (back != state_.sonosDvrBackSec)
            update({.sonosDvrBackSec = back});
    });
    timers_->sonosPoll = clock.createTimer([this] { detach(sonosPollTick(), QStringLiteral("speaker position")); });

    player_ = std::make_unique<AudioEngine>(deps_.engine);
    if (!player_->isValid())
        qCWarning(lcPlayback).noquote() << "audio engine unavailable:" << player_->initError();
    listenDirectPlayer();
    listenIcyMetadata();
    if (deps_.sonos) {
        lastTarget_ = deps_.sonos->state().activeTarget;
        connect(deps_.sonos, &SonosNotifier::stateChanged, this, &AudioNotifier::onSonosStateChanged);
    }
    // The store is read synchronously here, so both are in place before anyone reads the state.
    loadSavedSpeed();
    initLocalLevel();
}

AudioNotifier::~AudioNotifier() { dispose(); }

void AudioNotifier::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    *alive_ = false;
    stopIcyReader();
    stopSonosPolling();
    stopSonosPausedTicker();
    cancelRelayReconnect();
    stopHlsKeepalive();
    timers_->stopAll();
    // Waits on the clock end now; their coroutines find the holder gone.
    const auto naps = std::exchange(naps_, {});
    for (const auto &weak : naps)
        if (const auto wake = weak.lock())
            wake->fire();
    // Releasing the player wakes every open still waiting on it; those starts then end quietly.
    player_.reset();
}

void AudioNotifier::setState(PlayerState next)
{
    if (disposed_)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

void AudioNotifier::update(const PlayerState::Changes &changes) { setState(state_.copyWith(changes)); }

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

bool AudioNotifier::isSonos() const { return speaker() != nullptr; }

sonos::SonosSpeaker *AudioNotifier::speaker() const
{
    return deps_.sonos ? deps_.sonos->state().activeTarget.speaker : nullptr;
}

QString AudioNotifier::sonosUnreachable() const
{
    return QStringLiteral("Could not reach ") + activeTargetName() + QStringLiteral(" - it may still be playing.");
}

QString AudioNotifier::activeTargetName() const
{
    return deps_.sonos ? deps_.sonos->state().activeTarget.name : OutputTarget::local().name;
}

std::optional<QString> AudioNotifier::currentToken() const
{
    return deps_.account.accessToken ? deps_.account.accessToken() : std::nullopt;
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
        if (!disposed_ && !isSonos() && state_.isActive())
            update({.position = Seconds(seconds)});
    });
    connect(engine, &AudioEngine::durationChanged, this, [this] {
        const auto duration = player_ ? player_->duration() : std::nullopt;
        if (!disposed_ && duration && state_.isActive())
            update({.duration = Seconds(*duration)});
    });
}

void AudioNotifier::onPlayerState(AudioEngine::State engineState)
{
    if (disposed_ || isSonos())
        return;
    using S = AudioEngine::State;
    const bool playing = engineState == S::Playing || engineState == S::Buffering;
    const bool completedOrIdle = engineState == S::Ended || engineState == S::Idle || engineState == S::Error;
    // A start waiting for its open owns that outcome: the player's end during it is the start's failure,
    // not a live stream that went away.
    if (completedOrIdle && openWaits_ > 0)
        return;
    if ((state_.recording || state_.episode) && completedOrIdle) {
        if (state_.episode) {
            if (engineState == S::Ended)
                detach(saveEpisodePosition(true), QStringLiteral("position save"));
            stopEpisodeSave();
            if (engineState == S::Ended && maybeSleepAfterEpisode())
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
        startTakeoverTimer();
        armLiveRecoverReset();
        return;
    }
    if (engineState == S::Paused) {
        if (state_.status != PlayStatus::paused)
            update({.status = PlayStatus::paused});
        return;
    }
    if (state_.status == PlayStatus::paused || state_.status == PlayStatus::stopped) {
        if (state_.status != PlayStatus::stopped)
            update({.status = PlayStatus::stopped});
        return;
    }
    recoverLiveRadio();
}

void AudioNotifier::listenIcyMetadata()
{
    connect(player_.get(), &AudioEngine::icyTitleChanged, this, [this](const QByteArray &raw) {
        if (disposed_ || raw.isEmpty())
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

// ---- stop

QCoro::Task<void> AudioNotifier::stop()
{
    if (disposed_)
        co_return;
    auto alive = alive_;
    const int g = ++generation_;
    cancelSleepMachinery(true);
    stopIcyReader();
    stopSonosPolling();
    stopTakeoverTimer();
    if (state_.episode) {
        auto save = saveEpisodePosition(false);
        co_await std::move(save);
        if (!*alive)
            co_return;
        stopEpisodeSave();
    }

    auto report = reportNowPlaying(false);
    co_await std::move(report);
    // A start that arrived while we waited owns the player, the relay and the state now.
    if (!*alive || g != generation_)
        co_return;

    bool speakerFailed = false;
    if (isSonos()) {
        auto pendingStop = sonosTransport([](sonos::SonosSpeaker &s) { return s.stop(); });
        speakerFailed = !co_await std::move(pendingStop);
        if (!*alive || g != generation_)
            co_return;
    } else if (player_) {
        player_->stop();
    }
    cancelRelayReconnect();
    relayStationUrl_.reset();
    castPath_.reset();
    auto forget = forgetCast();
    co_await std::move(forget);
    if (!*alive || g != generation_)
        co_return;
    stopHlsKeepalive();
    cancelLiveRecovery();

    PlayerState next;
    next.status = PlayStatus::stopped;
    next.volume = state_.volume;
    next.speed = 1.0;
    if (speakerFailed)
        next.errorNotice = sonosUnreachable();
    setState(std::move(next));
}

// ---- live start

bool AudioNotifier::liveTransportIsHls() const
{
    const auto token = currentToken();
    if (!token)
        return false;
    const auto expiry = deps_.account.tokenExpiry ? deps_.account.tokenExpiry() : std::nullopt;
    return !expiry || *expiry > deps_.clock->now();
}

QCoro::Task<std::optional<QString>> AudioNotifier::ensureFreshStreamToken()
{
    const auto token = currentToken();
    const auto expiry = deps_.account.tokenExpiry ? deps_.account.tokenExpiry() : std::nullopt;
    if (token && expiry && *expiry >= deps_.clock->now().addSecs(kTokenMargin.count()))
        co_return std::optional<QString>(token);
    auto alive = alive_;
    std::optional<QString> refreshed;
    if (deps_.account.refreshAccessToken) {
        auto pending = deps_.account.refreshAccessToken();
        refreshed = co_await std::move(pending);
    }
    if (!*alive)
        co_return std::nullopt;
    if (refreshed)
        co_return refreshed;
    co_return currentToken();
}

QCoro::Task<void> AudioNotifier::play(RadioStation station, std::optional<QList<RadioStation>> context)
{
    auto pending = playStation(std::move(station), std::move(context), false);
    co_await std::move(pending);
}

QCoro::Task<void> AudioNotifier::playStation(RadioStation station, std::optional<QList<RadioStation>> context,
                                             bool recovery)
{
    if (disposed_)
        co_return;
    auto alive = alive_;
    const int g = ++generation_;
    const bool sameStation = state_.station && state_.station->stationUuid == station.stationUuid;
    setStationContext(context, station);
    stopIcyReader();
    // A station has no position to follow; the speaker's would only be copied into the wrong item.
    stopSonosPolling();
    {
        PlayerState next;
        next.station = station;
        next.status = PlayStatus::loading;
        next.volume = isSonos() ? state_.volume : localLevel_;
        next.speed = 1.0;
        setState(std::move(next));
    }

    std::exception_ptr error;
    try {
        cancelRelayReconnect();
        relayStationUrl_.reset();
        stopHlsKeepalive();
        timers_->liveRecover->stop();

        const QString stationUrl = station.playUrl();
        QString url = stationUrl;
        std::optional<QString> token;
        bool fallback = false;
        if (liveTransportIsHls()) {
            auto pendingToken = ensureFreshStreamToken();
            token = co_await std::move(pendingToken);
            if (!*alive || superseded(g))
                co_return;
            if (!token) {
                fallback = true;
            } else {
                std::optional<HlsStart> started;
                QString failure;
                try {
                    auto api = deps_.proxyApi();
                    auto pendingStart = api->hlsStart(token, stationUrl);
                    started = co_await std::move(pendingStart);
                } catch (...) {
                    failure = errorText(std::current_exception());
                }
                if (!*alive || superseded(g))
                    co_return;
                if (started) {
                    url = started->playlistUrl;
                    hlsStationKey_ = started->stationKey;
                    hlsPlaylistUrl_ = url;
                    startHlsKeepalive();
                    startHlsStallWatch();
                    if (started->nowPlayingUrl)
                        startHlsNowPlayingPoll(*started->nowPlayingUrl);
                } else {
                    qCInfo(lcPlayback).noquote() << "HLS start failed for" << station.name
                                                 << ", falling back:" << redactSecrets(failure);
                    fallback = true;
                }
            }
        }
        if (fallback)
            url = hlsFallbackUrl(station, token);

        // Whatever a server or a station record says, only web streams reach the player.
        if (!isHttpUrl(url))
            throw WavorlyException(QStringLiteral("not an http or https stream"));
        update({.liveSeekable = isHlsUrl(url) && !isSonos()});

        if (isSonos()) {
            bool proceed = false;
            std::exception_ptr speakerError;
            try {
                auto pendingSpeaker = playOnSpeaker(station, url, g);
                proceed = co_await std::move(pendingSpeaker);
            } catch (const SonosCastUnavailableException &) {
                throw;
            } catch (...) {
                speakerError = std::current_exception();
            }
            if (!*alive || superseded(g))
                co_return;
            if (speakerError)
                throw SonosUnreachableException(errorText(speakerError));
            if (!proceed)
                co_return;
        } else {
            player_->setVolume(localLevel_);
            player_->setSpeed(1.0);
            // The title still held belongs to the previous station; a replay of the same station may
            // rightly report it again.
            const QByteArray current = player_->icyTitle();
            staleIcyTitle_.reset();
            if (!current.isEmpty() && !sameStation)
                staleIcyTitle_ = decodeIcyText(current);
            auto pendingOpen = openOnPlayer(url, kOpenLimit);
            co_await std::move(pendingOpen);
            if (!*alive || superseded(g))
                co_return;
            player_->play();
            // The player's reports during the open were left to us; take up what it says now.
            onPlayerState(player_->state());
        }
        if (!*alive || superseded(g))
            co_return;
        startIcyReader(stationUrl);
        registerClick(station.stationUuid);
        detach(reportNowPlaying(true), QStringLiteral("now-playing report"));
        startTakeoverTimer();
        prefetchSkipNeighbours();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error || !*alive || superseded(g))
        co_return;

    stopIcyReader();
    cancelRelayReconnect();
    bool speakerFailed = false;
    try {
        std::rethrow_exception(error);
    } catch (const SonosUnreachableException &) {
        speakerFailed = true;
    } catch (...) {
    }
    if (speakerFailed && isSonos()) {
        const QString speaker = activeTargetName();
        qCWarning(lcPlayback).noquote() << "Sonos unreachable while starting" << station.name << ":"
                                        << redactSecrets(errorText(error));
        deps_.sonos->selectTarget(OutputTarget::local());
        stopSonosPolling();
        auto replay = play(station, context);
        co_await std::move(replay);
        if (*alive && state_.status != PlayStatus::stopped)
            update({.errorNotice = QStringLiteral("Couldn't reach %1 from this network — playing on this device instead.")
                                       .arg(speaker)});
        co_return;
    }
    qCWarning(lcPlayback).noquote() << "Playback failed for" << station.name << ":" << redactSecrets(errorText(error));
    if (recovery && liveRecoverAttempts_ > 0) {
        // A replay that cannot open yet (the source is still away) is one more failed attempt: the
        // back-off goes on, and gives up with its own notice.
        recoverLiveRadio();
        co_return;
    }
    reportUnexpected(error);
    update({.status = PlayStatus::stopped, .errorNotice = playbackErrorMessage(error, station.name)});
}

QString AudioNotifier::hlsFallbackUrl(const RadioStation &station, const std::optional<QString> &token)
{
    const QString stationUrl = station.playUrl();
    const QUrl parsed(stationUrl);
    const bool https = parsed.isValid() && parsed.scheme().toLower() == u"https";
    if (isSonos()) {
        if (!https)
            throw SonosCastUnavailableException();
        return stationUrl;
    }
    if (https || !token)
        return stationUrl;
    relayStationUrl_ = stationUrl;
    relaySid_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    armRelayReconnect();
    startRelayKeepalive();
    return deps_.proxyApi()->relayUrl(*token, stationUrl, relaySid_);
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
    auto alive = alive_;
    auto outcome = std::make_shared<Outcome>();
    AudioEngine *engine = player_.get();
    QList<QMetaObject::Connection> connections;
    connections << connect(engine, &AudioEngine::fileLoaded, this, [outcome] { outcome->finish(); });
    connections << connect(engine, &AudioEngine::endOfFile, this,
                           [outcome](AudioEngine::EndReason reason, const QString &message) {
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
    if (!*alive)
        co_return;
    --openWaits_;
    for (const auto &c : connections)
        disconnect(c);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}


void AudioNotifier::setStationContext(const std::optional<QList<RadioStation>> &context, const RadioStation &station)
{
    clearSkipContext();
    if (const int i = indexIn(context, &RadioStation::stationUuid, station); i >= 0) {
        stationContext_ = *context;
        stationIndex_ = i;
    }
}

void AudioNotifier::clearSkipContext()
{
    stationContext_.clear();
    stationIndex_ = -1;
    episodeContext_.clear();
    episodeIndex_ = -1;
    episodeContextPodcast_.reset();
    recordingContext_.clear();
    recordingIndex_ = -1;
}

// ---- the HLS relay session

void AudioNotifier::startHlsKeepalive() { timers_->hlsKeepalive->start(kHlsKeepalive, true); }

void AudioNotifier::stopHlsKeepalive()
{
    timers_->hlsKeepalive->stop();
    hlsStationKey_.reset();
    clearSonosPause();
    hlsPlaylistUrl_.reset();
    stopSonosWindowPoll();
    stopHlsStallWatch();
    stopHlsNowPlayingPoll();
}

QCoro::Task<void> AudioNotifier::hlsKeepaliveTick()
{
    const auto key = hlsStationKey_;
    const auto token = currentToken();
    if (!key || !token || !deps_.proxyApi)
        co_return;
    auto alive = alive_;
    try {
        auto api = deps_.proxyApi();
        auto pending = api->hlsKeepalive(token, *key);
        co_await std::move(pending);
    } catch (...) {
    }
    if (*alive)
        prefetchSkipNeighbours();
}

void AudioNotifier::prefetchSkipNeighbours()
{
    const auto token = currentToken();
    const auto n = stationContext_.size();
    if (n <= 1 || stationIndex_ < 0 || !token || !deps_.proxyApi)
        return;
    QStringList urls;
    for (const qsizetype index : {(stationIndex_ + 1) % n, (stationIndex_ - 1 + n) % n}) {
        const QString url = stationContext_.at(index).playUrl();
        if (!url.isEmpty() && !urls.contains(url))
            urls << url;
    }
    if (urls.isEmpty())
        return;
    detach([](std::shared_ptr<ProxyApi> api, QString token, QStringList urls) -> QCoro::Task<void> {
        try {
            auto pending = api->hlsPrefetch(token, urls);
            co_await std::move(pending);
        } catch (...) {
        }
    }(deps_.proxyApi(), *token, urls), QStringLiteral("relay prefetch"));
}

void AudioNotifier::startHlsNowPlayingPoll(const QString &url)
{
    stopHlsNowPlayingPoll();
    hlsNowPlayingUrl_ = url;
    detach(pollHlsNowPlaying(), QStringLiteral("now-playing poll"));
    timers_->hlsNowPlaying->start(kHlsNowPlayingPoll, true);
}

void AudioNotifier::stopHlsNowPlayingPoll()
{
    timers_->hlsNowPlaying->stop();
    hlsNowPlayingUrl_.reset();
}

QCoro::Task<void> AudioNotifier::pollHlsNowPlaying()
{
    const auto u = hlsNowPlayingUrl_;
    if (!u || disposed_ || !deps_.plainClient)
        co_return;
    auto alive = alive_;
    QUrl target(*u);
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
    if (!*alive || response.status != 200 || hlsNowPlayingUrl_ != u)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        co_return;
    const QJsonObject object = document.object();
    if (object.value(u"source").toString() == u"none" && object.value(u"source").isString()) {
        stopHlsNowPlayingPoll();
        co_return;
    }
    const QJsonValue title = object.value(u"title");
    if (!title.isString() || title.toString().isEmpty())
        co_return;
    // The relay passes the station's raw title on: the same junk rules as for our own ICY reads apply.
    const auto cleaned = cleanIcyTitle(title.toString());
    if (cleaned && cleaned != state_.streamTitle)
        update({.streamTitle = cleaned});
}

void AudioNotifier::startHlsStallWatch()
{
    stopHlsStallWatch();
    hlsNewestSegmentAt_ = deps_.clock->now();
    timers_->hlsStall->start(kHlsStallTick, true);
}

void AudioNotifier::stopHlsStallWatch()
{
    timers_->hlsStall->stop();
    hlsNewestSegment_.reset();
    hlsNewestSegmentAt_.reset();
    hlsStallMisses_ = 0;
}

QCoro::Task<void> AudioNotifier::hlsStallTick()
{
    // A player starved by a stalled relay reports buffering (loading): that is when the watch matters most.
    // A replay already waiting needs no second one.
    if (disposed_ || !hlsPlaylistUrl_ || !deps_.plainClient || state_.status == PlayStatus::paused ||
        state_.status == PlayStatus::stopped || timers_->liveRecover->isActive())
        co_return;
    auto alive = alive_;
    const QString playlist = *hlsPlaylistUrl_;
    std::optional<QString> newest;
    try {
        HttpRequest request;
        request.url = QUrl(playlist);
        auto pending = deps_.plainClient->send(std::move(request));
        const HttpResponse response = co_await std::move(pending);
        if (response.status == 200) {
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
    if (!*alive || hlsPlaylistUrl_ != playlist)
        co_return;
    const QString name = state_.station ? state_.station->name : QString();
    if (!newest) {
        if (++hlsStallMisses_ < 2)
            co_return;
        qCInfo(lcPlayback).noquote() << "HLS playlist gone; recovering" << name;
        recoverLiveRadio();
        co_return;
    }
    hlsStallMisses_ = 0;
    const QDateTime now = deps_.clock->now();
    if (newest != hlsNewestSegment_) {
        hlsNewestSegment_ = newest;
        hlsNewestSegmentAt_ = now;
        co_return;
    }
    if (hlsNewestSegmentAt_ && hlsNewestSegmentAt_->msecsTo(now) <= qint64(kHlsStallLimit.count()) * 1000)
        co_return;
    qCInfo(lcPlayback).noquote() << "HLS playlist stalled; recovering" << name;
    recoverLiveRadio();
}

// ---- the stream relay

void AudioNotifier::startRelayKeepalive() { timers_->relayKeepalive->start(kRelayKeepalive, true); }

void AudioNotifier::stopRelayKeepalive()
{
    timers_->relayKeepalive->stop();
    relaySid_.reset();
}

void AudioNotifier::armRelayReconnect(std::chrono::milliseconds delay)
{
    timers_->relayReconnect->start(delay, false);
}

QCoro::Task<void> AudioNotifier::onRelayReconnectDue()
{
    if (state_.status != PlayStatus::playing) {
        armRelayReconnect(kRelayRetry);
        co_return;
    }
    if (!relayStationUrl_)
        co_return;
    auto alive = alive_;
    auto pendingToken = ensureFreshStreamToken();
    const auto token = co_await std::move(pendingToken);
    if (!*alive || !relayStationUrl_)
        co_return;
    if (!token) {
        armRelayReconnect(kRelayRetry);
        co_return;
    }
    const QString url = deps_.proxyApi()->relayUrl(*token, *relayStationUrl_, relaySid_);
    try {
        auto pending = reopenLive(url);
        co_await std::move(pending);
    } catch (...) {
    }
    if (*alive)
        armRelayReconnect();
}

QCoro::Task<void> AudioNotifier::reopenLive(QString url)
{
    if (!state_.station || !player_)
        co_return;
    auto alive = alive_;
    auto pending = openOnPlayer(url, std::nullopt);
    co_await std::move(pending);
    if (*alive && player_) {
        player_->play();
        onPlayerState(player_->state());
    }
}

void AudioNotifier::cancelRelayReconnect()
{
    timers_->relayReconnect->stop();
    stopRelayKeepalive();
}

// ---- recovery of a live stream that ended or stalled

void AudioNotifier::recoverLiveRadio()
{
    if (!isLiveRadio()) {
        update({.status = PlayStatus::stopped});
        return;
    }
    timers_->liveRecoverReset->stop();
    const RadioStation station = *state_.station;
    if (liveRecoverAttempts_ < int(kRecoveryBackoffSeconds.size())) {
        const auto delay = std::chrono::seconds(kRecoveryBackoffSeconds[size_t(liveRecoverAttempts_)]);
        ++liveRecoverAttempts_;
        update({.status = PlayStatus::loading});
        timers_->liveRecover->stop();
        timers_->liveRecover->setCallback([this, station] {
            if (disposed_ || !state_.station || state_.station->stationUuid != station.stationUuid ||
                state_.status == PlayStatus::paused || state_.status == PlayStatus::stopped)
                return;
            std::optional<QList<RadioStation>> context;
            if (!stationContext_.isEmpty())
                context = stationContext_;
            detach(playStation(station, context, true), QStringLiteral("live recovery"));
        });
        timers_->liveRecover->start(delay, false);
        return;
    }
    liveRecoverAttempts_ = 0;
    qCWarning(lcPlayback).noquote() << "live recovery exhausted for" << station.name;
    update({.status = PlayStatus::stopped,
            .errorNotice = QStringLiteral("Playback of ") + quoted(station.name) +
                           QStringLiteral(" stopped — the stream may be down.")});
}

void AudioNotifier::armLiveRecoverReset()
{
    timers_->liveRecoverReset->stop();
    if (liveRecoverAttempts_ != 0)
        timers_->liveRecoverReset->start(kRecoveryReset, false);
}

void AudioNotifier::cancelLiveRecovery()
{
    timers_->liveRecover->stop();
    timers_->liveRecoverReset->stop();
    liveRecoverAttempts_ = 0;
}

// ---- titles for a speaker

void AudioNotifier::startIcyReader(const QString &url)
{
    stopIcyReader();
    if (hlsNowPlayingUrl_ || !isSonos())
        return; // the relay's poll or the local player's metadata serve
    icyReader_ = std::make_unique<IcyMetadataReader>();
    connect(icyReader_.get(), &IcyMetadataReader::titleChanged, this, [this](const QString &title) {
        if (!disposed_ && !title.isEmpty() && title != state_.streamTitle)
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

// ---- the account's now-playing record and the click count

QCoro::Task<void> AudioNotifier::reportNowPlaying(bool playing)
{
    const auto token = currentToken();
    if (!token || !deps_.podcastApi || !deps_.deviceIdentity)
        co_return;
    std::optional<json::Value> item;
    int positionSeconds = 0;
    if (state_.episode && state_.podcast && !state_.recording) {
        item = json::Object()
                   .add(QStringLiteral("type"), QStringLiteral("podcast"))
                   .add(QStringLiteral("episode"), state_.episode->toJson())
                   .add(QStringLiteral("show"), state_.podcast->toJson())
                   .value();
        positionSeconds = state_.position ? int(state_.position->count()) : 0;
    } else if (state_.station && !state_.recording && !state_.episode) {
        item = json::Object()
                   .add(QStringLiteral("type"), QStringLiteral("radio"))
                   .add(QStringLiteral("station"), state_.station->toJson())
                   .value();
    }
    if (!item)
        co_return;
    auto api = deps_.podcastApi();
    AsyncValue<DeviceIdentity> *identity = deps_.deviceIdentity;
    try {
        auto pendingIdentity = identity->get();
        const DeviceIdentity device = co_await std::move(pendingIdentity);
        auto pending = api->putNowPlaying(device.deviceId, playing, item->toQJsonObject(), positionSeconds, token);
        co_await std::move(pending);
    } catch (...) {
    }
}

void AudioNotifier::registerClick(const QString &stationId)
{
    if (!deps_.radioApi)
        return;
    // Counting a play is best effort: a failure is nobody's business, least of all the listener's.
    detach([](std::shared_ptr<RadioApi> api, QString id) -> QCoro::Task<void> {
        try {
            auto pending = api->registerClick(id);
            co_await std::move(pending);
        } catch (...) {
        }
    }(deps_.radioApi(), stationId), QStringLiteral("click count"));
}

// ---- takeover: another of the user's devices plays now

void AudioNotifier::startTakeoverTimer()
{
    if (!timers_->takeover->isActive())
        timers_->takeover->start(kTakeoverHeartbeat, true);
}

void AudioNotifier::stopTakeoverTimer() { timers_->takeover->stop(); }

QCoro::Task<void> AudioNotifier::heartbeat()
{
    const auto token = currentToken();
    if (disposed_ || state_.status != PlayStatus::playing || !token || !deps_.podcastApi || !deps_.deviceIdentity)
        co_return;
    auto alive = alive_;
    auto api = deps_.podcastApi();
    std::optional<QString> other;
    QString otherName;
    bool plays = false;
    bool fresh = false;
    QString self;
    try {
        auto pendingIdentity = deps_.deviceIdentity->get();
        const DeviceIdentity device = co_await std::move(pendingIdentity);
        self = device.deviceId;
        auto pending = api->getNowPlaying(token);
        const QJsonObject json = co_await std::move(pending);
        const NowPlayingRecord record = NowPlayingRecord::fromJson(json);
        other = record.deviceId;
        otherName = record.deviceName.value_or(QString());
        plays = record.isPlaying;
        if (record.updatedAt) {
            const qint64 distance = std::abs(record.updatedAt->toUTC().msecsTo(deps_.clock->now().toUTC()));
            fresh = distance < qint64(kTakeoverFreshness.count()) * 1000;
        }
    } catch (...) {
        co_return; // a failed tick changes nothing; the next one tries again
    }
    if (!*alive)
        co_return;
    if (other && *other != self && plays && fresh) {
        auto pendingStop = stopForTakeover(otherName.isEmpty() ? QStringLiteral("another device") : otherName);
        co_await std::move(pendingStop);
        co_return;
    }
    detach(reportNowPlaying(true), QStringLiteral("now-playing report"));
}

QCoro::Task<void> AudioNotifier::stopForTakeover(QString deviceName)
{
    auto alive = alive_;
    // A start still in flight would otherwise start the audio again right after the notice.
    ++generation_;
    stopIcyReader();
    stopSonosPolling();
    stopEpisodeSave();
    stopTakeoverTimer();
    cancelRelayReconnect();
    relayStationUrl_.reset();
    stopHlsKeepalive();
    if (isSonos()) {
        auto pendingStop = sonosTransport([](sonos::SonosSpeaker &s) { return s.stop(); });
        co_await std::move(pendingStop);
        if (!*alive)
            co_return;
        auto forget = forgetCast();
        co_await std::move(forget);
    } else if (player_) {
        player_->stop();
    }
    if (!*alive)
        co_return;
    PlayerState next;
    next.status = PlayStatus::stopped;
    next.volume = state_.volume;
    next.speed = 1.0;
    next.takeoverNotice = QStringLiteral("Playback moved to ") + deviceName;
    setState(std::move(next));
}

// ---- transport, level and speed on this device

QCoro::Task<void> AudioNotifier::pause()
{
    if (disposed_)
        co_return;
    auto alive = alive_;
    if (isSonos() && isLiveRadio()) {
        if (!state_.sonosDvrActive || !hlsStationKey_) {
            auto pending = stop();
            co_await std::move(pending);
            co_return;
        }
        auto pending = sonosPauseLive();
        co_await std::move(pending);
        if (!*alive || state_.status != PlayStatus::paused)
            co_return;
    } else if (isSonos()) {
        auto pending = sonosPauseVerified();
        const bool paused = co_await std::move(pending);
        if (!*alive)
            co_return;
        // A pause the speaker did not confirm is not reported as one.
        if (!paused) {
            update({.errorNotice = sonosUnreachable()});
            co_return;
        }
        update({.status = PlayStatus::paused});
    } else {
        if (player_)
            player_->pause();
        localPausedAt_ = isLiveRadio() ? std::optional<QDateTime>(deps_.clock->now()) : std::nullopt;
    }
    if (state_.episode)
        detach(saveEpisodePosition(false), QStringLiteral("position save"));
    detach(reportNowPlaying(false), QStringLiteral("now-playing report"));
    stopTakeoverTimer();
}

QCoro::Task<void> AudioNotifier::resume()
{
    if (disposed_)
        co_return;
    auto alive = alive_;
    if (isSonos()) {
        if (isLiveRadio() && sonosPausedAt_) {
            auto pending = sonosResumeLive();
            co_await std::move(pending);
            co_return;
        }
        if (isLiveRadio()) {
            auto pendingTest = sonosTransportHijacked();
            const bool hijacked = co_await std::move(pendingTest);
            if (!*alive)
                co_return;
            if (hijacked && state_.station) {
                auto pending = play(*state_.station, stationSkipList());
                co_await std::move(pending);
                co_return;
            }
        }
        auto pendingPlay = sonosTransport([](sonos::SonosSpeaker &s) { return s.play(); });
        co_await std::move(pendingPlay);
        if (!*alive)
            co_return;
        update({.status = PlayStatus::playing});
        if ((state_.recording || state_.episode) && !timers_->sonosPoll->isActive())
            startSonosPolling();
        detach(reportNowPlaying(true), QStringLiteral("now-playing report"));
        startTakeoverTimer();
        co_return;
    }
    const auto pausedAt = std::exchange(localPausedAt_, std::nullopt);
    if (isLiveRadio() && pausedAt &&
        pausedAt->msecsTo(deps_.clock->now()) >= qint64(kRetuneAfterPause.count()) * 1000) {
        // Half a minute behind is no longer live: tune in again.
        auto pending = play(*state_.station, stationSkipList());
        co_await std::move(pending);
        co_return;
    }
    if (player_)
        player_->play();
    detach(reportNowPlaying(true), QStringLiteral("now-playing report"));
    startTakeoverTimer();
}

QCoro::Task<void> AudioNotifier::setVolume(double volume)
{
    const double v = std::clamp(volume, 0.0, 1.0);
    if (disposed_)
        co_return;
    if (auto *selected = speaker()) {
        auto alive = alive_;
        // The chosen speaker itself, not its group's coordinator; a failure reaches the caller.
        auto pending = selected->setVolume(int(std::lround(v * 100)));
        co_await std::move(pending);
        if (*alive)
            update({.volume = v});
        co_return;
    }
    localLevel_ = v;
    setLocalEngineVolume(v);
    saveLocalLevel();
    update({.volume = v});
}

QCoro::Task<void> AudioNotifier::toggleMute()
{
    if (state_.volume > 0) {
        levelBeforeMute_ = state_.volume;
        auto pending = setVolume(0);
        co_await std::move(pending);
        co_return;
    }
    auto pending = setVolume(levelBeforeMute_.value_or(0.5));
    co_await std::move(pending);
    levelBeforeMute_.reset();
}

QCoro::Task<void> AudioNotifier::setSpeed(double speed)
{
    const double s = std::clamp(speed, kMinSpeed, kMaxSpeed);
    savedSpeed_ = s;
    applyEngineSpeed(s);
    update({.speed = s});
    if (deps_.preferences)
        deps_.preferences->setReal(QStringLiteral("playbackSpeed"), s);
    co_return;
}

QCoro::Task<void> AudioNotifier::seek(Seconds position)
{
    if (disposed_ || !(state_.recording || state_.episode || state_.liveDvrAvailable()))
        co_return;
    if (!isSonos()) {
        if (player_)
            player_->seek(std::max(0.0, position.count()));
        co_return;
    }
    if (!state_.recording && !state_.episode)
        co_return; // a live cast moves with its window
    const QString target = formatHms(Seconds(std::max(0.0, position.count())));
    auto pending = sonosTransport([target](sonos::SonosSpeaker &s) { return s.seek(target); });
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

void AudioNotifier::initLocalLevel()
{
    const double stored = deps_.preferences ? deps_.preferences->real(QStringLiteral("localVolume")).value_or(1.0) : 1.0;
    adoptLocalLevel(stored);
    if (!isSonos())
        setLocalEngineVolume(localLevel_);
}

void AudioNotifier::adoptLocalLevel(double level)
{
    if (disposed_)
        return;
    localLevel_ = std::clamp(level, 0.0, 1.0);
    if (!isSonos() && state_.volume != localLevel_)
        update({.volume = localLevel_});
}

void AudioNotifier::saveLocalLevel() { timers_->levelSave->start(kLevelSaveDelay, false); }

void AudioNotifier::setLocalEngineVolume(double level)
{
    if (player_)
        player_->setVolume(level);
}

void AudioNotifier::loadSavedSpeed()
{
    // A stored value outside the range (an edited or older file) would play episodes at any speed at all.
    const double stored =
        deps_.preferences ? deps_.preferences->real(QStringLiteral("playbackSpeed")).value_or(1.0) : 1.0;
    savedSpeed_ = std::clamp(stored, kMinSpeed, kMaxSpeed);
}

void AudioNotifier::applyEngineSpeed(double speed)
{
    if (!isSonos() && player_)
        player_->setSpeed(speed);
}

// ---- sleep timer

void AudioNotifier::setSleepTimer(qint64 milliseconds)
{
    cancelSleepMachinery(true);
    update({.sleepTimerEndsAt = deps_.clock->now().addMSecs(milliseconds), .sleepAtEndOfEpisode = false});
    armSleepTimer();
}

void AudioNotifier::extendSleepTimer()
{
    if (!state_.sleepTimerEndsAt)
        return;
    const QDateTime now = deps_.clock->now();
    const QDateTime base = *state_.sleepTimerEndsAt > now ? *state_.sleepTimerEndsAt : now;
    cancelSleepMachinery(true);
    update({.sleepTimerEndsAt = base.addSecs(std::chrono::seconds(kSleepExtension).count())});
    armSleepTimer();
}

void AudioNotifier::cancelSleepTimer()
{
    cancelSleepMachinery(true);
    update({.clearSleepTimer = true});
}

void AudioNotifier::setSleepAtEndOfEpisode()
{
    cancelSleepMachinery(true);
    PlayerState next = state_.copyWith({.clearSleepTimer = true});
    next.sleepAtEndOfEpisode = true;
    setState(std::move(next));
}

void AudioNotifier::armSleepTimer()
{
    if (!state_.sleepTimerEndsAt)
        return;
    const qint64 remaining = deps_.clock->now().msecsTo(*state_.sleepTimerEndsAt);
    if (remaining <= 0) {
        detach(finishSleep(), QStringLiteral("sleep timer"));
        return;
    }
    const qint64 lead = remaining - qint64(kSleepFade.count()) * 1000;
    if (!isSonos() && lead > 0) {
        timers_->sleep->setCallback([this] { beginSleepFade(); });
        timers_->sleep->start(std::chrono::milliseconds(lead), false);
        return;
    }
    timers_->sleep->setCallback([this] {
        if (!state_.sleepTimerEndsAt)
            return;
        if (isSonos())
            detach(finishSleep(), QStringLiteral("sleep timer"));
        else
            beginSleepFade();
    });
    timers_->sleep->start(isSonos() ? std::chrono::milliseconds(remaining) : std::chrono::milliseconds(0), false);
}

void AudioNotifier::beginSleepFade()
{
    timers_->sleepFade->stop();
    timers_->sleepFade->setCallback([this] {
        if (!state_.sleepTimerEndsAt) {
            timers_->sleepFade->stop();
            return;
        }
        const qint64 remaining = deps_.clock->now().msecsTo(*state_.sleepTimerEndsAt);
        if (remaining > 0) {
            const double fraction = std::clamp(double(remaining) / (double(kSleepFade.count()) * 1000), 0.0, 1.0);
            setLocalEngineVolume(localLevel_ * fraction);
        } else {
            detach(finishSleep(), QStringLiteral("sleep timer"));
        }
    });
    timers_->sleepFade->start(kSleepFadeStep, true);
}

QCoro::Task<void> AudioNotifier::finishSleep()
{
    cancelSleepMachinery(false);
    const double level = localLevel_;
    auto alive = alive_;
    auto pending = stop();
    co_await std::move(pending);
    if (*alive)
        setLocalEngineVolume(level);
}

void AudioNotifier::cancelSleepMachinery(bool restoreVolume)
{
    const bool fading = timers_->sleepFade->isActive();
    timers_->sleep->stop();
    timers_->sleepFade->stop();
    if (restoreVolume && fading)
        setLocalEngineVolume(localLevel_);
}

double AudioNotifier::playlistWindowSec(const QString &playlist)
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

QString AudioNotifier::speedLabel(double speed)
{
    // Shortest form that reads back as the same value; whole numbers without decimals.
    return QString::number(speed, 'g', 15);
}

qint64 AudioNotifier::sleepRemainingMs() const
{
    return state_.sleepTimerEndsAt ? std::max<qint64>(0, deps_.clock->now().msecsTo(*state_.sleepTimerEndsAt)) : 0;
}

QString AudioNotifier::formatSleepRemaining(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    if (seconds < 120)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(seconds / 60);
    return QStringLiteral("%1h%2").arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// ---- episodes and recordings

void AudioNotifier::playFromNowPlayingRecord(const QJsonObject &record)
{
    detach(playFromNowPlaying(record), QStringLiteral("continue playback"));
}

void AudioNotifier::seekTo(double seconds) { detach(seek(Seconds(seconds)), QStringLiteral("seek")); }
void AudioNotifier::next() { detach(skipToNext(), QStringLiteral("skip")); }
void AudioNotifier::previous() { detach(skipToPrevious(), QStringLiteral("skip")); }

PlayerState AudioNotifier::onDemandState() const
{
    PlayerState next;
    next.status = PlayStatus::loading;
    next.volume = isSonos() ? state_.volume : localLevel_;
    next.speed = savedSpeed_;
    return next;
}

void AudioNotifier::setEpisodeContext(const std::optional<QList<PodcastEpisode>> &context,
                                      const PodcastEpisode &episode, const Podcast &podcast)
{
    clearSkipContext();
    if (const int i = indexIn(context, &PodcastEpisode::episodeId, episode); i >= 0) {
        episodeContext_ = *context;
        episodeIndex_ = i;
        episodeContextPodcast_ = podcast;
    }
}

void AudioNotifier::setRecordingContext(const std::optional<QList<Recording>> &context, const Recording &recording)
{
    clearSkipContext();
    if (const int i = indexIn(context, &Recording::id, recording); i >= 0) {
        recordingContext_ = *context;
        recordingIndex_ = i;
    }
}

QCoro::Task<void> AudioNotifier::playEpisode(PodcastEpisode episode, Podcast podcast,
                                             std::optional<QList<PodcastEpisode>> context)
{
    if (disposed_)
        co_return;
    auto alive = alive_;
    const int g = ++generation_;
    setEpisodeContext(context, episode, podcast);
    stopIcyReader();
    stopEpisodeSave();
    {
        PlayerState next = onDemandState();
        next.episode = episode;
        next.podcast = podcast;
        setState(std::move(next));
    }

    // Where the account left off; nothing counts below a second or once completed.
    qint64 resumeAt = 0;
    if (const auto token = currentToken(); token && deps_.podcastApi) {
        try {
            auto api = deps_.podcastApi();
            auto pending = api->getPosition(episode.episodeId, token);
            const EpisodePosition saved = EpisodePosition::fromJson(co_await std::move(pending));
            resumeAt = saved.completed || saved.positionSeconds < 1 ? 0 : saved.positionSeconds;
        } catch (...) {
            resumeAt = 0;
        }
    }
    if (!*alive || superseded(g))
        co_return;

    bool failed = false;
    try {
        if (isSonos()) {
            // A speaker fetches the episode itself: the server's URL, never a file of this computer.
            if (!isHttpUrl(episode.audioUrl))
                throw WavorlyException(QStringLiteral("not an http or https episode"));
            auto cast = startOnSpeaker(false, episode.audioUrl, episode.title, g);
            if (!co_await std::move(cast))
                co_return;
            if (resumeAt > 0) {
                auto pendingSeek = seek(Seconds(double(resumeAt)));
                co_await std::move(pendingSeek);
                if (!*alive || superseded(g))
                    co_return;
            }
            update({.status = PlayStatus::playing});
            startSonosPolling();
        } else {
            const auto local = deps_.episodeFile ? deps_.episodeFile(episode.episodeId) : std::nullopt;
            const QString source = local ? QUrl::fromLocalFile(*local).toString() : episode.audioUrl;
            if (!local && !isHttpUrl(source))
                throw WavorlyException(QStringLiteral("not an http or https episode"));
            player_->setVolume(localLevel_);
            player_->setSpeed(savedSpeed_);
            auto pendingOpen = openOnPlayer(source, std::nullopt);
            co_await std::move(pendingOpen);
            if (!*alive || superseded(g))
                co_return;
            if (resumeAt > 0)
                player_->seek(double(resumeAt));
            player_->play();
            onPlayerState(player_->state());
        }
        startEpisodeSave();
        detach(reportNowPlaying(true), QStringLiteral("now-playing report"));
        startTakeoverTimer();
    } catch (...) {
        failed = true;
        qCWarning(lcPlayback).noquote() << "Episode failed to start:" << episode.title << ":"
                                        << redactSecrets(errorText(std::current_exception()));
    }
    if (!failed || !*alive || superseded(g))
        co_return;
    stopEpisodeSave();
    PlayerState next;
    next.status = PlayStatus::stopped;
    next.volume = state_.volume;
    next.speed = 1.0;
    // A start that fails says so instead of leaving the listener with nothing.
    next.errorNotice = QStringLiteral("Couldn't play ") + quoted(episode.title) +
                       QStringLiteral(" — the episode may be unavailable.");
    setState(std::move(next));
}

QCoro::Task<void> AudioNotifier::playRecording(Recording recording, QString url, std::optional<QList<Recording>> context)
{
    if (disposed_)
        co_return;
    auto alive = alive_;
    const int g = ++generation_;
    setRecordingContext(context, recording);
    stopIcyReader();
    {
        PlayerState next = onDemandState();
        next.recording = recording;
        next.recordingUrl = url;
        setState(std::move(next));
    }
    // A file plays only when it is this recording's own finished copy.
    const auto openLocally = [this, recording, url]() -> QCoro::Task<bool> {
        auto alive = alive_;
        const int g = generation_;
        const QUrl parsed(url);
        const bool ownCopy = parsed.isLocalFile() && deps_.recordingFile &&
                             deps_.recordingFile(recording.id) == parsed.toLocalFile();
        if (!ownCopy && !isHttpUrl(url))
            throw WavorlyException(QStringLiteral("not an http or https recording"));
        player_->setVolume(localLevel_);
        player_->setSpeed(savedSpeed_);
        auto pendingOpen = openOnPlayer(url, std::nullopt);
        co_await std::move(pendingOpen);
        if (!*alive || superseded(g))
            co_return false;
        player_->play();
        onPlayerState(player_->state());
        co_return true;
    };
    std::exception_ptr error;
    try {
        if (isSonos()) {
            const auto token = currentToken();
            if (!token || !deps_.recordingsApi)
                throw WavorlyException(QStringLiteral("Not logged in"));
            auto api = deps_.recordingsApi();
            auto pendingSigned = api->signedAudioUrl(*token, recording.id);
            const SignedAudioUrl signedUrl = co_await std::move(pendingSigned);
            if (!*alive || superseded(g))
                co_return;
            if (!isHttpUrl(signedUrl.url))
                throw WavorlyException(QStringLiteral("not an http or https recording"));
            const QString title = recording.trackTitle.isEmpty() ? recording.stationName : recording.trackTitle;
            auto cast = startOnSpeaker(signedUrl.stream, signedUrl.url, title, g);
            if (!co_await std::move(cast))
                co_return;
            update({.status = PlayStatus::playing});
            if (!signedUrl.stream)
                startSonosPolling();
        } else {
            auto pending = openLocally();
            co_await std::move(pending);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!error || !*alive || superseded(g))
        co_return;
    const double volumeAtStart = state_.volume;
    if (isSonos()) {
        qCWarning(lcPlayback).noquote() << "Sonos unreachable while starting recording:"
                                        << redactSecrets(errorText(error));
        const QString speakerName = activeTargetName();
        const QString notice =
            QStringLiteral("Couldn't reach %1 from this network — playing on this device instead.").arg(speakerName);
        // The change of output starts the recording again here; it then carries the notice.
        deps_.sonos->selectTarget(OutputTarget::local());
        stopSonosPolling();
        update({.status = PlayStatus::loading, .errorNotice = notice});
        if (superseded(g))
            co_return;
        error = {};
        try {
            auto pending = openLocally();
            co_await std::move(pending);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error || !*alive || superseded(g))
            co_return;
    }
    qCWarning(lcPlayback).noquote() << "Recording failed to start:" << redactSecrets(errorText(error));
    PlayerState next;
    next.status = PlayStatus::stopped;
    next.volume = volumeAtStart;
    next.speed = 1.0;
    setState(std::move(next));
}

QCoro::Task<void> AudioNotifier::playFromNowPlaying(QJsonObject record)
{
    const QJsonValue item = record.value(u"item");
    if (!item.isObject())
        co_return;
    const QJsonObject object = item.toObject();
    const QString type = object.value(u"type").toString();
    if (type == u"podcast") {
        const PodcastEpisode episode = PodcastEpisode::fromJson(object.value(u"episode").toObject());
        const Podcast show = Podcast::fromJson(object.value(u"show").toObject());
        auto pending = playEpisode(episode, show);
        co_await std::move(pending);
    } else if (type == u"radio") {
        auto pending = play(RadioStation::fromJson(object.value(u"station").toObject()));
        co_await std::move(pending);
    }
}

bool AudioNotifier::canSkip() const
{
    return stationContext_.size() > 1 || episodeContext_.size() > 1 || recordingContext_.size() > 1;
}

QCoro::Task<void> AudioNotifier::skipToNext()
{
    auto pending = skip(+1);
    co_await std::move(pending);
}

QCoro::Task<void> AudioNotifier::skipToPrevious()
{
    auto pending = skip(-1);
    co_await std::move(pending);
}

QCoro::Task<void> AudioNotifier::skip(int delta)
{
    const auto wrap = [](qsizetype i, qsizetype n) { return int(((i % n) + n) % n); };
    if (stationContext_.size() >= 2 && stationIndex_ >= 0) {
        const QList<RadioStation> list = stationContext_;
        auto pending = play(list[wrap(stationIndex_ + delta, list.size())], list);
        co_await std::move(pending);
        co_return;
    }
    // "Next" walks episode and recording lists towards their start: they are listed newest first.
    if (episodeContext_.size() > 1 && episodeIndex_ >= 0 && episodeContextPodcast_) {
        const QList<PodcastEpisode> list = episodeContext_;
        const Podcast podcast = *episodeContextPodcast_;
        auto pending = playEpisode(list[wrap(episodeIndex_ - delta, list.size())], podcast, list);
        co_await std::move(pending);
        co_return;
    }
    if (recordingContext_.size() > 1 && recordingIndex_ >= 0) {
        const QList<Recording> list = recordingContext_;
        const Recording next = list[wrap(recordingIndex_ - delta, list.size())];
        const auto url = recordingAudioUrl(next);
        if (!url)
            co_return;
        auto pending = playRecording(next, *url, list);
        co_await std::move(pending);
    }
}

std::optional<QString> AudioNotifier::recordingAudioUrl(const Recording &recording) const
{
    if (const auto local = deps_.recordingFile ? deps_.recordingFile(recording.id) : std::nullopt)
        return QUrl::fromLocalFile(*local).toString();
    const auto token = currentToken();
    if (token && deps_.recordingsApi)
        return deps_.recordingsApi()->audioUrl(*token, recording.id);
    return std::nullopt;
}

QCoro::Task<void> AudioNotifier::saveEpisodePosition(bool completed)
{
    const auto token = currentToken();
    if (!state_.episode || !token || !deps_.podcastApi)
        co_return;
    const QString id = state_.episode->episodeId;
    const double position = state_.position ? state_.position->count() : 0.0;
    const std::optional<double> duration =
        state_.duration ? std::optional<double>(state_.duration->count()) : std::nullopt;
    try {
        auto api = deps_.podcastApi();
        auto pending = api->putPosition(id, deps_.clock->now().toUTC(), completed, duration, position, token);
        co_await std::move(pending);
    } catch (...) {
    }
}

void AudioNotifier::startEpisodeSave() { timers_->episodeSave->start(kEpisodeSave, true); }
void AudioNotifier::stopEpisodeSave() { timers_->episodeSave->stop(); }

bool AudioNotifier::maybeSleepAfterEpisode()
{
    if (!state_.sleepAtEndOfEpisode || !state_.episode)
        return false;
    if (state_.duration && state_.position &&
        qint64(state_.duration->count() - state_.position->count()) > kEndOfEpisodeTolerance.count())
        return false;
    detach(finishSleep(), QStringLiteral("sleep timer"));
    return true;
}

// ---- speakers: transport, volume, casting

std::optional<QList<RadioStation>> AudioNotifier::stationSkipList() const
{
    if (stationContext_.isEmpty())
        return std::nullopt;
    return stationContext_;
}

QCoro::Task<void> AudioNotifier::nap(std::chrono::milliseconds delay)
{
    auto wake = std::make_shared<Wakeup>();
    naps_.removeIf([](const std::weak_ptr<Wakeup> &w) { return w.expired(); });
    naps_.append(wake);
    auto timer = deps_.clock->createTimer([wake] { wake->fire(); });
    timer->start(delay, false);
    co_await *wake;
}

QCoro::Task<sonos::SonosSpeaker *> AudioNotifier::transportSpeaker()
{
    sonos::SonosSpeaker *selected = speaker();
    if (!selected)
        co_return nullptr;
    // Speakers are registered for the life of the process: the pointer stays good across the wait.
    try {
        auto pending = withTimeLimit(selected->group(), kSonosTransportLimit, QStringLiteral("zone group"), deps_.clock);
        const std::optional<sonos::ZoneGroup> group = co_await std::move(pending);
        if (group && group->coordinator)
            co_return group->coordinator;
    } catch (...) {
    }
    co_return selected;
}

QCoro::Task<bool> AudioNotifier::sonosTransport(SpeakerCommand command)
{
    auto alive = alive_;
    auto clock = deps_.clock;
    auto pendingSpeaker = transportSpeaker();
    sonos::SonosSpeaker *target = co_await std::move(pendingSpeaker);
    if (!*alive || !target)
        co_return false;
    try {
        auto pending = withTimeLimit(command(*target), kSonosTransportLimit, QStringLiteral("speaker command"), clock);
        co_await std::move(pending);
    } catch (...) {
        qCWarning(lcPlayback).noquote() << "Sonos command failed:" << errorText(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> AudioNotifier::adoptSpeakerVolume()
{
    sonos::SonosSpeaker *selected = speaker();
    if (!selected)
        co_return;
    auto alive = alive_;
    try {
        auto pending = withTimeLimit(selected->volume(), kSonosReadLimit, QStringLiteral("speaker volume"), deps_.clock);
        const int volume = co_await std::move(pending);
        if (*alive && speaker())
            update({.volume = std::clamp(volume / 100.0, 0.0, 1.0)});
    } catch (...) {
    }
}

QCoro::Task<bool> AudioNotifier::startOnSpeaker(bool forceRadio, QString uri, QString title,
                                                std::optional<int> generation)
{
    auto alive = alive_;
    const auto current = [&] { return *alive && (!generation || !superseded(*generation)); };
    auto pendingSpeaker = transportSpeaker();
    sonos::SonosSpeaker *target = co_await std::move(pendingSpeaker);
    if (!current())
        co_return false;
    if (!target)
        throw WavorlyException(QStringLiteral("no speaker selected"));
    auto pendingCast = withTimeLimit(target->playUri(forceRadio, uri, title), kSonosTransportLimit,
                                     QStringLiteral("speaker start"), deps_.clock);
    co_await std::move(pendingCast);
    if (!current())
        co_return false;
    auto volume = adoptSpeakerVolume();
    co_await std::move(volume);
    co_return current();
}

QCoro::Task<std::optional<QString>> AudioNotifier::fetchRelayPlaylist(QString url)
{
    if (!deps_.plainClient)
        co_return std::nullopt;
    try {
        HttpRequest request;
        request.url = QUrl(url);
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kSonosPlaylistRequestLimit);
        auto pending = deps_.plainClient->send(std::move(request), HttpTimeouts{.head = {}, .total = limit});
        const HttpResponse response = co_await std::move(pending);
        if (response.status == 200)
            co_return QString::fromUtf8(response.body);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> AudioNotifier::waitForSonosCushion(int generation)
{
    if (!hlsPlaylistUrl_)
        co_return;
    const QString url = *hlsPlaylistUrl_;
    auto alive = alive_;
    const QDateTime deadline = deps_.clock->now().addSecs(kSonosCushionLimit.count());
    // A superseded start stops asking too: quick changes of station never pile up playlist requests.
    while (*alive && isSonos() && deps_.clock->now() < deadline && !superseded(generation)) {
        auto pending = fetchRelayPlaylist(url);
        const std::optional<QString> playlist = co_await std::move(pending);
        if (!*alive)
            co_return;
        if (playlist) {
            int segments = 0;
            for (const QStringView line : QStringView(*playlist).split(u'\n'))
                if (line.startsWith(u"#EXTINF:"))
                    ++segments;
            if (segments >= kSonosCushionSegments)
                co_return;
        }
        auto wait = nap(kSonosCushionRetry);
        co_await std::move(wait);
    }
}

QCoro::Task<void> AudioNotifier::sonosCastAt(int back)
{
    if (!hlsStationKey_)
        throw WavorlyException(QStringLiteral("no relay session to cast"));
    const QString key = *hlsStationKey_;
    QString base = deps_.syncServerHost;
    while (base.endsWith(u'/'))
        base.chop(1);
    auto alive = alive_;
    const QString uri = QStringLiteral("hls-radio://") + base + QStringLiteral("/api/radio/hls/") + key +
                        QStringLiteral("/at?back=") + QString::number(back);
    const QString title = state_.station ? state_.station->name : QString();
    auto cast = startOnSpeaker(false, uri, title, std::nullopt);
    if (!co_await std::move(cast))
        co_return;
    castPath_ = QStringLiteral("/api/radio/hls/") + key + u'/';
    castBackSec_ = back;
    if (*alive && state_.station)
        detach(recordCast(*state_.station, key), QStringLiteral("cast record"));
}

QCoro::Task<void> AudioNotifier::recordCast(RadioStation station, QString key)
{
    const auto token = currentToken();
    sonos::SonosSpeaker *selected = speaker();
    if (!token || !selected || !deps_.proxyApi || !deps_.sonos)
        co_return;
    const OutputTarget target = deps_.sonos->state().activeTarget;
    // One record per station and speaker: a seek or a resume writes nothing new; a move to another
    // speaker does.
    if (castStationKey_ == key && castSinkId_ && castTargetId_ == target.id)
        co_return;
    auto alive = alive_;
    auto pendingSink = sinkIdFor(selected, target.id);
    const QString sink = co_await std::move(pendingSink);
    if (!*alive)
        co_return;
    auto api = deps_.proxyApi();
    try {
        auto pending = api->putCast(token, sink, target.name, station.toJson().toQJsonObject(), key);
        co_await std::move(pending);
    } catch (...) {
        co_return; // not remembered: the next start writes it again
    }
    if (!*alive)
        co_return;
    const auto previousSink = std::exchange(castSinkId_, sink);
    castStationKey_ = key;
    castTargetId_ = target.id;
    if (previousSink && *previousSink != sink) {
        try {
            auto pending = api->deleteCast(token, *previousSink);
            co_await std::move(pending);
        } catch (...) {
        }
    }
}

QCoro::Task<QString> AudioNotifier::sinkIdFor(sonos::SonosSpeaker *selected, QString fallback)
{
    try {
        auto pending = withTimeLimit(selected->uid(), kSonosReadLimit, QStringLiteral("speaker uid"), deps_.clock);
        const QString uid = (co_await std::move(pending)).trimmed();
        if (!uid.isEmpty())
            co_return uid;
    } catch (...) {
    }
    co_return fallback;
}

QCoro::Task<void> AudioNotifier::forgetCast()
{
    const auto sink = std::exchange(castSinkId_, std::nullopt);
    castStationKey_.reset();
    castTargetId_.reset();
    const auto token = currentToken();
    if (!sink || !token || !deps_.proxyApi)
        co_return;
    try {
        auto api = deps_.proxyApi();
        auto pending = api->deleteCast(token, *sink);
        co_await std::move(pending);
    } catch (...) {
    }
}

void AudioNotifier::startSonosWindowPoll()
{
    stopSonosWindowPoll();
    timers_->sonosWindow->start(kSonosWindowPoll, true);
}

void AudioNotifier::stopSonosWindowPoll() { timers_->sonosWindow->stop(); }

QCoro::Task<void> AudioNotifier::sonosWindowTick()
{
    // One request at a time: a slow relay makes ticks fall away instead of piling up.
    if (disposed_ || sonosWindowBusy_ || !state_.sonosDvrActive || !hlsPlaylistUrl_)
        co_return;
    auto alive = alive_;
    const QString url = *hlsPlaylistUrl_;
    sonosWindowBusy_ = true;
    auto pending = fetchRelayPlaylist(url);
    const std::optional<QString> playlist = co_await std::move(pending);
    if (!*alive)
        co_return;
    sonosWindowBusy_ = false;
    if (!playlist || hlsPlaylistUrl_ != url)
        co_return;
    const double window = playlistWindowSec(*playlist);
    if (!(window > 0))
        co_return;
    const int seconds = int(std::lround(window));
    if (seconds != state_.sonosDvrWindowSec)
        update({.sonosDvrWindowSec = seconds});
}

QCoro::Task<bool> AudioNotifier::playOnSpeaker(RadioStation station, QString url, int g)
{
    auto alive = alive_;
    if (isHlsUrl(url) && hlsStationKey_) {
        const QString key = *hlsStationKey_;
        auto cushion = waitForSonosCushion(g);
        co_await std::move(cushion);
        if (!*alive || superseded(g) || hlsStationKey_ != key || !isSonos())
            co_return false;
        auto cast = sonosCastAt(0);
        co_await std::move(cast);
        if (!*alive || superseded(g))
            co_return false;
        update({.status = PlayStatus::playing,
                .sonosDvrActive = true,
                .sonosDvrBackSec = kSonosLiveBack,
                .sonosDvrWindowSec = kSonosLiveBack});
        startSonosWindowPoll();
        co_return true;
    }
    const bool hls = isHlsUrl(url);
    auto cast = startOnSpeaker(!hls, hls ? QStringLiteral("hls-radio://") + url : url, station.name, g);
    if (!co_await std::move(cast))
        co_return false;
    castPath_ = schemeless(url);
    update({.status = PlayStatus::playing});
    co_return true;
}

QCoro::Task<void> AudioNotifier::sonosDvrSeek(int back)
{
    if (disposed_ || !isSonos() || !hlsStationKey_)
        co_return;
    const int d = std::clamp(back, kSonosLiveBack, std::max(state_.sonosDvrWindowSec, kSonosLiveBack));
    if (sonosPausedAt_) {
        // Nothing reaches the speaker while it stands; the resume casts at this delay plus the time since.
        sonosPausedAt_ = deps_.clock->now();
        pausedCastBackSec_ = d;
        pausedDvrBackSec_ = d;
        update({.sonosDvrBackSec = d});
        co_return;
    }
    auto alive = alive_;
    try {
        auto cast = sonosCastAt(d);
        co_await std::move(cast);
    } catch (...) {
        qCWarning(lcPlayback).noquote() << "sonos dvr seek failed:" << errorText(std::current_exception());
        co_return;
    }
    if (*alive)
        update({.sonosDvrBackSec = d});
}

void AudioNotifier::onSonosStateChanged()
{
    if (disposed_ || !deps_.sonos)
        return;
    const OutputTarget next = deps_.sonos->state().activeTarget;
    const OutputTarget previous = std::exchange(lastTarget_, next);
    if (!(previous == next))
        onTargetChanged(previous, next);
}

void AudioNotifier::onTargetChanged(const OutputTarget &previous, const OutputTarget &next)
{
    levelBeforeMute_.reset();
    if (next.speaker)
        detach(adoptSpeakerVolume(), QStringLiteral("speaker volume"));
    else if (state_.volume != localLevel_)
        update({.volume = localLevel_});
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
        std::optional<QList<Recording>> list;
        if (!recordingContext_.isEmpty())
            list = recordingContext_;
        detach(playRecording(*state_.recording, state_.recordingUrl.value_or(QString()), list),
               QStringLiteral("play on the new output"));
    } else if (state_.episode && state_.podcast) {
        std::optional<QList<PodcastEpisode>> list;
        if (!episodeContext_.isEmpty())
            list = episodeContext_;
        detach(playEpisode(*state_.episode, *state_.podcast, list), QStringLiteral("play on the new output"));
    } else if (state_.station) {
        detach(play(*state_.station, stationSkipList()), QStringLiteral("play on the new output"));
    }
}

// ---- speakers: adoption of a cast left playing

QCoro::Task<bool> AudioNotifier::adoptOrphanedCast()
{
    if (disposed_ || state_.isActive() || !deps_.sonos || !deps_.proxyApi)
        co_return false;
    const auto token = currentToken();
    if (!token)
        co_return false;
    auto alive = alive_;
    QList<CastSession> casts;
    try {
        auto api = deps_.proxyApi();
        auto pending = api->casts(token);
        casts = co_await std::move(pending);
    } catch (...) {
        co_return false;
    }
    if (!*alive || casts.isEmpty())
        co_return false;
    if (deps_.sonos->state().speakers.size() <= 1) {
        auto discovery = deps_.sonos->discoverSpeakers();
        co_await std::move(discovery);
        if (!*alive)
            co_return false;
    }
    static const QRegularExpression relayPath(QStringLiteral("/api/radio/hls/([0-9a-f]{16})/at"));
    const QList<OutputTarget> targets = deps_.sonos->state().speakers;
    for (const OutputTarget &target : targets) {
        if (!target.speaker)
            continue;
        QString uri;
        QString transport;
        try {
            auto media = withTimeLimit(target.speaker->getCurrentMediaInfo(), kSonosReadLimit,
                                       QStringLiteral("speaker media"), deps_.clock);
            uri = (co_await std::move(media)).value(QStringLiteral("uri"));
            if (!*alive)
                co_return false;
            auto info = withTimeLimit(target.speaker->getCurrentTransportInfo(), kSonosReadLimit,
                                      QStringLiteral("speaker transport"), deps_.clock);
            transport = (co_await std::move(info)).value(QStringLiteral("current_transport_state"));
        } catch (...) {
            continue;
        }
        if (!*alive)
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
        auto adopt = adoptCast(*cast, target, target.speaker, uri);
        const bool adopted = co_await std::move(adopt);
        if (!*alive)
            co_return false;
        if (adopted)
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> AudioNotifier::adoptCast(CastSession cast, OutputTarget target, sonos::SonosSpeaker *selected, QString uri)
{
    RadioStation station;
    try {
        station = RadioStation::fromJson(cast.station);
    } catch (...) {
        co_return false;
    }
    auto alive = alive_;
    auto pendingToken = ensureFreshStreamToken();
    const auto token = co_await std::move(pendingToken);
    if (!*alive || !token)
        co_return false;
    HlsStart started;
    try {
        auto api = deps_.proxyApi();
        auto pending = api->hlsStart(token, station.playUrl());
        started = co_await std::move(pending);
    } catch (...) {
        co_return false;
    }
    if (!*alive || started.stationKey != cast.stationKey || state_.isActive())
        co_return false;

    ++generation_;
    deps_.sonos->selectTarget(target);
    hlsStationKey_ = started.stationKey;
    hlsPlaylistUrl_ = started.playlistUrl;
    castSinkId_ = cast.sinkId;
    castStationKey_ = cast.stationKey;
    castTargetId_ = target.id;
    castPath_ = QStringLiteral("/api/radio/hls/") + cast.stationKey + u'/';
    castBackSec_ = castBackIn(uri);

    double volume = state_.volume;
    try {
        auto pending = withTimeLimit(selected->volume(), kSonosReadLimit, QStringLiteral("speaker volume"), deps_.clock);
        volume = (co_await std::move(pending)) / 100.0;
    } catch (...) {
    }
    if (!*alive)
        co_return false;

    PlayerState next;
    next.station = station;
    next.status = PlayStatus::playing;
    next.volume = std::clamp(volume, 0.0, 1.0);
    next.speed = 1.0;
    next.takeoverNotice = QStringLiteral("Resumed control of ") + target.name;
    next.sonosDvrActive = true;
    next.sonosDvrBackSec = castBackSec_ == 0 ? kSonosLiveBack : castBackSec_;
    next.sonosDvrWindowSec = kSonosLiveBack;
    setState(std::move(next));

    startHlsKeepalive();
    if (started.nowPlayingUrl)
        startHlsNowPlayingPoll(*started.nowPlayingUrl);
    startIcyReader(station.playUrl());
    startSonosWindowPoll();
    startTakeoverTimer();
    detach(reportNowPlaying(true), QStringLiteral("now-playing report"));
    qCInfo(lcPlayback).noquote() << "adopted cast of" << station.name << "on" << target.name;
    co_return true;
}

// ---- speakers: position poll, pause and resume

std::optional<Seconds> AudioNotifier::parseHms(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    qint64 total = 0;
    for (const qint64 scale : {3600, 60, 1}) {
        const QString &part = parts[scale == 3600 ? 0 : scale == 60 ? 1 : 2];
        bool ok = false;
        const qint64 value = part.toLongLong(&ok, 10);
        total += (ok ? value : 0) * scale;
    }
    return Seconds(double(total));
}

QString AudioNotifier::formatHms(Seconds position)
{
    const qint64 whole = qint64(std::max(0.0, position.count()));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void AudioNotifier::startSonosPolling()
{
    stopSonosPolling();
    sonosPollFailures_ = 0;
    timers_->sonosPoll->start(kSonosPositionPoll, true);
}

void AudioNotifier::stopSonosPolling() { timers_->sonosPoll->stop(); }

QCoro::Task<void> AudioNotifier::sonosPollTick()
{
    sonos::SonosSpeaker *selected = speaker();
    if (disposed_ || !selected) {
        stopSonosPolling();
        co_return;
    }
    if (sonosPollBusy_)
        co_return;
    sonosPollBusy_ = true;
    auto alive = alive_;
    // An answer about the item before a new start belongs to that item, not to this one.
    const int g = generation_;
    try {
        auto pendingInfo = withTimeLimit(selected->getCurrentTrackInfo(), kSonosReadLimit,
                                         QStringLiteral("speaker position"), deps_.clock);
        const sonos::TrackInfo info = co_await std::move(pendingInfo);
        if (!*alive)
            co_return;
        if (g != generation_) {
            sonosPollBusy_ = false;
            co_return;
        }
        const auto pos = parseHms(info.position);
        auto dur = parseHms(info.duration);
        if (dur && dur->count() < 1)
            dur.reset();
        const auto prev = state_.position;
        if ((state_.recording || state_.episode) && pos) {
            const bool mayHaveEnded =
                (pos->count() == 0 && prev && prev->count() > 0) || (dur && pos->count() >= dur->count() - 1);
            if (mayHaveEnded) {
                auto pendingTransport = withTimeLimit(selected->getCurrentTransportInfo(), kSonosReadLimit,
                                                      QStringLiteral("speaker transport"), deps_.clock);
                const sonos::ResponseMap transport = co_await std::move(pendingTransport);
                if (!*alive)
                    co_return;
                if (g != generation_) {
                    sonosPollBusy_ = false;
                    co_return;
                }
                if (transport.value(QStringLiteral("current_transport_state")) == u"STOPPED") {
                    stopSonosPolling();
                    stopTakeoverTimer();
                    const auto end = dur ? dur : state_.duration ? state_.duration : prev;
                    update({.status = PlayStatus::paused, .position = end});
                    if (state_.episode) {
                        detach(saveEpisodePosition(true), QStringLiteral("position save"));
                        stopEpisodeSave();
                    }
                    sonosPollBusy_ = false;
                    co_return;
                }
            }
        }
        if (pos && state_.status == PlayStatus::paused && prev) {
            if (pos->count() > prev->count() + 0.8) {
                if (++sonosDriftCount_ >= 2) {
                    qCInfo(lcPlayback) << "Sonos playing while app paused; syncing to playing";
                    sonosDriftCount_ = 0;
                    update({.status = PlayStatus::playing});
                }
            } else {
                sonosDriftCount_ = 0;
            }
        } else {
            sonosDriftCount_ = 0;
        }
        if (pos) {
            PlayerState::Changes changes;
            changes.position = pos;
            if (dur)
                changes.duration = dur;
            update(changes);
        }
        sonosPollFailures_ = 0;
    } catch (...) {
        if (!*alive)
            co_return;
        if (++sonosPollFailures_ == 3)
            update({.errorNotice = sonosUnreachable()});
    }
    sonosPollBusy_ = false;
}

QCoro::Task<bool> AudioNotifier::sonosPauseVerified()
{
    auto alive = alive_;
    for (int round = 1; round <= kSonosPauseRounds; ++round) {
        auto pendingPause = sonosTransport([](sonos::SonosSpeaker &s) { return s.pause(); });
        const bool sent = co_await std::move(pendingPause);
        if (!*alive || !sent)
            co_return false;
        auto wait = nap(kSonosPauseVerifyDelay);
        co_await std::move(wait);
        if (!*alive)
            co_return false;
        auto pendingSpeaker = transportSpeaker();
        sonos::SonosSpeaker *target = co_await std::move(pendingSpeaker);
        if (!*alive || !target)
            co_return false;
        QString transport;
        try {
            auto pending = withTimeLimit(target->getCurrentTransportInfo(), kSonosReadLimit,
                                         QStringLiteral("speaker transport"), deps_.clock);
            transport = (co_await std::move(pending)).value(QStringLiteral("current_transport_state"));
        } catch (...) {
            // Unconfirmed is not paused: the next round asks again, and four without an answer fail.
            qCWarning(lcPlayback).noquote() << "Sonos pause verify failed:" << errorText(std::current_exception());
            transport.clear();
        }
        if (!*alive)
            co_return false;
        if (transport == u"PAUSED_PLAYBACK" || transport == u"STOPPED")
            co_return true;
        qCInfo(lcPlayback).noquote() << QStringLiteral("Sonos still %1 after pause (round %2/%3)")
                                            .arg(transport)
                                            .arg(round)
                                            .arg(kSonosPauseRounds);
    }
    co_return false;
}

QCoro::Task<void> AudioNotifier::sonosPauseLive()
{
    auto alive = alive_;
    // A live cast is stopped, not paused: the relay's delay parameter brings it back where it was.
    auto pendingStop = sonosTransport([](sonos::SonosSpeaker &s) { return s.stop(); });
    const bool stopped = co_await std::move(pendingStop);
    if (!*alive)
        co_return;
    if (!stopped) {
        update({.errorNotice = sonosUnreachable()});
        co_return;
    }
    sonosPausedAt_ = deps_.clock->now();
    pausedCastBackSec_ = castBackSec_;
    pausedDvrBackSec_ = state_.sonosDvrBackSec;
    startSonosPausedTicker();
    update({.status = PlayStatus::paused});
}

void AudioNotifier::startSonosPausedTicker()
{
    stopSonosPausedTicker();
    timers_->sonosPaused->start(kSonosPausedTick, true);
}

void AudioNotifier::stopSonosPausedTicker() { timers_->sonosPaused->stop(); }

void AudioNotifier::clearSonosPause()
{
    stopSonosPausedTicker();
    sonosPausedAt_.reset();
    pausedCastBackSec_.reset();
    pausedDvrBackSec_.reset();
}

QCoro::Task<void> AudioNotifier::sonosResumeLive()
{
    if (!sonosPausedAt_ || !state_.station)
        co_return;
    const int a = pausedCastBackSec_.value_or(castBackSec_);
    const int b = pausedDvrBackSec_.value_or(state_.sonosDvrBackSec);
    const int e = int(sonosPausedAt_->secsTo(deps_.clock->now()));
    clearSonosPause();
    const RadioStation station = *state_.station;
    const auto context = stationSkipList();
    auto alive = alive_;
    if (hlsStationKey_ && state_.sonosDvrWindowSec - kSonosLiveBack >= a + e) {
        bool failed = false;
        try {
            auto cast = sonosCastAt(a + e);
            co_await std::move(cast);
        } catch (...) {
            failed = true;
            qCWarning(lcPlayback).noquote() << "sonos resume re-cast failed, replaying live:"
                                            << errorText(std::current_exception());
        }
        if (!*alive)
            co_return;
        if (!failed) {
            update({.status = PlayStatus::playing, .sonosDvrBackSec = std::max(b + e, kSonosLiveBack)});
            detach(reportNowPlaying(true), QStringLiteral("now-playing report"));
            startTakeoverTimer();
            co_return;
        }
    }
    auto replay = play(station, context);
    co_await std::move(replay);
}

QCoro::Task<bool> AudioNotifier::sonosTransportHijacked()
{
    sonos::SonosSpeaker *selected = speaker();
    if (!castPath_ || !selected)
        co_return false;
    const QString path = *castPath_;
    try {
        auto pending = selected->getCurrentTrackInfo();
        const sonos::TrackInfo info = co_await std::move(pending);
        co_return !info.uri.trimmed().contains(path);
    } catch (...) {
    }
    co_return false;
}

} // namespace wavorly
