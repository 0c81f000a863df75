#include "providers/recordings/RecordButtonModel.h"

#include "core/Clock.h"
#include "providers/playback/PlaybackFormat.h"

namespace wavorly {

RecordButtonModel::RecordButtonModel(QObject *parent) : QObject(parent)
{
    setClock(Clock::system());
}

RecordButtonModel::~RecordButtonModel() = default;

void RecordButtonModel::setClock(std::shared_ptr<Clock> clock)
{
    clock_ = std::move(clock);
    tick_ = clock_->createTimer([this] { Q_EMIT changed(); });
    refresh();
}

void RecordButtonModel::setRecorder(RecordingNotifier *recorder)
{
    if (recorder == recorder_) return;
    disconnect(recorderConnection_);
    recorder_ = recorder;
    if (recorder_)
        recorderConnection_ = connect(recorder_, &RecordingNotifier::stateChanged, this, &RecordButtonModel::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

void RecordButtonModel::setStation(const QVariant &station)
{
    station_ = station.canConvert<RadioStation>() ? station.value<RadioStation>() : RadioStation();
    Q_EMIT inputsChanged();
    refresh();
}

void RecordButtonModel::setSignedIn(bool v)
{
    if (v == signedIn_) return;
    signedIn_ = v;
    Q_EMIT inputsChanged();
}

bool RecordButtonModel::active() const
{
    return recorder_ && recorder_->recording() && recorder_->state().stationUuid == station_.stationUuid;
}

QString RecordButtonModel::elapsedText() const
{
    if (!active() || !recorder_->state().startedAt) return {};
    const qint64 ms = std::max<qint64>(0, recorder_->state().startedAt->msecsTo(clock_->now()));
    return playback::captureElapsed(std::chrono::milliseconds(ms));
}

void RecordButtonModel::refresh()
{
    if (active()) {
        if (!tick_->isActive()) tick_->start(std::chrono::seconds(1), true);
    } else {
        tick_->stop();
    }
    Q_EMIT changed();
}

QString RecordButtonModel::tap()
{
    if (!recorder_) return {};
    if (active()) {
        recorder_->stop();
        return {};
    }
    if (!signedIn_) return QStringLiteral("Please log in to record");
    recorder_->start(QVariant::fromValue(station_));
    return {};
}

} // namespace wavorly
