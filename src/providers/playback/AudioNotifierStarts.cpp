// The holder's starts: a live station, an episode, a recording, an item of another device's record,
// and the steps through the list an item came from.

#include "providers/playback/AudioNotifier.h"

#include "audio/IcyTitles.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/CrashReporter.h"
#include "core/Redact.h"
#include "providers/playback/EpisodePositions.h"
#include "providers/playback/HlsRelaySession.h"
#include "providers/playback/LocalLevel.h"
#include "providers/playback/NowPlayingReporter.h"
#include "providers/playback/SonosNotifier.h"
#include "providers/playback/SpeakerCast.h"
#include "providers/playback/SpeakerLink.h"
#include "providers/playback/SpeakerPositionPoll.h"
#include "providers/playback/StreamRelaySession.h"
#include "providers/playback/StreamStallWatch.h"
#include "services/PodcastApi.h"
#include "services/ProxyApi.h"
#include "services/RecordingsApi.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace wavorly {

namespace {

bool isHttpUrl(const QString &text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}


QString playingHereInstead(const QString &speaker)
{
    return QStringLiteral("Couldn't reach %1 from this network — playing on this device instead.").arg(speaker);
}

} // namespace

// ---- live start

bool AudioNotifier::liveTransportIsHls() const
{
    const auto token = deps_.currentToken();
    if (!token)
        return false;
    const auto expiry = deps_.account.tokenExpiry ? deps_.account.tokenExpiry() : std::nullopt;
    return !expiry || *expiry > deps_.clock->now();
}

QCoro::Task<std::optional<QString>> AudioNotifier::ensureFreshStreamToken()
{
    const auto token = deps_.currentToken();
    const auto expiry = deps_.account.tokenExpiry ? deps_.account.tokenExpiry() : std::nullopt;
    if (token && expiry && *expiry >= deps_.clock->now().addSecs(kTokenMargin.count()))
        co_return std::optional<QString>(token);
    const PlaybackTicket t = ticket();
    std::optional<QString> refreshed;
    if (deps_.account.refreshAccessToken) {
        auto pending = deps_.account.refreshAccessToken();
        refreshed = co_await std::move(pending);
    }
    if (!t.alive())
        co_return std::nullopt;
    if (refreshed)
        co_return refreshed;
    co_return deps_.currentToken();
}

QCoro::Task<void> AudioNotifier::play(RadioStation station, std::optional<QList<RadioStation>> context)
{
    auto pending = playStation(std::move(station), std::move(context), false);
    co_await std::move(pending);
}

void AudioNotifier::endLiveSession()
{
    hls_->close();
    cast_->clearPause();
    cast_->stopWindowPoll();
}

void AudioNotifier::recoverLiveRadio()
{
    streamStall_->stop();
    recovery_->recover();
}

QCoro::Task<void> AudioNotifier::playStation(RadioStation station, std::optional<QList<RadioStation>> context,
                                             bool recovery)
{
    if (life_->disposed)
        co_return;
    const PlaybackTicket t = nextTicket();
    const bool sameStation = state_.station && state_.station->stationUuid == station.stationUuid;
    skipLists_.setStations(context, station);
    stopIcyReader();
    // A station has no position to follow; the speaker's would only be copied into the wrong item.
    positionPoll_->stop();
    streamStall_->stop();
    {
        PlayerState next;
        next.station = station;
        next.status = PlayStatus::loading;
        next.volume = isSonos() ? state_.volume : level_->level();
        next.speed = 1.0;
        setState(std::move(next));
    }

    std::exception_ptr error;
    try {
        streamRelay_->close();
        endLiveSession();
        recovery_->cancelPending();

        const QString stationUrl = station.playUrl();
        QString url = stationUrl;
        std::optional<QString> token;
        bool fallback = false;
        if (liveTransportIsHls()) {
            auto pendingToken = ensureFreshStreamToken();
            token = co_await std::move(pendingToken);
            if (!t.current())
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
                if (!t.current())
                    co_return;
                if (started) {
                    url = started->playlistUrl;
                    hls_->open(*started, true);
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
                auto pendingSpeaker = playOnSpeaker(station, url, t);
                proceed = co_await std::move(pendingSpeaker);
            } catch (const SonosCastUnavailableException &) {
                throw;
            } catch (...) {
                speakerError = std::current_exception();
            }
            if (!t.current())
                co_return;
            if (speakerError)
                throw SonosUnreachableException(errorText(speakerError));
            if (!proceed)
                co_return;
        } else {
            player_->setVolume(level_->level());
            player_->setSpeed(1.0);
            // The title still held belongs to the previous station; a replay of the same station may
            // rightly report it again.
            const QByteArray current = player_->icyTitle();
            staleIcyTitle_.reset();
            if (!current.isEmpty() && !sameStation)
                staleIcyTitle_ = decodeIcyText(current);
            // A pause while the stream opens is the listener's last word: the start must not undo it.
            const quint64 pausesBefore = localPauses_;
            auto pendingOpen = openOnPlayer(url, kOpenLimit);
            co_await std::move(pendingOpen);
            if (!t.current())
                co_return;
            if (localPauses_ == pausesBefore)
                player_->play();
            // The player's reports during the open were left to us; take up what it says now.
            onPlayerState(player_->state());
            // The relay's playlist has its own watch; a stream the player reads itself gets this one.
            if (!hls_->isOpen())
                streamStall_->start();
        }
        if (!t.current())
            co_return;
        startIcyReader(stationUrl);
        reporter_->registerClick(station.stationUuid);
        // Paused while it opened: the pause already told the record so.
        if (state_.status != PlayStatus::paused) {
            reporter_->reportLater(true);
            reporter_->startHeartbeat();
        }
        prefetchSkipNeighbours();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error || !t.current())
        co_return;

    stopIcyReader();
    streamRelay_->close();
    streamStall_->stop();
    if (holdsError<SonosUnreachableException>(error) && isSonos()) {
        const QString speakerName = activeTargetName();
        qCWarning(lcPlayback).noquote() << "Sonos unreachable while starting" << station.name << ":"
                                        << redactSecrets(errorText(error));
        deps_.sonos->selectTarget(OutputTarget::local());
        positionPoll_->stop();
        auto replay = play(station, context);
        co_await std::move(replay);
        if (t.alive() && state_.status != PlayStatus::stopped)
            update({.errorNotice = playingHereInstead(speakerName)});
        co_return;
    }
    qCWarning(lcPlayback).noquote() << "Playback failed for" << station.name << ":" << redactSecrets(errorText(error));
    const bool noAudioOutput = holdsError<NoAudioOutputException>(error);
    if (recovery && recovery_->attempts() > 0 && !noAudioOutput) {
        // A replay that cannot open yet (the source is still away) is one more failed attempt: the
        // back-off goes on, and gives up with its own notice.
        recoverLiveRadio();
        co_return;
    }
    if (!noAudioOutput) // this computer's state, not a fault to report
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
    return streamRelay_->open(*token, stationUrl);
}

void AudioNotifier::prefetchSkipNeighbours()
{
    const auto token = deps_.currentToken();
    const QStringList urls = skipLists_.neighbourUrls();
    if (urls.isEmpty() || !token || !deps_.proxyApi)
        return;
    detach([](std::shared_ptr<ProxyApi> api, QString token, QStringList urls) -> QCoro::Task<void> {
        try {
            auto pending = api->hlsPrefetch(token, urls);
            co_await std::move(pending);
        } catch (...) {
        }
    }(deps_.proxyApi(), *token, urls), QStringLiteral("relay prefetch"));
}

// ---- episodes and recordings

QCoro::Task<bool> AudioNotifier::openHere(PlaybackTicket t, QString source, qint64 resumeAt)
{
    player_->setVolume(level_->level());
    player_->setSpeed(level_->speed());
    // The player may report itself playing before the open has ended; a pause the listener asks for
    // then must not be undone by this start.
    const quint64 pausesBefore = localPauses_;
    auto pendingOpen = openOnPlayer(source, std::nullopt);
    co_await std::move(pendingOpen);
    if (!t.current())
        co_return false;
    if (resumeAt > 0)
        player_->seek(double(resumeAt));
    if (localPauses_ == pausesBefore)
        player_->play();
    // The player's reports during the open were left to us; take up what it says now.
    onPlayerState(player_->state());
    co_return true;
}

QCoro::Task<void> AudioNotifier::playEpisode(PodcastEpisode episode, Podcast podcast,
                                             std::optional<QList<PodcastEpisode>> context)
{
    if (life_->disposed)
        co_return;
    const PlaybackTicket t = nextTicket();
    skipLists_.setEpisodes(context, episode, podcast);
    stopIcyReader();
    positionPoll_->stop();
    positions_->stop();
    positions_->claim();
    streamStall_->stop();
    {
        PlayerState next = onDemandState();
        next.episode = episode;
        next.podcast = podcast;
        setState(std::move(next));
    }

    // Where the account left off; nothing counts below a second or once completed.
    qint64 resumeAt = 0;
    if (const auto token = deps_.currentToken(); token && deps_.podcastApi) {
        try {
            auto api = deps_.podcastApi();
            auto pending = api->getPosition(episode.episodeId, token);
            const EpisodePosition saved = EpisodePosition::fromJson(co_await std::move(pending));
            resumeAt = saved.completed || saved.positionSeconds < 1 ? 0 : saved.positionSeconds;
        } catch (...) {
            resumeAt = 0;
        }
    }
    if (!t.current())
        co_return;

    bool failed = false;
    try {
        if (isSonos()) {
            // A speaker fetches the episode itself: the server's URL, never a file of this computer.
            if (!isHttpUrl(episode.audioUrl))
                throw WavorlyException(QStringLiteral("not an http or https episode"));
            auto cast = link_->start(t, false, episode.audioUrl, episode.title);
            if (!co_await std::move(cast))
                co_return;
            if (resumeAt > 0) {
                auto pendingSeek = seek(Seconds(double(resumeAt)));
                co_await std::move(pendingSeek);
                if (!t.current())
                    co_return;
            }
            update({.status = PlayStatus::playing});
            positionPoll_->start();
        } else {
            const auto local = deps_.episodeFile ? deps_.episodeFile(episode.episodeId) : std::nullopt;
            const QString source = local ? QUrl::fromLocalFile(*local).toString() : episode.audioUrl;
            if (!local && !isHttpUrl(source))
                throw WavorlyException(QStringLiteral("not an http or https episode"));
            auto open = openHere(t, source, resumeAt);
            if (!co_await std::move(open))
                co_return;
        }
        positions_->start();
        if (state_.status != PlayStatus::paused) {
            reporter_->reportLater(true);
            reporter_->startHeartbeat();
        }
    } catch (...) {
        failed = true;
        qCWarning(lcPlayback).noquote() << "Episode failed to start:" << episode.title << ":"
                                        << redactSecrets(errorText(std::current_exception()));
    }
    if (!failed || !t.current())
        co_return;
    positions_->stop();
    PlayerState next = stoppedState();
    // A start that fails says so instead of leaving the listener with nothing.
    next.errorNotice = QStringLiteral("Couldn't play ") + quoted(episode.title) +
                       QStringLiteral(" — the episode may be unavailable.");
    setState(std::move(next));
}

QCoro::Task<void> AudioNotifier::playRecording(Recording recording, QString url, std::optional<QList<Recording>> context)
{
    if (life_->disposed)
        co_return;
    const PlaybackTicket t = nextTicket();
    skipLists_.setRecordings(context, recording);
    stopIcyReader();
    positionPoll_->stop();
    streamStall_->stop();
    {
        PlayerState next = onDemandState();
        next.recording = recording;
        next.recordingUrl = url;
        setState(std::move(next));
    }
    // A file plays only when it is this recording's own finished copy.
    const auto openLocally = [this, recording, url](PlaybackTicket t) -> QCoro::Task<void> {
        const QUrl parsed(url);
        const bool ownCopy = parsed.isLocalFile() && deps_.recordingFile &&
                             deps_.recordingFile(recording.id) == parsed.toLocalFile();
        if (!ownCopy && !isHttpUrl(url))
            throw WavorlyException(QStringLiteral("not an http or https recording"));
        auto open = openHere(t, url, 0);
        co_await std::move(open);
    };
    std::exception_ptr error;
    try {
        if (isSonos()) {
            const auto token = deps_.currentToken();
            if (!token || !deps_.recordingsApi)
                throw WavorlyException(QStringLiteral("Not logged in"));
            auto api = deps_.recordingsApi();
            auto pendingSigned = api->signedAudioUrl(*token, recording.id);
            const SignedAudioUrl signedUrl = co_await std::move(pendingSigned);
            if (!t.current())
                co_return;
            if (!isHttpUrl(signedUrl.url))
                throw WavorlyException(QStringLiteral("not an http or https recording"));
            const QString title = recording.trackTitle.isEmpty() ? recording.stationName : recording.trackTitle;
            auto cast = link_->start(t, signedUrl.stream, signedUrl.url, title);
            if (!co_await std::move(cast))
                co_return;
            update({.status = PlayStatus::playing});
            if (!signedUrl.stream)
                positionPoll_->start();
        } else {
            auto pending = openLocally(t);
            co_await std::move(pending);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!error || !t.current())
        co_return;
    const double volumeAtStart = state_.volume;
    if (isSonos()) {
        qCWarning(lcPlayback).noquote() << "Sonos unreachable while starting recording:"
                                        << redactSecrets(errorText(error));
        const QString notice = playingHereInstead(activeTargetName());
        // The change of output starts the recording again here; it then carries the notice.
        deps_.sonos->selectTarget(OutputTarget::local());
        positionPoll_->stop();
        update({.status = PlayStatus::loading, .errorNotice = notice});
        if (!t.current())
            co_return;
        error = {};
        try {
            auto pending = openLocally(t);
            co_await std::move(pending);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error || !t.current())
            co_return;
    }
    qCWarning(lcPlayback).noquote() << "Recording failed to start:" << redactSecrets(errorText(error));
    PlayerState next = stoppedState();
    next.volume = volumeAtStart;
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

bool AudioNotifier::canSkip() const { return skipLists_.canSkip(); }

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
    const SkipLists::Step step = skipLists_.step(delta);
    if (step.station) {
        auto pending = play(*step.station, skipLists_.stations());
        co_await std::move(pending);
    } else if (step.episode && step.podcast) {
        auto pending = playEpisode(*step.episode, *step.podcast, skipLists_.episodes());
        co_await std::move(pending);
    } else if (step.recording) {
        const auto url = recordingAudioUrl(*step.recording);
        if (!url)
            co_return;
        auto pending = playRecording(*step.recording, *url, skipLists_.recordings());
        co_await std::move(pending);
    }
}

std::optional<QString> AudioNotifier::recordingAudioUrl(const Recording &recording) const
{
    if (const auto local = deps_.recordingFile ? deps_.recordingFile(recording.id) : std::nullopt)
        return QUrl::fromLocalFile(*local).toString();
    const auto token = deps_.currentToken();
    if (token && deps_.recordingsApi)
        return deps_.recordingsApi()->audioUrl(*token, recording.id);
    return std::nullopt;
}

} // namespace wavorly
