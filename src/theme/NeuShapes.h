#pragma once
// The three components that the theme draws by shapes of its own: the selected tab joined to the content
// below it, the slider's outlined track and its thumb with a hard shadow.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace wavorly::shapes {

// The selected tab's outline: up the left side, over both rounded top corners, down the right side;
// the bottom stays open so the tab opens into the content. The filled area reaches strokeWidth below.
QPainterPath connectedTabOutline(const QRectF &tab, qreal strokeWidth, qreal radius);
QPainterPath connectedTabFill(const QRectF &tab, qreal strokeWidth, qreal radius);
void paintConnectedTab(QPainter &painter, const QRectF &tab, const QColor &fill, const QColor &stroke,
                       qreal strokeWidth, qreal radius);

inline constexpr qreal trackInset = 10;
inline constexpr qreal trackCornerRadius = 3;
inline constexpr qreal defaultTrackHeight = 6;
// The track inside a slider of `sliderWidth`, centred vertically on `centreY`.
QRectF trackRect(qreal sliderWidth, qreal centreY, qreal trackHeight);
void paintTrack(QPainter &painter, const QRectF &track, qreal thumbCentreX, const QColor &inactive,
                const QColor &active, const QColor &ink, qreal outlineWidth);

inline constexpr QSizeF thumbSize{20, 20};
inline constexpr qreal thumbRadius = 9;
inline constexpr qreal thumbShadowOffset = 2;
inline const QColor defaultThumbColor = QColor::fromRgba(0xFFFFD54F);
void paintThumb(QPainter &painter, const QPointF &centre, const QColor &thumb, const QColor &ink, qreal outlineWidth);

} // namespace wavorly::shapes
