#pragma once
// All playback of the app goes through this one holder (audioPlayerProvider): it owns the local player,
// the skip lists, every playback timer and the generation counter, and publishes one PlayerState.
//
// Generation rule: play and stop bump the counter before their first wait; a start that finds the
// counter moved on (or the holder disposed) after any of its waits ends without touching anything.

#include "audio/AudioEngine.h"
#include "core/AsyncValue.h"
#include "core/DeviceIdentity.h"
#include "core/Errors.h"
#include "providers/playback/OutputTarget.h"
#include "providers/playback/PlayerState.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class HttpClient;
class Preferences;
class IcyMetadataReader;
class PodcastApi;
class ProxyApi;
class RadioApi;
class RecordingsApi;
class SonosNotifier;
class Timer;
class Wakeup;
struct CastSession;
namespace sonos {
class SonosSpeaker;
}

// A speaker failed while a station started; playback moves to this device.
class SonosUnreachableException : public WavorlyException
{
public:
    explicit SonosUnreachableException(const QString &failure);
};

// A station that can be neither relayed nor handed to a speaker unchanged.
class SonosCastUnavailableException : public WavorlyException
{
public:
    SonosCastUnavailableException();
};

// What playback reads of the account: the current token, its expiry, and the one shared refresh.
struct AudioAccount
{
    std::function<std::optional<QString>()> accessToken;
    std::function<std::optional<QDateTime>()> tokenExpiry;
    std::function<QCoro::Task<std::optional<QString>>()> refreshAccessToken;
};

struct AudioNotifierDependencies
{
    AudioAccount account;
    // The token-bound API clients as they are now; the container rebuilds them when the token changes.
    std::function<std::shared_ptr<ProxyApi>()> proxyApi;
    std::function<std::shared_ptr<RadioApi>()> radioApi;
    std::function<std::shared_ptr<PodcastApi>()> podcastApi;
    std::function<std::shared_ptr<RecordingsApi>()> recordingsApi;
    // The local file of a finished episode download or recording copy, checked at the moment of asking.
    std::function<std::optional<QString>(const QString &episodeId)> episodeFile;
    std::function<std::optional<QString>(const QString &recordingId)> recordingFile;
    // For the relay's playlist and now-playing document: no token goes there.
    std::shared_ptr<HttpClient> plainClient;
    std::shared_ptr<Clock> clock;
    SonosNotifier *sonos = nullptr; // none: this device is the only output
    std::shared_ptr<Preferences> preferences; // "localVolume" and "playbackSpeed"; none keeps nothing
    AsyncValue<DeviceIdentity> *deviceIdentity = nullptr;
    AudioEngine::Options engine;
    // The API base URL as the account settings hold it; a speaker fetches relay casts from there.
    QString syncServerHost;
};

class AudioNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::PlayerState state READ state NOTIFY stateChanged)

public:
    // Delays before the 1st to 6th replay of a live stream that ended or stalled.
    static constexpr std::array<int, 6> kRecoveryBackoffSeconds{2, 3, 5, 8, 13, 21};
    static constexpr std::chrono::seconds kOpenLimit{15};
    static constexpr std::chrono::seconds kHlsKeepalive{60};
    static constexpr std::chrono::seconds kHlsNowPlayingPoll{15};
    static constexpr std::chrono::seconds kHlsStallTick{8};
    static constexpr std::chrono::seconds kHlsStallLimit{38};
    static constexpr std::chrono::seconds kRelayKeepalive{60};
    static constexpr std::chrono::seconds kRelayReconnect{3000};
    static constexpr std::chrono::seconds kRelayRetry{60};
    static constexpr std::chrono::seconds kRecoveryReset{20};
    static constexpr std::chrono::seconds kTokenMargin{60};
    static constexpr std::chrono::seconds kTakeoverHeartbeat{8};
    static constexpr std::chrono::seconds kTakeoverFreshness{25};
    static constexpr std::chrono::seconds kRetuneAfterPause{30};
    static constexpr std::chrono::milliseconds kLevelSaveDelay{500};
    static constexpr std::chrono::seconds kSleepFade{30};
    static constexpr std::chrono::milliseconds kSleepFadeStep{500};
    static constexpr std::chrono::minutes kSleepExtension{15};
    static constexpr std::chrono::seconds kEndOfEpisodeTolerance{10};
    static constexpr double kMinSpeed = 0.25;
    static constexpr double kMaxSpeed = 3.0;
    static constexpr std::chrono::seconds kEpisodeSave{15};
    // Speakers: transport commands, volume and uid reads, the relay cushion and the live window.
    static constexpr std::chrono::seconds kSonosTransportLimit{4};
    static constexpr std::chrono::seconds kSonosReadLimit{2};
    static constexpr int kSonosCushionSegments = 4;
    static constexpr std::chrono::seconds kSonosCushionRetry{2};
    static constexpr std::chrono::seconds kSonosCushionLimit{45};
    static constexpr std::chrono::seconds kSonosPlaylistRequestLimit{5};
    static constexpr std::chrono::seconds kSonosWindowPoll{8};
    static constexpr std::chrono::seconds kSonosPositionPoll{1};
    static constexpr std::chrono::seconds kSonosPausedTick{1};
    static constexpr std::chrono::milliseconds kSonosPauseVerifyDelay{350};
    static constexpr int kSonosPauseRounds = 4;
    // The relay's live point, as the speaker's delay field counts it.
    static constexpr int kSonosLiveBack = 18;

    // `handler` is the media-session handler; this build has none.
    explicit AudioNotifier(AudioNotifierDependencies deps, QObject *handler = nullptr, QObject *parent = nullptr);
    ~AudioNotifier() override;

    const PlayerState &state() const { return state_; }
    AudioEngine &player() { return *player_; }

    // Starts a live station; `context` is the list it was chosen from, for skipping. Never fails.
    QCoro::Task<void> play(RadioStation station, std::optional<QList<RadioStation>> context = std::nullopt);
    QCoro::Task<void> stop();
    // On-demand items: an episode resumes at the account's saved position; a recording plays from `url`.
    QCoro::Task<void> playEpisode(PodcastEpisode episode, Podcast podcast,
                                  std::optional<QList<PodcastEpisode>> context = std::nullopt);
    QCoro::Task<void> playRecording(Recording recording, QString url,
                                    std::optional<QList<Recording>> context = std::nullopt);
    // The item of another device's now-playing record; a field of the wrong type fails to the caller.
    QCoro::Task<void> playFromNowPlaying(QJsonObject record);
    QCoro::Task<void> skipToNext();
    QCoro::Task<void> skipToPrevious();
    bool canSkip() const;
    // A finished offline copy, else the server's URL with the token, else none.
    std::optional<QString> recordingAudioUrl(const Recording &recording) const;
    // Releases everything; afterwards no state is published and every request in flight ends quietly.
    void dispose();

    // Transport and level. On this device only; a speaker's branches come with casting.
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> toggleMute();
    QCoro::Task<void> setSpeed(double speed);
    QCoro::Task<void> seek(Seconds position);
    // Moves within a live window; positive towards live.
    QCoro::Task<void> dvrNudge(int seconds);
    // Moves a live cast on a speaker to `back` (the delay behind live plus 18).
    QCoro::Task<void> sonosDvrSeek(int back);
    // Takes over a relay cast that a speaker still plays from an earlier run; true when it did.
    QCoro::Task<bool> adoptOrphanedCast();

    // Sleep timer: a fade over the last 30 s on this device, then stop.
    Q_INVOKABLE void setSleepTimer(qint64 milliseconds);
    Q_INVOKABLE void extendSleepTimer();
    Q_INVOKABLE void cancelSleepTimer();
    Q_INVOKABLE void setSleepAtEndOfEpisode();
    // "95s", "45m", "1h05"; a negative time counts as 0.
    Q_INVOKABLE static QString formatSleepRemaining(qint64 milliseconds);
    // A speed as the speed menu writes it: "1", "2", "0.75", "1.25".
    Q_INVOKABLE static QString speedLabel(double speed);
    // Milliseconds until the sleep timer ends; 0 when none is set.
    Q_INVOKABLE qint64 sleepRemainingMs() const;

    // For QML: start without waiting.
    Q_INVOKABLE void pausePlayback();
    Q_INVOKABLE void resumePlayback();
    Q_INVOKABLE void changeVolume(double volume);
    Q_INVOKABLE void changeSpeed(double speed);
    Q_INVOKABLE void mute();
    Q_INVOKABLE void nudge(int seconds);
    Q_INVOKABLE void seekLiveCast(int back);

    Q_INVOKABLE void clearErrorNotice();
    Q_INVOKABLE void clearTakeoverNotice();
    // For QML: start or stop without waiting.
    Q_INVOKABLE void playStation(const wavorly::RadioStation &station, const QVariantList &context = {});
    Q_INVOKABLE void stopPlayback();
    Q_INVOKABLE void playFromNowPlayingRecord(const QJsonObject &record);
    Q_INVOKABLE void seekTo(double seconds);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

    // Speaker casting. The relay window: the sum of the "#EXTINF:" durations (a duration that does not
    // read as a number counts 0).
    static double playlistWindowSec(const QString &playlist);
    // A URL without its scheme ("http://a/b" gives "a/b"): what identifies our stream on a speaker.
    static QString schemeless(const QString &url);
    // The delay of a cast URI: the digits after "?back=" or "&back="; 0 when there are none.
    static int castBackIn(const QString &uri);
    // "H:MM:SS" as a speaker reports positions; none for empty text or another number of parts.
    static std::optional<Seconds> parseHms(const QString &text);
    // A position as a speaker's Seek takes it: 3725 s gives "1:02:05".
    static QString formatHms(Seconds position);

    // The notice of a failed station start.
    static QString playbackErrorMessage(const std::exception_ptr &error, const QString &stationName);
    // "_LiveTransport.hls" or "_LiveTransport.direct" as the start would choose it now.
    bool wouldUseRelay() const { return liveTransportIsHls(); }
    bool isHlsUrl(const QString &url) const;

Q_SIGNALS:
    void stateChanged();

private:
    struct Timers;

    void setState(PlayerState next);
    void update(const PlayerState::Changes &changes);
    bool superseded(int generation) const { return disposed_ || generation != generation_; }
    bool isSonos() const;
    sonos::SonosSpeaker *speaker() const;
    QString sonosUnreachable() const;
    QString activeTargetName() const;
    bool isLiveRadio() const { return state_.station && !state_.recording && !state_.episode; }
    std::optional<QString> currentToken() const;

    // Local player events.
    void listenDirectPlayer();
    void onPlayerState(AudioEngine::State engineState);
    void listenIcyMetadata();

    // Live start.
    QCoro::Task<void> playStation(RadioStation station, std::optional<QList<RadioStation>> context, bool recovery);
    bool liveTransportIsHls() const;
    QCoro::Task<std::optional<QString>> ensureFreshStreamToken();
    QString hlsFallbackUrl(const RadioStation &station, const std::optional<QString> &token);
    QCoro::Task<void> openOnPlayer(QString url, std::optional<std::chrono::milliseconds> limit);
    // False: superseded while it waited; the start ends without touching anything.
    QCoro::Task<bool> playOnSpeaker(RadioStation station, QString url, int generation);
    void setStationContext(const std::optional<QList<RadioStation>> &context, const RadioStation &station);
    void setEpisodeContext(const std::optional<QList<PodcastEpisode>> &context, const PodcastEpisode &episode,
                           const Podcast &podcast);
    void setRecordingContext(const std::optional<QList<Recording>> &context, const Recording &recording);
    void clearSkipContext();
    QCoro::Task<void> skip(int delta);
    PlayerState onDemandState() const;

    // Episode positions.
    QCoro::Task<void> saveEpisodePosition(bool completed = false);
    void startEpisodeSave();
    void stopEpisodeSave();

    // HLS relay session.
    void startHlsKeepalive();
    void stopHlsKeepalive();
    QCoro::Task<void> hlsKeepaliveTick();
    void prefetchSkipNeighbours();
    void startHlsNowPlayingPoll(const QString &url);
    void stopHlsNowPlayingPoll();
    QCoro::Task<void> pollHlsNowPlaying();
    void startHlsStallWatch();
    void stopHlsStallWatch();
    QCoro::Task<void> hlsStallTick();

    // Stream relay.
    void startRelayKeepalive();
    void stopRelayKeepalive();
    void armRelayReconnect(std::chrono::milliseconds delay = kRelayReconnect);
    QCoro::Task<void> onRelayReconnectDue();
    QCoro::Task<void> reopenLive(QString url);
    void cancelRelayReconnect();

    // Recovery.
    void recoverLiveRadio();
    void armLiveRecoverReset();
    void cancelLiveRecovery();

    // Titles.
    void startIcyReader(const QString &url);
    void stopIcyReader();

    // The account's now-playing record and the takeover heartbeat.
    QCoro::Task<void> reportNowPlaying(bool playing);
    void registerClick(const QString &stationId);
    void startTakeoverTimer();
    void stopTakeoverTimer();
    QCoro::Task<void> heartbeat();
    QCoro::Task<void> stopForTakeover(QString deviceName);

    // Level and speed.
    void initLocalLevel();
    void adoptLocalLevel(double level);
    void saveLocalLevel();
    void setLocalEngineVolume(double level);
    void loadSavedSpeed();
    void applyEngineSpeed(double speed);

    // Speakers: transport, volume, casting and its server record, the live window.
    using SpeakerCommand = std::function<QCoro::Task<void>(sonos::SonosSpeaker &)>;
    QCoro::Task<sonos::SonosSpeaker *> transportSpeaker();
    QCoro::Task<bool> sonosTransport(SpeakerCommand command);
    QCoro::Task<void> adoptSpeakerVolume();
    // Hands `uri` to the transport speaker and takes over the chosen speaker's volume. False: the holder
    // went away or the start (when `generation` is given) was superseded meanwhile. Failures reach the caller.
    QCoro::Task<bool> startOnSpeaker(bool forceRadio, QString uri, QString title, std::optional<int> generation);
    QCoro::Task<std::optional<QString>> fetchRelayPlaylist(QString url);
    QCoro::Task<void> waitForSonosCushion(int generation);
    QCoro::Task<void> sonosCastAt(int back);
    QCoro::Task<void> recordCast(RadioStation station, QString key);
    QCoro::Task<QString> sinkIdFor(sonos::SonosSpeaker *speaker, QString fallback);
    QCoro::Task<void> forgetCast();
    void startSonosWindowPoll();
    void stopSonosWindowPoll();
    QCoro::Task<void> sonosWindowTick();
    void onSonosStateChanged();
    void onTargetChanged(const OutputTarget &previous, const OutputTarget &next);
    QCoro::Task<bool> adoptCast(CastSession cast, OutputTarget target, sonos::SonosSpeaker *speaker, QString uri);
    // Speakers: the position poll, pause and resume.
    void startSonosPolling();
    void stopSonosPolling();
    QCoro::Task<void> sonosPollTick();
    QCoro::Task<bool> sonosPauseVerified();
    QCoro::Task<void> sonosPauseLive();
    void startSonosPausedTicker();
    void stopSonosPausedTicker();
    void clearSonosPause();
    QCoro::Task<void> sonosResumeLive();
    QCoro::Task<bool> sonosTransportHijacked();
    std::optional<QList<RadioStation>> stationSkipList() const;
    // A wait on the holder's clock that dispose cuts short; check the holder is alive after it.
    QCoro::Task<void> nap(std::chrono::milliseconds delay);

    // Sleep timer.
    void armSleepTimer();
    void beginSleepFade();
    QCoro::Task<void> finishSleep();
    void cancelSleepMachinery(bool restoreVolume = false);
    bool maybeSleepAfterEpisode();

    AudioNotifierDependencies deps_;
    QObject *handler_ = nullptr;
    std::unique_ptr<AudioEngine> player_;
    PlayerState state_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    int generation_ = 0;
    QList<RadioStation> stationContext_;
    int stationIndex_ = -1;
    QList<PodcastEpisode> episodeContext_;
    int episodeIndex_ = -1;
    std::optional<Podcast> episodeContextPodcast_;
    QList<Recording> recordingContext_;
    int recordingIndex_ = -1;
    double localLevel_ = 1.0;
    std::optional<double> levelBeforeMute_;
    double savedSpeed_ = 1.0;
    std::optional<QDateTime> localPausedAt_;

    std::unique_ptr<IcyMetadataReader> icyReader_;
    std::optional<QString> staleIcyTitle_;
    // An open on the local player is being waited for: its own failure handling covers the player's end.
    int openWaits_ = 0;

    std::optional<QString> hlsStationKey_;
    std::optional<QString> hlsPlaylistUrl_;
    std::optional<QString> hlsNowPlayingUrl_;
    std::optional<QString> hlsNewestSegment_;
    std::optional<QDateTime> hlsNewestSegmentAt_;
    int hlsStallMisses_ = 0;

    // The cast on a speaker and its record on the server.
    int castBackSec_ = 0;
    std::optional<QString> castPath_;
    std::optional<QString> castSinkId_;
    std::optional<QString> castStationKey_;
    std::optional<QString> castTargetId_; // the output the record was written for
    bool sonosWindowBusy_ = false;
    OutputTarget lastTarget_ = OutputTarget::local();
    // A live cast paused on a speaker.
    std::optional<QDateTime> sonosPausedAt_;
    std::optional<int> pausedCastBackSec_;
    std::optional<int> pausedDvrBackSec_;
    // The position poll of episodes and recordings on a speaker.
    int sonosPollFailures_ = 0;
    int sonosDriftCount_ = 0;
    bool sonosPollBusy_ = false;
    QList<std::weak_ptr<Wakeup>> naps_;

    std::optional<QString> relayStationUrl_;
    std::optional<QString> relaySid_;

    int liveRecoverAttempts_ = 0;
    std::optional<RadioStation> liveRecoverStation_;

    std::unique_ptr<Timers> timers_;
};

} // namespace wavorly
