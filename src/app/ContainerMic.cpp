// The microphone take's wiring.
#include "app/Container.h"

#include "platform/AudioRecorder.h"
#include "providers/recordings/MicRecordingNotifier.h"

namespace wavorly {

MicRecordingNotifier &Container::micRecording()
{
    if (!micRecording_) {
        MicRecordingDependencies deps;
        deps.recorder = overrides_.micInputs ? std::make_shared<FfmpegAudioRecorder>(*overrides_.micInputs)
                                             : std::make_shared<FfmpegAudioRecorder>();
        deps.clock = clock();
        AudioNotifier *player = &audioPlayer();
        deps.isPlaying = [player] { return player->state().status == PlayStatus::playing; };
        deps.pausePlayer = [player] { return player->pause(); };
        deps.enqueue = overrides_.micEnqueue;
        if (!deps.enqueue) {
            // Until the upload queue is wired here, a take cannot be saved, and says why.
            deps.enqueue = [](PickedAudio, RecordingSource, QString, QDateTime) -> QCoro::Task<void> {
                throw WavorlyException(QStringLiteral("the upload queue is not available yet"));
                co_return;
            };
        }
        micRecording_ = new MicRecordingNotifier(std::move(deps), this);
    }
    return *micRecording_;
}

} // namespace wavorly
