#pragma once
// The rules of the playback timeline, apart from painting: times to pixels and back, which marker a
// pointer grabs, the waveform bars and the ruler's ticks and labels.

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace wavorly::timeline {

inline constexpr double kGrabRadius = 24.0;
inline constexpr double kRulerHeight = 20.0;
inline constexpr int kMinBars = 8;
inline constexpr int kMaxBars = 4096;

struct Region
{
    double from = 0;
    double to = 0;
    QColor color;
};

enum class MarkerStyle { handle, playhead };

struct Marker
{
    double time = 0;
    MarkerStyle style = MarkerStyle::handle;
    QColor color;
    bool draggable = false;
    bool hasDrag = false;    // a drag callback is set
    bool hasDragEnd = false; // a drag-end callback is set
};

// Round to the nearest whole number, halves away from zero.
double roundAway(double v);

// end - start, or 1 when that is exactly 0.
double span(double start, double end);
double timeToX(double t, double start, double end, double width);
double xToTime(double x, double start, double end, double width);

// What a press or drag start at x grabs.
struct Grab
{
    enum Kind { nothing, track, marker } kind = nothing;
    int index = -1;
    bool operator==(const Grab &) const = default;
};
Grab grabAt(double x, const QList<Marker> &markers, bool hasSeek, double start, double end, double width);

// Waveform.
int barCount(double width);
// Mean of the covered peaks, or a linear interpolation when a bar covers less than one peak.
double amplitude(const QList<double> &peaks, double u, double v);
struct Bar
{
    double x = 0;
    double height = 0;
    int region = -1; // the first region holding the bar's middle, or none
};
QList<Bar> waveformBars(double width, double trackHeight, double start, double end, const QList<double> &peaks,
                        std::optional<double> peaksStart, std::optional<double> peaksEnd,
                        const QList<Region> &regions);

// Ruler.
double niceInterval(double span, double width);
// Multiples of step from the first at or after start up to start + span.
QList<double> tickTimes(double start, double span, double step);
QString tickLabel(double t, double interval);

} // namespace wavorly::timeline
