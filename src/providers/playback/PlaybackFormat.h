#pragma once
// The texts of the playback controls: clock times, skip tooltips, icon choices and info lines.

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace wavorly {

struct Recording;

namespace playback {

// "0:05", "59:59", "1:00:00": whole seconds, fractions dropped.
QString formatClock(std::chrono::microseconds duration);
// "1:05.3", "75:00.0": minutes never wrap into hours; tenths rounded half away from zero.
QString formatClockTenths(std::chrono::microseconds duration);
std::chrono::microseconds durationOfSeconds(double seconds);
// "--:--" when the time is unknown.
QString timeLabelText(std::optional<std::chrono::microseconds> time, bool tenths);

// "Back 30s", "Forward 10s".
QString skipTooltip(int seconds, bool forward);
// 5, 10 and 30 have their own icons; other numbers are written over a replay arrow.
bool hasDedicatedSkipIcon(int seconds);

// "volume_off" at exactly 0, "volume_down" below 0.5, "volume_up" otherwise.
QString volumeIconName(double volume);

// A capture's running time: minutes (two digits at least, never hours) and seconds, "75:00".
QString captureElapsed(std::chrono::milliseconds elapsed);

// "MP3 · 128 kbps"; either part only when present.
QString formatLine(const QString &codec, qint64 bitrate);
// The recording player's info line: station (only with an artist), codec, bitrate, start date.
QString recordingInfoLine(const Recording &recording);

} // namespace playback
} // namespace wavorly

#include <QObject>

namespace wavorly {

// The texts above for QML (registered as the singleton "PlaybackText"); a negative time is unknown.
class PlaybackText : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString clock(double seconds) const;
    Q_INVOKABLE QString clockTenths(double seconds) const;
    Q_INVOKABLE QString timeLabel(double seconds, bool tenths) const;
    Q_INVOKABLE QString skipTooltip(int seconds, bool forward) const { return playback::skipTooltip(seconds, forward); }
    Q_INVOKABLE bool hasDedicatedSkipIcon(int seconds) const { return playback::hasDedicatedSkipIcon(seconds); }
    Q_INVOKABLE QString volumeIcon(double volume) const { return playback::volumeIconName(volume); }
};

} // namespace wavorly
