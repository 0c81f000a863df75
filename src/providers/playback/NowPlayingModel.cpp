/*
 * Turns the playback state into display values and screen input into calls on the notifiers. A
 * state change in the audio notifier runs refresh(), which copies the state and derives the player
 * bar and live bar from it before announcing the change. Output targets, the skip context and the
 * user's stations are read from their notifiers at the time of the call instead. The controls
 * don't alter the copied state: a result shows once a notifier reports it. The live bar is
 * computed in two directions that must agree, from state to knob and from a press to a seek.
 */
#include "providers/playback/NowPlayingModel.h"

#include "providers/playback/AudioNotifier.h"
#include "providers/playback/PlaybackFormat.h"
#include "providers/playback/SonosNotifier.h"

#include <algorithm>
#include <cmath>

namespace wavorly {

PlayerBarFacts playerBarFacts(const PlayerState &state)
{
    PlayerBarFacts f;
    f.visible = state.isActive();
    if (state.episode) {
        f.screen = QStringLiteral("EpisodeNowPlayingScreen");
        f.title = state.episode->title;
        f.subtitle = state.podcast ? state.podcast->title : QString();
        f.artKind = QStringLiteral("podcast");
        // The episode's own image wins, then the podcast's; with neither the URL stays empty.
        f.artUrl = !state.episode->imageUrl.isEmpty() ? state.episode->imageUrl
                   : state.podcast                   ? state.podcast->imageUrl
                                                     : QString();
    } else if (state.recording) {
        f.screen = QStringLiteral("RecordingNowPlayingScreen");
        f.title = state.recording->displayTitle();
        f.subtitle = state.recording->displaySubtitle();
        f.artKind = QStringLiteral("recording");
    } else if (state.station) {
        f.screen = QStringLiteral("NowPlayingScreen");
        f.title = state.station->name;
        // An empty stream title is a title: it does not fall back to the country.
        f.subtitle = state.streamTitle ? *state.streamTitle : state.station->country;
        f.artKind = QStringLiteral("station");
        f.artUrl = state.station->favicon;
    }
    return f;
}

LiveBar liveBarOf(const PlayerState &state)
{
    LiveBar bar;
    if (state.sonosDvrActive) {
        bar.sonos = true;
        // The cast's figures count its live point as 18, so that is taken off both: 78 back in a
        // window of 318 becomes 60 behind in a window of 300.
        bar.behind = state.sonosDvrBackSec - LiveBar::kSonosLiveOffset;
        bar.window = state.sonosDvrWindowSec - LiveBar::kSonosLiveOffset;
    } else if (state.liveSeekable) {
        // Both times are cut to whole seconds before subtracting: a duration of 300.9 and a
        // position of 240.2 give 60 behind. An unknown time counts as 0.
        bar.window = state.duration ? double(qint64(state.duration->count())) : 0.0;
        bar.behind = bar.window - (state.position ? double(qint64(state.position->count())) : 0.0);
    } else {
        return bar;
    }
    // An inert bar keeps the default knob and reachable start, both at the live end.
    if (!state.sonosDvrActive && !state.liveDvrAvailable()) {
        bar.mode = LiveBar::inert;
        return bar;
    }
    bar.mode = LiveBar::active;
    // Less than 8 s behind is drawn as live: 7 puts the knob at 600, 8 puts it at 592.
    const double snapped = bar.behind < LiveBar::kSnapToLive ? 0.0 : bar.behind;
    const double a = std::clamp(snapped, 0.0, LiveBar::kAxis);
    const double w = std::clamp(bar.window, 0.0, LiveBar::kAxis);
    // A window of 300 makes 300..600 reachable. A negative window, from a cast window under 18,
    // clamps to 0 and leaves just the live end.
    bar.reachableStart = LiveBar::kAxis - w;
    // Held inside the reachable part: 400 behind in a window of 300 would land at 200 and is drawn
    // at 300. The start never exceeds the axis end, as std::clamp requires.
    bar.knob = std::clamp(LiveBar::kAxis - a, bar.reachableStart, LiveBar::kAxis);
    return bar;
}

int LiveBar::behindAt(double x) const
{
    // With a window of 300, x = 540 asks for 60 behind, while x = 100 would be 500 and is limited
    // to 300. A press right of the axis end gives 0.
    const double w = std::clamp(window, 0.0, kAxis);
    return int(std::clamp(std::round(kAxis - x), 0.0, std::round(w)));
}

// Uses the unclamped window, since positions count from its real start: 60 behind in a window of
// 900 is position 840, although the axis covers 600.
int LiveBar::localPositionFor(int behindLive) const { return int(std::round(window - behindLive)); }

FavouriteStar favouriteStarOf(const PlayerState &state, bool signedIn, const QList<RadioStation> &myStations)
{
    FavouriteStar star;
    star.shown = signedIn && state.station.has_value();
    if (star.shown)
        star.filled = std::any_of(myStations.begin(), myStations.end(), [&](const RadioStation &s) {
            return s.stationUuid == state.station->stationUuid;
        });
    return star;
}

double backTarget(double positionSeconds, double seconds) { return std::max(0.0, positionSeconds - seconds); }

double forwardTarget(double positionSeconds, double durationSeconds, double seconds)
{
    const double target = positionSeconds + seconds;
    // A duration of 0 or less means unknown and sets no limit: from 100, a 30 s jump ends at 120
    // when the duration is 120, and at 130 when it is unknown.
    return durationSeconds > 0 && durationSeconds < target ? durationSeconds : target;
}

double scrubTotal(std::optional<Seconds> duration)
{
    if (!duration)
        return 0;
    // Cut, not rounded, so the axis never ends past the item: 61.2349 s gives 61.234. Under 1 ms
    // counts as 0, which also turns scrubbing off.
    const qint64 ms = qint64(duration->count() * 1000);
    return ms < 1 ? 0.0 : double(ms) / 1000.0;
}

NowPlayingModel::NowPlayingModel(QObject *parent) : QObject(parent) {}

void NowPlayingModel::setAudio(AudioNotifier *audio)
{
    if (audio == audio_)
        return;
    // The old notifier must be let go first, or its changes would keep triggering refreshes.
    disconnect(audioConnection_);
    audio_ = audio;
    if (audio_)
        audioConnection_ = connect(audio_, &AudioNotifier::stateChanged, this, &NowPlayingModel::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

void NowPlayingModel::setSonos(SonosNotifier *sonos)
{
    if (sonos == sonos_)
        return;
    disconnect(sonosConnection_);
    sonos_ = sonos;
    // No copy to refresh here: the output getters ask the notifier directly, so passing the signal
    // on is enough.
    if (sonos_)
        sonosConnection_ = connect(sonos_, &SonosNotifier::stateChanged, this, &NowPlayingModel::changed);
    Q_EMIT inputsChanged();
    Q_EMIT changed();
}

void NowPlayingModel::setCaptureRunning(bool v)
{
    if (v == captureRunning_)
        return;
    captureRunning_ = v;
    Q_EMIT inputsChanged();
}

void NowPlayingModel::setMyStations(MyStationsNotifier *stations)
{
    if (stations == myStations_)
        return;
    disconnect(myStationsConnection_);
    myStations_ = stations;
    if (myStations_)
        myStationsConnection_ =
            connect(myStations_, &MyStationsNotifier::stateChanged, this, &NowPlayingModel::changed);
    Q_EMIT inputsChanged();
    Q_EMIT changed();
}

void NowPlayingModel::setSignedIn(bool v)
{
    if (v == signedIn_)
        return;
    signedIn_ = v;
    Q_EMIT inputsChanged();
    // The star's properties notify through changed(), not inputsChanged(), so both signals are
    // needed.
    Q_EMIT changed();
}

FavouriteStar NowPlayingModel::star() const
{
    return favouriteStarOf(state_, signedIn_, myStations_ ? myStations_->state().stations : QList<RadioStation>{});
}

void NowPlayingModel::refresh()
{
    // Copy and derived values are all replaced before the signal, so a binding never reads a new
    // state beside an old bar. Without a notifier the default state clears the display.
    state_ = audio_ ? audio_->state() : PlayerState{};
    bar_ = playerBarFacts(state_);
    live_ = liveBarOf(state_);
    Q_EMIT changed();
}

bool NowPlayingModel::canSkip() const { return audio_ && audio_->canSkip(); }

QVariantList NowPlayingModel::stationContext() const
{
    QVariantList out;
    if (audio_)
        for (const RadioStation &station : audio_->stationContext())
            out.append(QVariant::fromValue(station));
    return out;
}

QString NowPlayingModel::volumeIcon() const { return playback::volumeIconName(state_.volume); }

QString NowPlayingModel::outputName() const
{
    return sonos_ ? sonos_->state().activeTarget.name : OutputTarget::local().name;
}

bool NowPlayingModel::outputIsSpeaker() const { return sonos_ && !sonos_->state().activeTarget.isLocal(); }

QVariantList NowPlayingModel::targets() const
{
    QVariantList out;
    // selectTarget() takes an index into this same speakers list, so the order must not be changed
    // here.
    const QList<OutputTarget> list = sonos_ ? sonos_->state().speakers : QList<OutputTarget>{OutputTarget::local()};
    const OutputTarget active = sonos_ ? sonos_->state().activeTarget : OutputTarget::local();
    for (const OutputTarget &t : list)
        out << QVariantMap{{QStringLiteral("name"), t.name},
                           {QStringLiteral("isSpeaker"), !t.isLocal()},
                           {QStringLiteral("active"), t == active}};
    return out;
}

bool NowPlayingModel::discovering() const { return sonos_ && sonos_->state().isDiscovering; }

QString NowPlayingModel::formatLine() const
{
    const RadioStation s = state_.stationValue();
    return playback::formatLine(s.codec, s.bitrate);
}

QStringList NowPlayingModel::tags() const { return state_.stationValue().tagList().mid(0, 8); }

QString NowPlayingModel::positionText() const
{
    // An unknown position is -1 and shows as 0.
    return playback::timeLabelText(playback::durationOfSeconds(std::max(0.0, position())), false);
}

QString NowPlayingModel::durationText() const
{
    if (!state_.duration)
        return playback::timeLabelText(std::nullopt, false);
    return playback::timeLabelText(playback::durationOfSeconds(state_.duration->count()), false);
}

QString NowPlayingModel::onDemandSubtitle() const
{
    if (state_.episode)
        return state_.podcast ? state_.podcast->title : QString();
    if (state_.recording)
        return state_.recording->displaySubtitle();
    return {};
}

QString NowPlayingModel::recordingInfo() const
{
    return state_.recording ? playback::recordingInfoLine(*state_.recording) : QString();
}

void NowPlayingModel::playPause()
{
    if (!audio_)
        return;
    // Any status but playing resumes, loading included.
    if (state_.status == PlayStatus::playing)
        audio_->pausePlayback();
    else
        audio_->resumePlayback();
}

void NowPlayingModel::stop()
{
    if (audio_)
        audio_->stopPlayback();
}

void NowPlayingModel::toggleFavourite()
{
    const FavouriteStar now = star();
    // A shown star implies a loaded station, which makes the dereferences below valid.
    if (!myStations_ || !now.shown)
        return;
    if (now.filled)
        myStations_->unsave(state_.station->stationUuid);
    else
        myStations_->save(QVariant::fromValue(*state_.station));
}

void NowPlayingModel::setVolume(double volume)
{
    if (audio_)
        audio_->changeVolume(volume);
}

void NowPlayingModel::toggleMute()
{
    if (audio_)
        audio_->mute();
}

void NowPlayingModel::skipPrevious()
{
    if (audio_)
        audio_->previous();
}

void NowPlayingModel::skipNext()
{
    if (audio_)
        audio_->next();
}

void NowPlayingModel::liveSeekAt(double x)
{
    if (!audio_ || live_.mode != LiveBar::active)
        return;
    const int behind = live_.behindAt(x);
    if (live_.sonos) {
        // The offset goes back on for a cast: a press at 540 is 60 behind live and asks for 78.
        audio_->seekLiveCast(LiveBar::castBackFor(behind));
        return;
    }
    audio_->seekTo(live_.localPositionFor(behind));
}

void NowPlayingModel::liveNudge(int seconds)
{
    if (audio_)
        audio_->nudge(seconds);
}

void NowPlayingModel::scrubTo(double t)
{
    // Ignored while the duration is unknown. The time is rounded to milliseconds: 12.34567 becomes
    // 12.346.
    if (audio_ && scrubTotalValue() > 0)
        audio_->seekTo(std::round(t * 1000) / 1000);
}

void NowPlayingModel::jumpBack30()
{
    if (audio_)
        audio_->seekTo(backTarget(std::max(0.0, position()), 30));
}

void NowPlayingModel::jumpForward30()
{
    // Unknown values of -1 are raised to 0: the jump then starts from 0, and a duration of 0 sets
    // no limit.
    if (audio_)
        audio_->seekTo(forwardTarget(std::max(0.0, position()), std::max(0.0, duration()), 30));
}

void NowPlayingModel::selectTarget(int index)
{
    if (!sonos_)
        return;
    // The list may have changed since the screen drew it, so the index is checked against the
    // current one.
    const QList<OutputTarget> list = sonos_->state().speakers;
    if (index >= 0 && index < list.size())
        sonos_->selectTarget(list[index]);
}

void NowPlayingModel::discover()
{
    if (sonos_)
        sonos_->startDiscovery();
}

} // namespace wavorly
