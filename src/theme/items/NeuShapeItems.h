#pragma once
// Qt Quick items that paint the theme's own shapes; QML places them and binds their colours.

#include <QColor>
#include <QQuickPaintedItem>

namespace wavorly {

// The selected tab, joined to the content below: the tab is the item less strokeWidth at the bottom,
// where the fill reaches down over the content's top border.
class ConnectedTabIndicator : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor fillColor MEMBER fillColor_ NOTIFY changed)
    Q_PROPERTY(QColor strokeColor MEMBER strokeColor_ NOTIFY changed)
    Q_PROPERTY(qreal strokeWidth MEMBER strokeWidth_ NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY changed)
public:
    explicit ConnectedTabIndicator(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void changed();

private:
    QColor fillColor_, strokeColor_;
    qreal strokeWidth_ = 0, radius_ = 0;
};

// A slider's track across the whole item, filled with the active colour up to thumbCentreX.
class NeuSliderTrack : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(qreal thumbCentreX MEMBER thumbCentreX_ NOTIFY changed)
    Q_PROPERTY(qreal trackHeight MEMBER trackHeight_ NOTIFY changed)
    Q_PROPERTY(QColor inactiveColor MEMBER inactiveColor_ NOTIFY changed)
    Q_PROPERTY(QColor activeColor MEMBER activeColor_ NOTIFY changed)
    Q_PROPERTY(QColor inkColor MEMBER inkColor_ NOTIFY changed)
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth_ NOTIFY changed)
public:
    explicit NeuSliderTrack(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void changed();

private:
    qreal thumbCentreX_ = 0, trackHeight_ = 6, outlineWidth_ = 0;
    QColor inactiveColor_, activeColor_, inkColor_;
};

// The thumb: centred at (10, 10) of a 24 by 24 item, so its hard shadow fits inside.
class NeuSliderThumb : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor thumbColor MEMBER thumbColor_ NOTIFY changed)
    Q_PROPERTY(QColor inkColor MEMBER inkColor_ NOTIFY changed)
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth_ NOTIFY changed)
public:
    explicit NeuSliderThumb(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void changed();

private:
    QColor thumbColor_, inkColor_;
    qreal outlineWidth_ = 0;
};

} // namespace wavorly
