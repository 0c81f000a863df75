// The upload queue and the microphone take that feeds it.
#include "app/Container.h"

#include "platform/AudioRecorder.h"
#include "platform/FilePicker.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "providers/recordings/UploadsNotifier.h"

#include <QPointer>

namespace wavorly {

UploadsNotifier &Container::uploads()
{
    if (!uploads_) {
        QuillonNotifier *store = &quillon().store();
        filePicker(); // makes the platform's dialogs when no test gave a picker
        UploadsDependencies deps;
        deps.api = [this] { return recordingsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.account = [store] { return store->account(); };
        deps.currentFolder = [folder = &currentFolder()] { return folder->folderId(); };
        deps.reloadLibrary = [library = QPointer<RecordingsLibraryNotifier>(&recordingsLibrary())]() -> QCoro::Task<void> {
            if (library)
                co_await library->reloadAfterUpload();
        };
        deps.picker = overrides_.filePicker;
        deps.clock = clock();
        deps.pendingFolder = pendingUploadsFolder();
        uploads_ = new UploadsNotifier(std::move(deps), this);
        // Each account sees, and sends, only what was queued under it.
        onAccountChange(uploads_, &UploadsNotifier::onAccountChanged);
    }
    return *uploads_;
}

MicRecordingNotifier &Container::micRecording()
{
    if (!micRecording_) {
        MicRecordingDependencies deps;
        deps.recorder = overrides_.micInputs ? std::make_shared<FfmpegAudioRecorder>(*overrides_.micInputs)
                                             : std::make_shared<FfmpegAudioRecorder>();
        deps.clock = clock();
        deps.takesFolder = pendingUploadsFolder();
        deps.account = [store = &quillon().store()] { return store->account(); };
        AudioNotifier *player = &audioPlayer();
        deps.isPlaying = [player] { return player->state().status == PlayStatus::playing; };
        deps.pausePlayer = [player] { return player->pause(); };
        deps.enqueue = overrides_.micEnqueue;
        if (!deps.enqueue) {
            deps.enqueue = [queue = QPointer<UploadsNotifier>(&uploads())](PickedAudio audio, RecordingSource source,
                                                                          QString title, QDateTime startedAt)
                -> QCoro::Task<void> {
                if (!queue)
                    throw WavorlyException(QStringLiteral("the upload queue is gone"));
                queue->enqueue(std::move(audio), source, std::move(startedAt), std::move(title));
                co_return;
            };
        }
        micRecording_ = new MicRecordingNotifier(std::move(deps), this);
    }
    return *micRecording_;
}

} // namespace wavorly
