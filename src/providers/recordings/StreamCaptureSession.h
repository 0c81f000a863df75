#pragma once
// Capture sessions on the real stream recorder: the capture holder's way to the stations.

#include "providers/recordings/RecordingNotifier.h"

#include <memory>

namespace wavorly {

class Clock;

// Sessions whose times, file names and stall watch run on `clock`.
CaptureSession::Factory streamCaptureSessions(std::shared_ptr<Clock> clock);

} // namespace wavorly
