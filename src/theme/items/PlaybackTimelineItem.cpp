#include "theme/items/PlaybackTimelineItem.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

namespace wavorly {

using namespace timeline;

namespace {

std::optional<double> number(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

} // namespace

PlaybackTimelineItem::PlaybackTimelineItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
}

void PlaybackTimelineItem::changed()
{
    update();
    Q_EMIT inputsChanged();
    Q_EMIT knobsChanged();
}

void PlaybackTimelineItem::setStart(double v)
{
    if (v != start_) { start_ = v; changed(); }
}
void PlaybackTimelineItem::setEnd(double v)
{
    if (v != end_) { end_ = v; changed(); }
}
void PlaybackTimelineItem::setRegions(const QVariantList &v)
{
    // Bindings hand in a new but equal list on every state change; repainting it would draw a frame.
    if (v == regionsIn_)
        return;
    regionsIn_ = v;
    regionList_.clear();
    for (const QVariant &entry : v) {
        const QVariantMap m = entry.toMap();
        regionList_ << Region{m.value(QStringLiteral("from")).toDouble(), m.value(QStringLiteral("to")).toDouble(),
                              m.value(QStringLiteral("color")).value<QColor>()};
    }
    changed();
}
void PlaybackTimelineItem::setMarkers(const QVariantList &v)
{
    if (v == markersIn_)
        return;
    markersIn_ = v;
    markerList_.clear();
    for (const QVariant &entry : v) {
        const QVariantMap m = entry.toMap();
        Marker marker;
        marker.time = m.value(QStringLiteral("time")).toDouble();
        marker.style = m.value(QStringLiteral("style")).toString() == u"playhead" ? MarkerStyle::playhead
                                                                                  : MarkerStyle::handle;
        marker.color = m.value(QStringLiteral("color")).value<QColor>();
        marker.draggable = m.value(QStringLiteral("draggable")).toBool();
        marker.hasDrag = m.value(QStringLiteral("drags")).toBool();
        marker.hasDragEnd = m.value(QStringLiteral("dragEnds")).toBool();
        markerList_ << marker;
    }
    changed();
}
void PlaybackTimelineItem::setSeekable(bool v)
{
    if (v != seekable_) { seekable_ = v; changed(); }
}
void PlaybackTimelineItem::setRangeStart(const QVariant &v)
{
    if (v != rangeStart_) { rangeStart_ = v; changed(); }
}
void PlaybackTimelineItem::setRangeEnd(const QVariant &v)
{
    if (v != rangeEnd_) { rangeEnd_ = v; changed(); }
}
void PlaybackTimelineItem::setPeaks(const QVariantList &v)
{
    if (v == peaksIn_)
        return;
    peaksIn_ = v;
    peakList_.clear();
    peakList_.reserve(v.size());
    for (const QVariant &p : v)
        peakList_ << p.toDouble();
    changed();
}
void PlaybackTimelineItem::setPeaksStart(const QVariant &v)
{
    if (v != peaksStart_) { peaksStart_ = v; changed(); }
}
void PlaybackTimelineItem::setPeaksEnd(const QVariant &v)
{
    if (v != peaksEnd_) { peaksEnd_ = v; changed(); }
}
void PlaybackTimelineItem::setShowRuler(bool v)
{
    if (v != showRuler_) { showRuler_ = v; changed(); }
}
void PlaybackTimelineItem::setInkColor(const QColor &v)
{
    if (v != ink_) { ink_ = v; changed(); }
}
void PlaybackTimelineItem::setFontFamily(const QString &v)
{
    if (v != fontFamily_) { fontFamily_ = v; changed(); }
}

double PlaybackTimelineItem::trackHeight() const { return std::max(0.0, height() - (showRuler_ ? kRulerHeight : 0.0)); }

QVariantList PlaybackTimelineItem::knobs() const
{
    QVariantList out;
    const double h = trackHeight();
    for (const Marker &m : markerList_) {
        if (m.style != MarkerStyle::handle)
            continue;
        out << QVariantMap{{QStringLiteral("x"), timeToX(m.time, start_, end_, width())},
                           {QStringLiteral("y"), h / 2},
                           {QStringLiteral("color"), m.color}};
    }
    return out;
}

QString PlaybackTimelineItem::grabbedText() const
{
    switch (grab_.kind) {
    case Grab::track: return QStringLiteral("track");
    case Grab::marker: return QStringLiteral("marker");
    case Grab::nothing: break;
    }
    return QStringLiteral("none");
}

void PlaybackTimelineItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        Q_EMIT knobsChanged();
}

void PlaybackTimelineItem::setGrab(Grab g)
{
    if (g == grab_)
        return;
    grab_ = g;
    Q_EMIT grabbedChanged();
}

void PlaybackTimelineItem::grab(double x)
{
    setGrab(grabAt(x, markerList_, seekable_, start_, end_, width()));
    apply(x);
}

void PlaybackTimelineItem::apply(double x)
{
    const double t = xToTime(x, start_, end_, width());
    lastTime_ = t;
    if (grab_.kind == Grab::track)
        Q_EMIT seekRequested(t);
    // The marker is looked up by index in the current list: the caller may have redrawn it since.
    else if (grab_.kind == Grab::marker && grab_.index < markerList_.size() && markerList_[grab_.index].hasDrag)
        Q_EMIT markerDragged(grab_.index, t);
}

void PlaybackTimelineItem::pressAt(double x)
{
    pressed_ = true;
    dragging_ = false;
    pressX_ = x;
    grab(x);
}

void PlaybackTimelineItem::dragStartAt(double x)
{
    dragging_ = true;
    cancel();
    grab(x);
}

void PlaybackTimelineItem::moveTo(double x)
{
    if (grab_.kind != Grab::nothing)
        apply(x);
}

void PlaybackTimelineItem::release()
{
    if (grab_.kind == Grab::marker && grab_.index < markerList_.size() && markerList_[grab_.index].hasDragEnd)
        Q_EMIT markerReleased(grab_.index, lastTime_);
    pressed_ = dragging_ = false;
    setGrab({});
}

void PlaybackTimelineItem::cancel() { setGrab({}); }

void PlaybackTimelineItem::mousePressEvent(QMouseEvent *event)
{
    pressAt(event->position().x());
    event->accept();
}

void PlaybackTimelineItem::mouseMoveEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    if (pressed_ && !dragging_) {
        if (std::abs(x - pressX_) < QGuiApplication::styleHints()->startDragDistance())
            return;
        // The press became a horizontal drag: its grab is dropped and the drag grabs anew.
        dragStartAt(x);
        return;
    }
    moveTo(x);
}

void PlaybackTimelineItem::mouseReleaseEvent(QMouseEvent *) { release(); }

void PlaybackTimelineItem::mouseUngrabEvent()
{
    pressed_ = dragging_ = false;
    cancel();
}

void PlaybackTimelineItem::paint(QPainter *p)
{
    const double w = width();
    const double h = trackHeight();
    const auto x = [&](double t) { return timeToX(t, start_, end_, w); };
    p->setRenderHint(QPainter::Antialiasing);

    const auto trackBar = [&](double x0, double x1, const QColor &color) {
        p->setPen(Qt::NoPen);
        p->setBrush(color);
        p->drawRoundedRect(QRectF(x0, h / 2 - 3, x1 - x0, 6), 3, 3);
    };

    if (!peakList_.isEmpty()) {
        const auto bars = waveformBars(w, h, start_, end_, peakList_, number(peaksStart_), number(peaksEnd_), regionList_);
        QPen pen;
        pen.setWidthF(1.98);
        pen.setCapStyle(Qt::RoundCap);
        for (const Bar &bar : bars) {
            pen.setColor(bar.region >= 0 ? regionList_[bar.region].color : withAlpha(ink_, 90));
            p->setPen(pen);
            p->drawLine(QPointF(bar.x, h / 2 - bar.height / 2), QPointF(bar.x, h / 2 + bar.height / 2));
        }
    } else {
        trackBar(0, w, withAlpha(ink_, 45));
        for (const Region &r : regionList_) {
            const double x0 = std::clamp(x(r.from), 0.0, w), x1 = std::clamp(x(r.to), 0.0, w);
            if (x0 < x1)
                trackBar(x0, x1, r.color);
        }
    }

    for (const Marker &m : markerList_) {
        const double mx = x(m.time);
        p->setPen(Qt::NoPen);
        if (m.style == MarkerStyle::handle) {
            p->setBrush(ink_);
            p->drawRect(QRectF(mx - 1.5, 0, 3, h));
        } else {
            p->setBrush(m.color);
            p->drawRect(QRectF(mx - 1, 2, 2, std::max(0.0, h - 4)));
            if (m.draggable) {
                QPainterPath tri;
                tri.moveTo(mx - 6.5, 0);
                tri.lineTo(mx + 6.5, 0);
                tri.lineTo(mx, 10);
                tri.closeSubpath();
                p->drawPath(tri);
            }
        }
    }

    const auto rs = number(rangeStart_), re = number(rangeEnd_);
    if (rs && re && *re > *rs) {
        const double x0 = std::clamp(x(*rs), 0.0, w), x1 = std::clamp(x(*re), 0.0, w);
        p->setBrush(withAlpha(ink_, 18));
        p->setPen(QPen(ink_, 2));
        p->drawRoundedRect(QRectF(x0, 1, x1 - x0, std::max(0.0, h - 2)), 4, 4);
    }

    if (showRuler_) {
        const double s = span(start_, end_);
        const double interval = niceInterval(s, w);
        p->setPen(QPen(withAlpha(ink_, 70), 1));
        for (double t : tickTimes(start_, s, interval / 5))
            p->drawLine(QPointF(x(t), h), QPointF(x(t), h + 3));
        QFont font(fontFamily_);
        font.setPixelSize(9);
        p->setFont(font);
        const QFontMetricsF metrics(font);
        for (double t : tickTimes(start_, s, interval)) {
            p->setPen(QPen(withAlpha(ink_, 140), 1));
            p->drawLine(QPointF(x(t), h), QPointF(x(t), h + 6));
            const QString label = tickLabel(t, interval);
            const double lw = metrics.horizontalAdvance(label);
            const double lx = std::clamp(x(t) - lw / 2, 0.0, std::max(0.0, w - lw));
            p->setPen(withAlpha(ink_, 190));
            p->drawText(QRectF(lx, h + 7, lw + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop, label);
        }
    }
}

} // namespace wavorly
