/*
 * Pure functions that map between a time range and a pixel width, and derive from that mapping
 * what a pointer grabs, the waveform's bars and the ruler's ticks. They keep no state, so results
 * depend on the arguments alone. Bars are built from barCount and amplitude, while niceInterval
 * supplies a step suited to tickTimes and tickLabel.
 */
#include "theme/items/TimelineGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace wavorly::timeline {

double roundAway(double v) { return std::round(v); } // std::round already rounds halves away from zero

double span(double start, double end)
{
    const double s = end - start;
    return s == 0.0 ? 1.0 : s;
}

double timeToX(double t, double start, double end, double width) { return (t - start) / span(start, end) * width; }

// Positions outside the item stick to its ends, and a range that runs backwards works too. With a
// width of 200 and a range of 10 to 30, x = 50 gives 10 + 0.25 * 20 = 15.
double xToTime(double x, double start, double end, double width)
{
    const double f = width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0.0;
    const double lo = std::min(start, end), hi = std::max(start, end);
    return std::clamp(start + f * (end - start), lo, hi);
}

Grab grabAt(double x, const QList<Marker> &markers, bool hasSeek, double start, double end, double width)
{
    // Markers go before the track: the nearest one that can be dragged and lies within kGrabRadius
    // wins, and a seek is considered only when there is none.
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < markers.size(); ++i) {
        const Marker &m = markers[i];
        if (!m.draggable || !m.hasDrag)
            continue;
        const double d = std::abs(timeToX(m.time, start, end, width) - x);
        // At equal distances the later marker wins.
        if (d <= kGrabRadius && (best < 0 || d <= bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    if (best >= 0)
        return {Grab::marker, best};
    if (hasSeek)
        return {Grab::track, -1};
    return {};
}

// One bar per 3 pixels, within the limits: 300 pixels give 100 bars, 10 pixels give kMinBars.
int barCount(double width) { return std::clamp(int(roundAway(width / 3.0)), kMinBars, kMaxBars); }

// u and v are fractions of the whole peak list. With 4 peaks, 0.25 to 0.75 covers two of them and
// averages peaks 1 and 2.
double amplitude(const QList<double> &peaks, double u, double v)
{
    const int n = int(peaks.size());
    if (n == 0)
        return 0;
    if ((v - u) * n >= 1.0) {
        const int from = std::clamp(int(std::floor(u * n)), 0, n - 1);
        const int to = std::clamp(int(std::ceil(v * n)), 1, n);
        if (to <= from)
            return 0;
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += peaks[i];
        return sum / (to - from);
    }
    // Peak i is centred at i + 0.5, hence the shift by half. With 4 peaks, 0.5 to 0.6 gives p =
    // 1.7, which is 0.7 of the way from peak 1 to peak 2. Past either end the index clamps to the
    // outermost peak.
    const double p = (u + v) / 2.0 * n - 0.5;
    const int i = int(std::floor(p));
    const double a = peaks[std::clamp(i, 0, n - 1)];
    const double b = peaks[std::clamp(i + 1, 0, n - 1)];
    return a + (b - a) * (p - i);
}

QList<Bar> waveformBars(double width, double trackHeight, double start, double end, const QList<double> &peaks,
                        std::optional<double> peaksStart, std::optional<double> peaksEnd,
                        const QList<Region> &regions)
{
    QList<Bar> bars;
    if (peaks.isEmpty())
        return bars;
    const int n = barCount(width);
    const double s = span(start, end);
    // Peaks may cover a different stretch than the view; without bounds of their own they span the
    // view.
    const double p0 = peaksStart.value_or(start);
    double axis = peaksEnd.value_or(end) - p0;
    // Written as a negation so that NaN is caught along with zero and negative lengths.
    if (!(axis > 0))
        axis = 1;
    const double maxHeight = 0.86 * trackHeight;
    bars.reserve(n);
    for (int j = 0; j < n; ++j) {
        const double t0 = start + double(j) / n * s;
        const double t1 = start + double(j + 1) / n * s;
        const double u = std::clamp((t0 - p0) / axis, 0.0, 1.0);
        const double v = std::clamp((t1 - p0) / axis, 0.0, 1.0);
        const double amp = std::clamp(amplitude(peaks, u, v), 0.0, 1.0);
        Bar bar;
        bar.x = (j + 0.5) / n * width;
        // Silence still shows as a 1.5 pixel bar. The inner min keeps the lower bound from
        // exceeding the upper on a very low track, which std::clamp requires.
        bar.height = std::clamp(amp * maxHeight, std::min(1.5, maxHeight), maxHeight);
        const double mid = (t0 + t1) / 2;
        for (int r = 0; r < regions.size(); ++r) {
            // The end is exclusive, so a middle on the border of two adjoining regions belongs to
            // the one that starts there.
            if (regions[r].from <= mid && mid < regions[r].to) {
                bar.region = r;
                break;
            }
        }
        bars << bar;
    }
    return bars;
}

// Aims at a tick about every 64 pixels, then takes the first listed step that is long enough. A
// span of 60 over 640 pixels gives a target of 10, a raw step of 6 and so 10.
double niceInterval(double span, double width)
{
    static constexpr std::array<double, 16> steps{0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    const double target = std::clamp(width / 64.0, 2.0, 16.0);
    const double raw = span / target;
    for (double step : steps)
        if (step >= raw)
            return step;
    return 3600;
}

QList<double> tickTimes(double start, double span, double step)
{
    QList<double> out;
    if (!(step > 0))
        return out;
    const double limit = start + span + 0.000001;
    // Counting steps keeps the ticks free of accumulated error.
    const double first = std::ceil(start / step - 1e-9);
    for (double k = first;; k += 1) {
        const double t = k * step;
        if (t > limit || out.size() > 10000)
            break;
        out << t;
    }
    return out;
}

QString tickLabel(double t, double interval)
{
    // Whole milliseconds make the split into hours, minutes and seconds exact. 3725 at interval 10
    // reads 1:02:05, and 65.5 at interval 0.5 reads 1:05.5.
    const qint64 ms = qint64(roundAway(t * 1000));
    const double s = double(ms % 60000) / 1000.0;
    const QString secs = interval >= 1 ? QStringLiteral("%1").arg(qint64(roundAway(s)), 2, 10, QLatin1Char('0'))
                                       : QStringLiteral("%1").arg(s, 4, 'f', 1, QLatin1Char('0'));
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms % 3600000) / 60000;
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(secs);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs);
}

} // namespace wavorly::timeline
