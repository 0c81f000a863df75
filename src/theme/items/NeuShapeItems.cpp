#include "theme/items/NeuShapeItems.h"

#include "theme/NeuShapes.h"

#include <QPainter>

namespace wavorly {

ConnectedTabIndicator::ConnectedTabIndicator(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ConnectedTabIndicator::changed, this, [this] { update(); });
}

void ConnectedTabIndicator::paint(QPainter *painter)
{
    const QRectF tab(0, 0, width(), std::max<qreal>(0, height() - strokeWidth_));
    shapes::paintConnectedTab(*painter, tab, fillColor_, strokeColor_, strokeWidth_, radius_);
}

NeuSliderTrack::NeuSliderTrack(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &NeuSliderTrack::changed, this, [this] { update(); });
}

void NeuSliderTrack::paint(QPainter *painter)
{
    shapes::paintTrack(*painter, shapes::trackRect(width(), height() / 2, trackHeight_), thumbCentreX_,
                       inactiveColor_, activeColor_, inkColor_, outlineWidth_);
}

NeuSliderThumb::NeuSliderThumb(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(24, 24);
    connect(this, &NeuSliderThumb::changed, this, [this] { update(); });
}

void NeuSliderThumb::paint(QPainter *painter)
{
    const QPointF centre(shapes::thumbSize.width() / 2, shapes::thumbSize.height() / 2);
    shapes::paintThumb(*painter, centre, thumbColor_, inkColor_, outlineWidth_);
}

} // namespace wavorly
