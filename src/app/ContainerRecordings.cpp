// The recordings subsystem's wiring.
#include "app/Container.h"

#include "providers/recordings/RecordingNotifier.h"
#include "services/capture/StreamRecorderService.h"

#include <QStandardPaths>

namespace wavorly {

namespace {

class StreamCapture : public CaptureSession
{
public:
    StreamCapture(Station station, QString folder, Callbacks callbacks, std::shared_ptr<Clock> clock)
        : service_({station.name, station.stationUuid, station.codec, station.bitrate}, std::move(folder),
                   {std::move(callbacks.bytesWritten), std::move(callbacks.fileOpened),
                    std::move(callbacks.trackSaved), std::move(callbacks.ended)},
                   std::move(clock))
    {
    }
    QCoro::Task<void> start(QUrl url) override { return service_.start(std::move(url)); }
    QCoro::Task<void> stop() override { return service_.stop(); }

private:
    StreamRecorderService service_;
};

} // namespace

RecordingNotifier &Container::recorder()
{
    if (!recorder_) {
        QuillonNotifier *store = &quillon().store();
        RecordingDependencies deps;
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.folder = [this] {
            return overrides_.recordingsFolder.value_or(
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/recordings"));
        };
        deps.clock = clock();
        deps.makeSession = [clock = clock()](CaptureSession::Station station, QString folder,
                                             CaptureSession::Callbacks callbacks) {
            return std::make_shared<StreamCapture>(std::move(station), std::move(folder), std::move(callbacks), clock);
        };
        deps.notify = [this](const QString &text) { messenger().showText(text); };
        recorder_ = new RecordingNotifier(std::move(deps), this);
    }
    return *recorder_;
}

} // namespace wavorly
