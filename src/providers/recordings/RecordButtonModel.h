#pragma once
// The station player's record button: active while a capture of this station runs, with the capture's
// running time under its dot, ticking once a second.

#include "models/RadioStation.h"
#include "providers/recordings/RecordingNotifier.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace wavorly {

class Clock;
class Timer;

class RecordButtonModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::RecordingNotifier *recorder READ recorder WRITE setRecorder NOTIFY inputsChanged)
    Q_PROPERTY(QVariant station READ station WRITE setStation NOTIFY inputsChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    // "" while idle or when the start is unknown.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)

public:
    explicit RecordButtonModel(QObject *parent = nullptr);
    ~RecordButtonModel() override;

    // Tests move time by hand; the system clock otherwise.
    void setClock(std::shared_ptr<Clock> clock);

    RecordingNotifier *recorder() const { return recorder_; }
    void setRecorder(RecordingNotifier *recorder);
    QVariant station() const { return QVariant::fromValue(station_); }
    void setStation(const QVariant &station);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool v);

    bool active() const;
    QString elapsedText() const;

    // Stops this station's capture, else starts one (a capture of another station stops first). Answers
    // the text to show instead when nothing could start: "Please log in to record".
    Q_INVOKABLE QString tap();

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    void refresh();

    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Timer> tick_;
    QPointer<RecordingNotifier> recorder_;
    QMetaObject::Connection recorderConnection_;
    RadioStation station_;
    bool signedIn_ = false;
};

} // namespace wavorly
