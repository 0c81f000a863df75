/*
 * Adapts the stream recorder service to the CaptureSession interface, so the code that holds a
 * capture needs to know only the interface. The factory keeps the clock and builds one session per
 * call; each session owns its recorder and forwards start and stop to it.
 */
#include "providers/recordings/StreamCaptureSession.h"

#include "services/capture/StreamRecorderService.h"

namespace wavorly {

namespace {

class StreamCapture : public CaptureSession
{
public:
    StreamCapture(Station station, QString folder, Callbacks callbacks, std::shared_ptr<Clock> clock)
        : service_({station.name, station.stationUuid, station.codec, station.bitrate, station.account}, std::move(folder),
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

CaptureSession::Factory streamCaptureSessions(std::shared_ptr<Clock> clock)
{
    return [clock = std::move(clock)](CaptureSession::Station station, QString folder,
                                      CaptureSession::Callbacks callbacks) -> std::shared_ptr<CaptureSession> {
        // The clock is copied, not moved: the factory may be called again, and its sessions share
        // the one clock.
        return std::make_shared<StreamCapture>(std::move(station), std::move(folder), std::move(callbacks), clock);
    };
}

} // namespace wavorly
