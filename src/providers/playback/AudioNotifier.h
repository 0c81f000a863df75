#pragma once
// All playback of the app goes through this one holder (audioPlayerProvider): it owns the local player
// and the generation counter, publishes one PlayerState, and runs each start. The pieces a start sets
// going live in collaborators beside this file, each with its own fields and timers: the relay sessions,
// live recovery and the stall watch, the speaker link, cast and position poll, episode positions, the
// now-playing reports, the sleep timer, the skip lists and the local level.
//
// Generation rule: play and stop bump the counter before their first wait; a start that finds the
// counter moved on (or the holder disposed) after any of its waits ends without touching anything.
// Everything that waits for a start carries its ticket (PlaybackSession.h) and asks it after each wait.

#include "audio/AudioEngine.h"
#include "core/AsyncValue.h"
#include "core/DeviceIdentity.h"
#include "core/Errors.h"
#include "providers/playback/OutputTarget.h"
#include "providers/playback/PlaybackDependencies.h"
#include "providers/playback/LiveRecovery.h"
#include "providers/playback/PlaybackHost.h"
#include "providers/playback/PlayerState.h"
#include "providers/playback/SkipLists.h"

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
class EpisodePositions;
class HlsRelaySession;
class LocalLevel;
class NowPlayingReporter;
class SleepTimer;
class SpeakerCast;
class SpeakerLink;
class SpeakerPositionPoll;
class StreamRelaySession;
class StreamStallWatch;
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

// This computer cannot play sound at all; no replay of the stream would help.
class NoAudioOutputException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
};

class AudioNotifier : public QObject, private PlaybackHost
{
    Q_OBJECT
    Q_PROPERTY(wavorly::PlayerState state READ state NOTIFY stateChanged)

public:
    // Delays before the 1st to 6th replay of a live stream that ended or stalled.
    static constexpr std::array<int, 6> kRecoveryBackoffSeconds = LiveRecovery::kBackoffSeconds;
    static constexpr std::chrono::seconds kOpenLimit{15};
    static constexpr std::chrono::seconds kTokenMargin{60};
    static constexpr std::chrono::seconds kRetuneAfterPause{30};

    // `handler` is the media-session handler; this build has none.
    explicit AudioNotifier(AudioNotifierDependencies deps, QObject *handler = nullptr, QObject *parent = nullptr);
    ~AudioNotifier() override;

    const PlayerState &state() const override { return state_; }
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
    // The list the playing station was started from (its skip list); empty when there is none.
    QList<RadioStation> stationContext() const { return skipLists_.stations().value_or(QList<RadioStation>()); }
    // A finished offline copy, else the server's URL with the token, else none.
    std::optional<QString> recordingAudioUrl(const Recording &recording) const;
    // Releases everything; afterwards no state is published and every request in flight ends quietly.
    void dispose();
    // The account changed (a sign-out too): a recording or an own station is the previous account's and
    // is stopped and unloaded at once, with no now-playing record written; a catalogue station or an
    // episode plays on, but the episode's position is no longer saved to anyone.
    void onAccountChanged();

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
    // The sleep sheet's texts: its title as the state has it now, and its rows.
    Q_INVOKABLE QString sleepSheetTitle() const;
    Q_INVOKABLE static QString sleepChoiceLabel(int minutes);
    Q_INVOKABLE static QString sleepExtendLabel();
    Q_INVOKABLE static QString sleepEndOfEpisodeLabel();
    Q_INVOKABLE static QString sleepCancelLabel();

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
    static QString quoted(const QString &name);
    // What the collaborators reach of the holder.
    void setState(PlayerState next) override;
    void update(const PlayerState::Changes &changes) override;
    PlaybackTicket ticket() const override { return {life_, life_->generation}; }
    sonos::SonosSpeaker *speaker() const override;
    QString speakerUnreachable() const override;

    // A new start or stop: later answers for the one before it write nothing.
    PlaybackTicket nextTicket();
    bool superseded(int generation) const { return life_->disposed || generation != life_->generation; }
    bool isSonos() const { return onSpeaker(); }
    QString activeTargetName() const;
    bool isLiveRadio() const { return liveRadio(); }

    // Local player events and titles.
    void listenDirectPlayer();
    void onPlayerState(AudioEngine::State engineState);
    // Ends what plays, with the player's reason, when it could not open an audio output.
    void stopForNoAudioOutput();
    void listenIcyMetadata();
    void startIcyReader(const QString &url);
    void stopIcyReader();
    QCoro::Task<void> openOnPlayer(QString url, std::optional<std::chrono::milliseconds> limit);
    QCoro::Task<void> reopenLive(QString url);
    void setLocalEngineVolume(double level);

    // Live start.
    QCoro::Task<void> playStation(RadioStation station, std::optional<QList<RadioStation>> context, bool recovery);
    bool liveTransportIsHls() const;
    QCoro::Task<std::optional<QString>> ensureFreshStreamToken();
    QString hlsFallbackUrl(const RadioStation &station, const std::optional<QString> &token);
    // False: superseded while it waited; the start ends without touching anything.
    QCoro::Task<bool> playOnSpeaker(RadioStation station, QString url, PlaybackTicket ticket);
    void endLiveSession();
    void recoverLiveRadio();
    void prefetchSkipNeighbours();
    QCoro::Task<void> skip(int delta);
    PlayerState onDemandState() const;
    // An episode or a recording on this device, at the local level and speed, from `resumeAt` seconds;
    // false when the start stopped being current during the open.
    QCoro::Task<bool> openHere(PlaybackTicket ticket, QString source, qint64 resumeAt);
    PlayerState stoppedState() const;

    // Stops.
    QCoro::Task<void> stopForTakeover(QString deviceName);
    void unloadForAccountChange();
    // What plays, reads and reports alongside the audio, all stopped: the ICY reader, the position
    // polls, the heartbeat, the stall watch, the relay and the live session.
    void stopLiveMachinery();

    // Speakers: pause, resume, the live window, a change of output, the adoption of a cast left playing.
    QCoro::Task<void> sonosPauseLive();
    QCoro::Task<void> sonosResumeLive();
    void onSonosStateChanged();
    void onTargetChanged(const OutputTarget &previous, const OutputTarget &next);
    QCoro::Task<bool> adoptCast(CastSession cast, OutputTarget target, sonos::SonosSpeaker *speaker, QString uri,
                                PlaybackTicket ticket);
    void onSpeakerItemEnded();

    AudioNotifierDependencies deps_;
    QObject *handler_ = nullptr;
    std::unique_ptr<AudioEngine> player_;
    PlayerState state_;
    std::shared_ptr<PlaybackLife> life_ = std::make_shared<PlaybackLife>();

    std::unique_ptr<IcyMetadataReader> icyReader_;
    std::optional<QString> staleIcyTitle_;
    // An open on the local player is being waited for: its own failure handling covers the player's end.
    int openWaits_ = 0;
    // Counts the pauses asked for here, so that a start whose open was paused meanwhile stays paused.
    quint64 localPauses_ = 0;
    std::optional<QDateTime> localPausedAt_;
    OutputTarget lastTarget_ = OutputTarget::local();

    // Declared in the order they need each other; released in reverse.
    std::unique_ptr<LocalLevel> level_;
    SkipLists skipLists_;
    std::unique_ptr<LiveRecovery> recovery_;
    std::unique_ptr<StreamStallWatch> streamStall_;
    std::unique_ptr<HlsRelaySession> hls_;
    std::unique_ptr<StreamRelaySession> streamRelay_;
    std::unique_ptr<SpeakerLink> link_;
    std::unique_ptr<SpeakerCast> cast_;
    std::unique_ptr<SpeakerPositionPoll> positionPoll_;
    std::unique_ptr<EpisodePositions> positions_;
    double lastPlayerPosition_ = 0; // the local player's last report, published or not
    std::unique_ptr<NowPlayingReporter> reporter_;
    std::unique_ptr<SleepTimer> sleep_;
};

} // namespace wavorly
