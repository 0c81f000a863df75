#pragma once
// What the player bar and the now-playing screens show of the one playback holder and the output
// targets, and what their controls do. The screens bind to it and hold no rules of their own.

#include "providers/playback/AudioNotifier.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/playback/PlayerState.h"
#include "providers/playback/SonosNotifier.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace wavorly {

// Which item the player bar describes: an episode before a recording before a station.
struct PlayerBarFacts
{
    bool visible = false;
    QString screen;  // "EpisodeNowPlayingScreen", "RecordingNowPlayingScreen" or "NowPlayingScreen"
    QString title;
    QString subtitle;
    QString artKind; // "podcast", "recording", "station" or ""
    QString artUrl;
};
PlayerBarFacts playerBarFacts(const PlayerState &state);

// The station player's live-window bar over its fixed 0..600 s axis, live at the right end.
struct LiveBar
{
    static constexpr double kAxis = 600;
    static constexpr double kSnapToLive = 8;
    static constexpr int kSonosLiveOffset = 18;

    enum Mode { none, inert, active };
    Mode mode = none;
    bool sonos = false;
    double behind = 0; // seconds behind live, as the model gives it
    double window = 0; // the reachable window, as the model gives it
    double reachableStart = kAxis;
    double knob = kAxis;

    // Seconds behind live asked for by a press at axis time x.
    int behindAt(double x) const;
    // On this device: the position in seconds that is `behindLive` seconds behind live.
    int localPositionFor(int behindLive) const;
    // On a speaker: the cast's delay for `behindLive` seconds behind live (its live point is 18).
    static int castBackFor(int behindLive) { return behindLive + kSonosLiveOffset; }
};
LiveBar liveBarOf(const PlayerState &state);

// The station player's favourite star: shown to a signed-in user, filled when the user's list holds the
// station. The list is empty while it loads or after it failed, so the star is then outlined.
struct FavouriteStar
{
    bool shown = false;
    bool filled = false;
};
FavouriteStar favouriteStarOf(const PlayerState &state, bool signedIn, const QList<RadioStation> &myStations);

// The on-demand players' jumps: never before 0, never past a known duration.
double backTarget(double positionSeconds, double seconds);
double forwardTarget(double positionSeconds, double durationSeconds, double seconds);
// The scrub bar's axis end: the whole milliseconds of the duration in seconds, 0 when unknown.
double scrubTotal(std::optional<Seconds> duration);

class NowPlayingModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::AudioNotifier *audio READ audio WRITE setAudio NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::SonosNotifier *sonos READ sonos WRITE setSonos NOTIFY inputsChanged)
    // Whether a live-stream capture runs, whichever station it captures; nothing sets it until
    // recordings exist.
    Q_PROPERTY(bool captureRunning READ captureRunning WRITE setCaptureRunning NOTIFY inputsChanged)
    // The user's own stations and whether the user is signed in, for the favourite star.
    Q_PROPERTY(wavorly::MyStationsNotifier *myStations READ myStations WRITE setMyStations NOTIFY inputsChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY inputsChanged)

    // The loaded item and the player bar.
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString artKind READ artKind NOTIFY changed)
    Q_PROPERTY(QString artUrl READ artUrl NOTIFY changed)
    Q_PROPERTY(bool showRecBadge READ captureRunning NOTIFY inputsChanged)
    Q_PROPERTY(bool hasStation READ hasStation NOTIFY changed)
    Q_PROPERTY(bool hasEpisode READ hasEpisode NOTIFY changed)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY changed)

    // Transport and level.
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool canSkip READ canSkip NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(QString volumeIcon READ volumeIcon NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)

    // The output.
    Q_PROPERTY(QString outputName READ outputName NOTIFY changed)
    Q_PROPERTY(bool outputIsSpeaker READ outputIsSpeaker NOTIFY changed)
    // The targets in the order of the output list: [{name, isSpeaker, active}].
    Q_PROPERTY(QVariantList targets READ targets NOTIFY changed)
    Q_PROPERTY(bool discovering READ discovering NOTIFY changed)

    // The station player.
    Q_PROPERTY(QVariant station READ stationVariant NOTIFY changed)
    // The player's skip list for the station's detail screen; empty when there is none.
    Q_PROPERTY(QVariantList stationContext READ stationContext NOTIFY changed)
    Q_PROPERTY(QString stationName READ stationName NOTIFY changed)
    Q_PROPERTY(QString favicon READ favicon NOTIFY changed)
    Q_PROPERTY(QString streamTitle READ streamTitle NOTIFY changed)
    Q_PROPERTY(bool hasStreamTitle READ hasStreamTitle NOTIFY changed)
    Q_PROPERTY(QString placeLabel READ placeLabel NOTIFY changed)
    Q_PROPERTY(QString formatLine READ formatLine NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    Q_PROPERTY(bool showFavourite READ showFavourite NOTIFY changed)
    Q_PROPERTY(bool favourite READ favourite NOTIFY changed)
    // 0 none, 1 inert, 2 active.
    Q_PROPERTY(int liveMode READ liveMode NOTIFY changed)
    Q_PROPERTY(double liveReachableStart READ liveReachableStart NOTIFY changed)
    Q_PROPERTY(double liveKnob READ liveKnob NOTIFY changed)
    Q_PROPERTY(bool showLiveSkips READ showLiveSkips NOTIFY changed)
    Q_PROPERTY(bool liveSkipsEnabled READ liveSkipsEnabled NOTIFY changed)

    // The on-demand players.
    Q_PROPERTY(double position READ position NOTIFY changed)   // -1 when unknown
    Q_PROPERTY(double duration READ duration NOTIFY changed)   // -1 when unknown
    Q_PROPERTY(double scrubTotal READ scrubTotalValue NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool hasTranscript READ hasTranscript NOTIFY changed)
    // The loaded episode, for the transcript screen; undefined when none is loaded.
    Q_PROPERTY(QVariant episode READ episodeVariant NOTIFY changed)
    Q_PROPERTY(QString onDemandSubtitle READ onDemandSubtitle NOTIFY changed)
    Q_PROPERTY(QString recordingInfo READ recordingInfo NOTIFY changed)

public:
    explicit NowPlayingModel(QObject *parent = nullptr);

    AudioNotifier *audio() const { return audio_; }
    void setAudio(AudioNotifier *audio);
    SonosNotifier *sonos() const { return sonos_; }
    void setSonos(SonosNotifier *sonos);
    bool captureRunning() const { return captureRunning_; }
    void setCaptureRunning(bool v);
    MyStationsNotifier *myStations() const { return myStations_; }
    void setMyStations(MyStationsNotifier *stations);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool v);

    const PlayerState &state() const { return state_; }
    bool active() const { return bar_.visible; }
    QString screen() const { return bar_.screen; }
    QString title() const { return bar_.title; }
    QString subtitle() const { return bar_.subtitle; }
    QString artKind() const { return bar_.artKind; }
    QString artUrl() const { return bar_.artUrl; }
    bool hasStation() const { return state_.station.has_value(); }
    bool hasEpisode() const { return state_.episode.has_value(); }
    bool hasRecording() const { return state_.recording.has_value(); }
    bool playing() const { return state_.status == PlayStatus::playing; }
    bool loading() const { return state_.status == PlayStatus::loading; }
    bool canSkip() const;
    double volume() const { return state_.volume; }
    QString volumeIcon() const;
    double speed() const { return state_.speed; }
    QString outputName() const;
    bool outputIsSpeaker() const;
    QVariantList targets() const;
    bool discovering() const;
    QVariant stationVariant() const { return QVariant::fromValue(state_.stationValue()); }
    QVariantList stationContext() const;
    QString stationName() const { return state_.stationValue().name; }
    QString favicon() const { return state_.stationValue().favicon; }
    QString streamTitle() const { return state_.streamTitleText(); }
    bool hasStreamTitle() const { return state_.streamTitle.has_value(); }
    QString placeLabel() const { return state_.stationValue().placeLabel(); }
    QString formatLine() const;
    QStringList tags() const;
    bool showFavourite() const { return star().shown; }
    bool favourite() const { return star().filled; }
    int liveMode() const { return int(live_.mode); }
    double liveReachableStart() const { return live_.reachableStart; }
    double liveKnob() const { return live_.knob; }
    bool showLiveSkips() const { return state_.liveSeekable || state_.sonosDvrActive; }
    bool liveSkipsEnabled() const { return state_.sonosDvrActive || state_.liveDvrAvailable(); }
    double position() const { return state_.positionSeconds(); }
    double duration() const { return state_.durationSeconds(); }
    double scrubTotalValue() const { return scrubTotal(state_.duration); }
    QString positionText() const;
    QString durationText() const;
    bool hasTranscript() const { return state_.episode && !state_.episode->transcripts.isEmpty(); }
    QVariant episodeVariant() const { return state_.episode ? QVariant::fromValue(*state_.episode) : QVariant(); }
    QString onDemandSubtitle() const;
    QString recordingInfo() const;

    // The controls; each starts its operation without waiting for it.
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void stop();
    // Removes the station from the user's list when it is there, else adds it unchanged. The star
    // follows the list once it has been reloaded.
    Q_INVOKABLE void toggleFavourite();
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void skipPrevious();
    Q_INVOKABLE void skipNext();
    // A press or drag on the live bar at axis time x.
    Q_INVOKABLE void liveSeekAt(double x);
    Q_INVOKABLE void liveNudge(int seconds);
    // A press or drag on the scrub bar at time t, in seconds.
    Q_INVOKABLE void scrubTo(double t);
    Q_INVOKABLE void jumpBack30();
    Q_INVOKABLE void jumpForward30();
    Q_INVOKABLE void selectTarget(int index);
    Q_INVOKABLE void discover();

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    void refresh();
    FavouriteStar star() const;

    QPointer<AudioNotifier> audio_;
    QPointer<SonosNotifier> sonos_;
    QPointer<MyStationsNotifier> myStations_;
    QMetaObject::Connection audioConnection_, sonosConnection_, myStationsConnection_;
    bool captureRunning_ = false;
    bool signedIn_ = false;
    PlayerState state_;
    PlayerBarFacts bar_;
    LiveBar live_;
};

} // namespace wavorly
