#pragma once
// The playhead between the engine's position reports: it runs on from the last report at the playback
// speed, follows every forward report and every jump back of 1 s or more, and never runs more than
// 1.5 s past its anchor.

#include <QAbstractAnimation>
#include <QObject>
#include <optional>

namespace wavorly {

class PlayheadClock
{
public:
    static constexpr double kMaxExtrapolation = 1.5;
    static constexpr double kPullBackThreshold = 1.0;

    // With every change of the inputs. Returns whether the frame ticker must run.
    bool sync(std::optional<double> positionSeconds, bool playing, double speed);
    // Seconds since the ticker last started, once per frame.
    void setElapsed(double seconds) { elapsed_ = seconds; }
    bool running() const { return running_; }
    // The time to show; none when nothing is reported.
    std::optional<double> time() const;

private:
    double extrapolated() const;

    bool running_ = false;
    bool playing_ = false;
    double speed_ = 1.0;
    double elapsed_ = 0;
    std::optional<double> anchor_;
    double anchorElapsed_ = 0;
    qint64 lastReportedMs_ = -1;
    std::optional<double> reported_;
};

// For QML: the clock driven by the window's frames, and only while playing.
class InterpolatedPlayhead : public QObject
{
    Q_OBJECT
    // Negative: no position reported.
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY inputsChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY inputsChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY inputsChanged)
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
    Q_PROPERTY(bool hasTime READ hasTime NOTIFY timeChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)

public:
    explicit InterpolatedPlayhead(QObject *parent = nullptr);
    ~InterpolatedPlayhead() override;

    double position() const { return position_; }
    void setPosition(double v);
    bool playing() const { return playing_; }
    void setPlaying(bool v);
    double speed() const { return speed_; }
    void setSpeed(double v);
    double time() const { return clock_.time().value_or(0.0); }
    bool hasTime() const { return clock_.time().has_value(); }
    bool ticking() const;

Q_SIGNALS:
    void inputsChanged();
    void timeChanged();
    void tickingChanged();

private:
    class Ticker;
    void resync();
    void onFrame(int elapsedMs);

    double position_ = -1;
    bool playing_ = false;
    double speed_ = 1.0;
    PlayheadClock clock_;
    Ticker *ticker_;
};

} // namespace wavorly
