#include "theme/NeuShapes.h"

#include <QPainter>
#include <algorithm>

namespace wavorly::shapes {

QPainterPath connectedTabOutline(const QRectF &tab, qreal w, qreal r)
{
    const qreal h = w / 2;
    const qreal left = tab.left() + h, right = tab.right() - h, top = tab.top() + h, bottom = tab.bottom() + w;
    QPainterPath path;
    path.moveTo(left, bottom);
    path.lineTo(left, top + r);
    // A negative sweep turns clockwise on screen.
    path.arcTo(QRectF(left, top, 2 * r, 2 * r), 180, -90);
    path.lineTo(right - r, top);
    path.arcTo(QRectF(right - 2 * r, top, 2 * r, 2 * r), 90, -90);
    path.lineTo(right, bottom);
    return path;
}

QPainterPath connectedTabFill(const QRectF &tab, qreal w, qreal r)
{
    const QRectF area(tab.left(), tab.top(), tab.width(), tab.height() + w);
    const qreal rr = std::min({r, area.width() / 2, area.height()});
    QPainterPath path;
    path.moveTo(area.left(), area.bottom());
    path.lineTo(area.left(), area.top() + rr);
    path.arcTo(QRectF(area.left(), area.top(), 2 * rr, 2 * rr), 180, -90);
    path.lineTo(area.right() - rr, area.top());
    path.arcTo(QRectF(area.right() - 2 * rr, area.top(), 2 * rr, 2 * rr), 90, -90);
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    return path;
}

void paintConnectedTab(QPainter &painter, const QRectF &tab, const QColor &fill, const QColor &stroke, qreal w,
                       qreal r)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(connectedTabFill(tab, w, r), fill);
    if (w > 0) {
        QPen pen(stroke, w);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::FlatCap);
        painter.strokePath(connectedTabOutline(tab, w, r), pen);
    }
    painter.restore();
}

QRectF trackRect(qreal sliderWidth, qreal centreY, qreal trackHeight)
{
    const qreal height = trackHeight > 0 ? trackHeight : defaultTrackHeight;
    return QRectF(trackInset, centreY - height / 2, std::max<qreal>(0, sliderWidth - 2 * trackInset), height);
}

void paintTrack(QPainter &painter, const QRectF &track, qreal thumbCentreX, const QColor &inactive,
                const QColor &active, const QColor &ink, qreal outlineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(track, trackCornerRadius, trackCornerRadius);
    painter.fillPath(shape, inactive);
    const qreal activeWidth = std::clamp(thumbCentreX - track.left(), qreal(0), track.width());
    if (activeWidth > 0) {
        painter.setClipPath(shape);
        painter.fillRect(QRectF(track.left(), track.top(), activeWidth, track.height()), active);
        painter.setClipping(false);
    }
    if (outlineWidth > 0)
        painter.strokePath(shape, QPen(ink, outlineWidth));
    painter.restore();
}

void paintThumb(QPainter &painter, const QPointF &centre, const QColor &thumb, const QColor &ink, qreal outlineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(centre + QPointF(thumbShadowOffset, thumbShadowOffset), thumbRadius, thumbRadius);
    painter.setBrush(thumb.isValid() ? thumb : defaultThumbColor);
    painter.drawEllipse(centre, thumbRadius, thumbRadius);
    if (outlineWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, outlineWidth));
        painter.drawEllipse(centre, thumbRadius, thumbRadius);
    }
    painter.restore();
}

} // namespace wavorly::shapes
