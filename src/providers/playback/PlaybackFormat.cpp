/*
 * Turns playback values into the short texts and icon names of the controls. Seconds from QML pass
 * through durationOfSeconds() into microseconds, and the clock functions split those into padded
 * fields. The functions keep no state, and odd input such as a negative or non-finite time still
 * yields a text.
 */
#include "providers/playback/PlaybackFormat.h"

#include "models/Recording.h"

#include <algorithm>
#include <cmath>

namespace wavorly::playback {

namespace {

// Upper bound for the count of seconds in formatClock() and of tenths in formatClockTenths(); the
// lower bound there is 0, so negative times read as zero.
constexpr qint64 kClockLimit = qint64(1) << 31;

// Pads to at least two digits and never cuts: 5 gives "05", 123 stays "123".
QString two(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

std::chrono::microseconds durationOfSeconds(double seconds)
{
    // NaN and the infinities become zero, because llround() has no defined result for them.
    if (!std::isfinite(seconds))
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

QString formatClock(std::chrono::microseconds duration)
{
    // 3,725 s splits into 1 h, 2 min and 5 s and reads "1:02:05"; below one hour the minutes lead
    // and stay unpadded.
    const qint64 s = std::clamp<qint64>(duration.count() / 1'000'000, 0, kClockLimit);
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m).arg(two(s % 60));
    return QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s % 60));
}

QString formatClockTenths(std::chrono::microseconds duration)
{
    const qint64 ms = duration.count() / 1000;
    // Rounding comes before the split so that a carry reaches the minutes: 59,960 ms is 599.6
    // tenths, rounds to 600 and reads "1:00.0", not "0:60.0".
    const qint64 t = std::clamp<qint64>(std::llround(double(ms) / 100.0), 0, kClockLimit);
    return QStringLiteral("%1:%2.%3").arg(t / 600).arg(two((t / 10) % 60)).arg(t % 10);
}

QString timeLabelText(std::optional<std::chrono::microseconds> time, bool tenths)
{
    if (!time)
        return QStringLiteral("--:--");
    return tenths ? formatClockTenths(*time) : formatClock(*time);
}

QString skipTooltip(int seconds, bool forward)
{
    return QStringLiteral("%1 %2s").arg(forward ? QStringLiteral("Forward") : QStringLiteral("Back")).arg(seconds);
}

bool hasDedicatedSkipIcon(int seconds) { return seconds == 5 || seconds == 10 || seconds == 30; }

QString volumeIconName(double volume)
{
    if (volume == 0.0)
        return QStringLiteral("volume_off");
    return volume < 0.5 ? QStringLiteral("volume_down") : QStringLiteral("volume_up");
}

QString captureElapsed(std::chrono::milliseconds elapsed)
{
    const qint64 s = std::max<qint64>(0, elapsed.count() / 1000);
    return QStringLiteral("%1:%2").arg(two(s / 60), two(s % 60));
}

QString formatLine(const QString &codec, qint64 bitrate)
{
    QStringList parts;
    if (!codec.isEmpty())
        parts << codec;
    if (bitrate > 0)
        parts << QStringLiteral("%1 kbps").arg(bitrate);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString recordingInfoLine(const Recording &recording)
{
    QStringList parts;
    if (!recording.artist.isEmpty() && !recording.stationName.isEmpty())
        parts << recording.stationName;
    if (!recording.codec.isEmpty())
        parts << recording.codec;
    if (recording.bitrate > 0)
        parts << QStringLiteral("%1 kbps").arg(recording.bitrate);
    // A recording without a valid start simply has no date part.
    if (recording.startedAt.isValid()) {
        // The date in the zone the time stamp carries.
        const QDate d = recording.startedAt.date();
        parts << QStringLiteral("%1-%2-%3").arg(d.year()).arg(two(d.month()), two(d.day()));
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace wavorly::playback

namespace wavorly {

QString PlaybackText::clock(double seconds) const { return playback::formatClock(playback::durationOfSeconds(seconds)); }

QString PlaybackText::clockTenths(double seconds) const
{
    return playback::formatClockTenths(playback::durationOfSeconds(seconds));
}

QString PlaybackText::timeLabel(double seconds, bool tenths) const
{
    // Written as a negation so that NaN also counts as unknown, since a comparison with NaN is
    // false; 0 is a known time.
    if (!(seconds >= 0))
        return playback::timeLabelText(std::nullopt, tenths);
    return playback::timeLabelText(playback::durationOfSeconds(seconds), tenths);
}

} // namespace wavorly
