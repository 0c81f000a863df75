#pragma once
// The painted part of PlaybackTimeline: track or waveform, regions, markers, outlined range and ruler,
// and the press and drag handling that turns pointer positions into times. The knobs of handle markers
// reach past the item's edges, so QML draws them from `knobs`.

#include "theme/items/TimelineGeometry.h"

#include <QQuickPaintedItem>
#include <QVariant>

namespace wavorly {

class PlaybackTimelineItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY inputsChanged)
    Q_PROPERTY(double end READ end WRITE setEnd NOTIFY inputsChanged)
    // [{from, to, color}]
    Q_PROPERTY(QVariantList regions READ regions WRITE setRegions NOTIFY inputsChanged)
    // [{time, style: "handle"|"playhead", color, draggable, drags, dragEnds}]
    Q_PROPERTY(QVariantList markers READ markers WRITE setMarkers NOTIFY inputsChanged)
    Q_PROPERTY(bool seekable READ seekable WRITE setSeekable NOTIFY inputsChanged)
    // Null or a number each.
    Q_PROPERTY(QVariant rangeStart READ rangeStart WRITE setRangeStart NOTIFY inputsChanged)
    Q_PROPERTY(QVariant rangeEnd READ rangeEnd WRITE setRangeEnd NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList peaks READ peaks WRITE setPeaks NOTIFY inputsChanged)
    Q_PROPERTY(QVariant peaksStart READ peaksStart WRITE setPeaksStart NOTIFY inputsChanged)
    Q_PROPERTY(QVariant peaksEnd READ peaksEnd WRITE setPeaksEnd NOTIFY inputsChanged)
    Q_PROPERTY(bool showRuler READ showRuler WRITE setShowRuler NOTIFY inputsChanged)
    Q_PROPERTY(QColor inkColor READ inkColor WRITE setInkColor NOTIFY inputsChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY inputsChanged)
    // [{x, y, color}] for every handle marker, in item coordinates.
    Q_PROPERTY(QVariantList knobs READ knobs NOTIFY knobsChanged)
    Q_PROPERTY(double trackHeight READ trackHeight NOTIFY knobsChanged)
    // "none", "track" or "marker"; for tests and for the cursor.
    Q_PROPERTY(QString grabbed READ grabbedText NOTIFY grabbedChanged)

public:
    explicit PlaybackTimelineItem(QQuickItem *parent = nullptr);

    double start() const { return start_; }
    void setStart(double v);
    double end() const { return end_; }
    void setEnd(double v);
    QVariantList regions() const { return regionsIn_; }
    void setRegions(const QVariantList &v);
    QVariantList markers() const { return markersIn_; }
    void setMarkers(const QVariantList &v);
    bool seekable() const { return seekable_; }
    void setSeekable(bool v);
    QVariant rangeStart() const { return rangeStart_; }
    void setRangeStart(const QVariant &v);
    QVariant rangeEnd() const { return rangeEnd_; }
    void setRangeEnd(const QVariant &v);
    QVariantList peaks() const { return peaksIn_; }
    void setPeaks(const QVariantList &v);
    QVariant peaksStart() const { return peaksStart_; }
    void setPeaksStart(const QVariant &v);
    QVariant peaksEnd() const { return peaksEnd_; }
    void setPeaksEnd(const QVariant &v);
    bool showRuler() const { return showRuler_; }
    void setShowRuler(bool v);
    QColor inkColor() const { return ink_; }
    void setInkColor(const QColor &v);
    QString fontFamily() const { return fontFamily_; }
    void setFontFamily(const QString &v);
    QVariantList knobs() const;
    double trackHeight() const;
    QString grabbedText() const;

    // The pointer handling, reachable without synthesising events.
    Q_INVOKABLE void pressAt(double x);
    Q_INVOKABLE void dragStartAt(double x);
    Q_INVOKABLE void moveTo(double x);
    Q_INVOKABLE void release();
    Q_INVOKABLE void cancel();

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void inputsChanged();
    void knobsChanged();
    void grabbedChanged();
    void seekRequested(double time);
    void markerDragged(int index, double time);
    void markerReleased(int index, double time);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void changed();
    void grab(double x);
    void apply(double x);
    void setGrab(timeline::Grab g);

    double start_ = 0, end_ = 1;
    QVariantList regionsIn_, markersIn_, peaksIn_;
    QList<timeline::Region> regionList_;
    QList<timeline::Marker> markerList_;
    QList<double> peakList_;
    bool seekable_ = false;
    QVariant rangeStart_, rangeEnd_, peaksStart_, peaksEnd_;
    bool showRuler_ = false;
    QColor ink_ = Qt::black;
    QString fontFamily_;

    timeline::Grab grab_;
    double lastTime_ = 0;
    // A press becomes a drag past the drag threshold; the drag then grabs anew where it started.
    double pressX_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace wavorly
