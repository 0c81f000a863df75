/*
 * Holds everything the interface shows about playback as one plain value, readable from C++ and,
 * through its properties, from QML. Changes to the running item go through Changes and copyWith();
 * loading another item takes a newly built state. Optional fields reach QML as has-flags, empty
 * texts or -1, because the properties carry plain types.
 */
#pragma once
// The one snapshot of playback that the player bar, the now-playing screens and the shell watch.
// Immutable: every change builds a new value, and every new value counts as a change.

#include "models/Podcast.h"
#include "models/PodcastEpisode.h"
#include "models/RadioStation.h"
#include "models/Recording.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <chrono>
#include <optional>

namespace wavorly {

namespace PlayStatusNs {
// Gives the namespace a meta-object, which Q_ENUM_NS needs; playStatusText() reads the key names
// from it.
Q_NAMESPACE
enum class PlayStatus { stopped, loading, playing, paused };
Q_ENUM_NS(PlayStatus)
} // namespace PlayStatusNs
using PlayStatus = PlayStatusNs::PlayStatus;

// "PlayStatus.playing" and so on.
QString playStatusText(PlayStatus status);

using Seconds = std::chrono::duration<double>;

// The properties are CONSTANT because a gadget has no signals: a watcher sees a change only when
// it receives a whole new value.
struct PlayerState
{
    Q_GADGET
    Q_PROPERTY(bool hasStation READ hasStation CONSTANT)
    Q_PROPERTY(wavorly::RadioStation station READ stationValue CONSTANT)
    Q_PROPERTY(bool hasRecording READ hasRecording CONSTANT)
    Q_PROPERTY(bool hasEpisode READ hasEpisode CONSTANT)
    Q_PROPERTY(wavorly::PlayStatusNs::PlayStatus status MEMBER status CONSTANT)
    Q_PROPERTY(double volume MEMBER volume CONSTANT)
    Q_PROPERTY(double speed MEMBER speed CONSTANT)
    Q_PROPERTY(QString streamTitle READ streamTitleText CONSTANT)
    Q_PROPERTY(double positionSeconds READ positionSeconds CONSTANT)
    Q_PROPERTY(double durationSeconds READ durationSeconds CONSTANT)
    Q_PROPERTY(QString errorNotice READ errorNoticeText CONSTANT)
    Q_PROPERTY(QString takeoverNotice READ takeoverNoticeText CONSTANT)
    Q_PROPERTY(bool liveSeekable MEMBER liveSeekable CONSTANT)
    Q_PROPERTY(bool sonosDvrActive MEMBER sonosDvrActive CONSTANT)
    Q_PROPERTY(int sonosDvrBackSec MEMBER sonosDvrBackSec CONSTANT)
    Q_PROPERTY(int sonosDvrWindowSec MEMBER sonosDvrWindowSec CONSTANT)
    Q_PROPERTY(bool isActive READ isActive CONSTANT)
    Q_PROPERTY(bool liveDvrAvailable READ liveDvrAvailable CONSTANT)
    Q_PROPERTY(bool hasSleepTimer READ hasSleepTimer CONSTANT)
    Q_PROPERTY(bool sleepAtEndOfEpisode MEMBER sleepAtEndOfEpisode CONSTANT)

public:
    std::optional<RadioStation> station;
    std::optional<Recording> recording;
    // Not exposed as a property, so QML cannot read it; the same goes for the podcast and for the
    // end time of the sleep timer.
    std::optional<QString> recordingUrl;
    std::optional<PodcastEpisode> episode;
    // Belongs to the episode; isActive() ignores it, and the now-playing report needs both.
    std::optional<Podcast> podcast;
    PlayStatus status = PlayStatus::stopped;
    double volume = 1.0;
    double speed = 1.0;
    std::optional<QString> streamTitle;
    // Fractional seconds, like the duration; empty means unknown, which is different from 0.
    std::optional<Seconds> position;
    std::optional<Seconds> duration;
    // Has no value field in Changes: copyWith() can only keep or clear it, so setting it takes a
    // directly edited state.
    std::optional<QString> takeoverNotice;
    std::optional<QString> errorNotice;
    bool liveSeekable = false;
    bool sonosDvrActive = false;
    int sonosDvrBackSec = 0;
    int sonosDvrWindowSec = 0;
    // Independent of sleepAtEndOfEpisode, but clearSleepTimer resets both.
    std::optional<QDateTime> sleepTimerEndsAt;
    bool sleepAtEndOfEpisode = false;

    // A partial update: each empty optional leaves its field alone, so a caller names only what
    // changes. Setting just the volume to 0.4 keeps status, position and notices.
    struct Changes
    {
        std::optional<PlayStatus> status{};
        std::optional<double> volume{};
        std::optional<double> speed{};
        std::optional<QString> streamTitle{};
        std::optional<Seconds> position{};
        std::optional<Seconds> duration{};
        std::optional<QString> errorNotice{};
        std::optional<bool> liveSeekable{};
        std::optional<bool> sonosDvrActive{};
        std::optional<int> sonosDvrBackSec{};
        std::optional<int> sonosDvrWindowSec{};
        std::optional<QDateTime> sleepTimerEndsAt{};
        std::optional<bool> sleepAtEndOfEpisode{};
        bool clearErrorNotice = false;
        bool clearTakeoverNotice = false;
        bool clearSleepTimer = false;
    };
    // What is loaded never changes here: a new item is a new state. A clear flag wins over a value.
    PlayerState copyWith(const Changes &changes) const;

    // Tells whether an item is loaded, not whether it sounds: a stopped or paused item still
    // counts.
    bool isActive() const { return station || recording || episode; }
    // A station alone, with a seekable window of at least 20 whole seconds on this device.
    bool liveDvrAvailable() const;

    bool hasStation() const { return station.has_value(); }
    bool hasRecording() const { return recording.has_value(); }
    bool hasEpisode() const { return episode.has_value(); }
    // True only for a timer with an end time; sleeping at the end of the episode is read from its
    // own property.
    bool hasSleepTimer() const { return sleepTimerEndsAt.has_value(); }
    // Without a station this is a default-built one, so check hasStation first.
    RadioStation stationValue() const { return station.value_or(RadioStation{}); }
    QString streamTitleText() const { return streamTitle.value_or(QString()); }
    // The -1 for "unknown" fits the other QML types here: InterpolatedPlayhead treats a negative
    // position as not reported, and PlaybackText.timeLabel() shows "--:--".
    double positionSeconds() const { return position ? position->count() : -1.0; }
    double durationSeconds() const { return duration ? duration->count() : -1.0; }
    QString errorNoticeText() const { return errorNotice.value_or(QString()); }
    QString takeoverNoticeText() const { return takeoverNotice.value_or(QString()); }
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::PlayerState)
