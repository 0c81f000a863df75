// The recordings subsystem's wiring.
#include "app/Container.h"

#include "core/Async.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "providers/recordings/RecordingNotifier.h"
#include "providers/recordings/ScheduledRecordingsNotifier.h"
#include "providers/recordings/RecordingsFolder.h"
#include "quillon/providers/Quillon.h"
#include "services/RecordingsApi.h"
#include "providers/recordings/StreamCaptureSession.h"
#include "providers/recordings/UploadsNotifier.h"

#include <QPointer>

namespace wavorly {

namespace {

bool hasToken(const QuillonState &state) { return state.accessToken && !state.accessToken->isEmpty(); }

// Shows and queues what waits on disk; how many is nobody's concern here.
QCoro::Task<void> restoreUploads(QPointer<UploadsNotifier> uploads)
{
    if (!uploads)
        co_return;
    auto restoring = uploads->restore();
    co_await std::move(restoring);
}
} // namespace

QString Container::pendingUploadsFolder() const
{
    return overrides_.recordingsFolder.value_or(pendingUploadsFolderIn(applicationDataFolder()));
}

RecordingsLibraryNotifier &Container::recordingsLibrary()
{
    if (!recordingsLibrary_) {
        QuillonNotifier *store = &quillon().store();
        RecordingsLibraryDependencies deps;
        deps.api = [this] { return recordingsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.account = [store] { return store->account(); };
        deps.recordingsFolder = pendingUploadsFolder();
        // A test's own folder stands alone: the user's documents are not looked at.
        if (!overrides_.recordingsFolder)
            deps.legacyFolder = legacyRecordingsFolderPath();
        recordingsLibrary_ = new RecordingsLibraryNotifier(std::move(deps), this);
        // Another account (or none): the previous list goes and the new account's loads; a token
        // refresh leaves it. Whoever signs in is offered the tracks, takes and files still waiting for
        // their upload.
        onAccountChange(recordingsLibrary_, [this, library = recordingsLibrary_, store] {
            library->onAccountChanged();
            if (hasToken(store->state()) && store->state().hydrated) {
                detach(library->uploadPending(), QStringLiteral("pending recording uploads"));
                detach(restoreUploads(&uploads()), QStringLiteral("pending uploads"));
            }
        });
        // A track refused for good is the upload queue's to show, for Retry or Dismiss.
        connect(recordingsLibrary_, &RecordingsLibraryNotifier::trackRefused, this,
                [this] { detach(restoreUploads(&uploads()), QStringLiteral("refused uploads")); });
    }
    return *recordingsLibrary_;
}

FoldersNotifier &Container::folders()
{
    if (!folders_) {
        QuillonNotifier *store = &quillon().store();
        FoldersDependencies deps;
        deps.api = [this] { return recordingsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.library = [this] { return &recordingsLibrary(); };
        folders_ = new FoldersNotifier(std::move(deps), this);
        onAccountChange(folders_, &FoldersNotifier::onAccountChanged);
    }
    return *folders_;
}

CurrentFolder &Container::currentFolder()
{
    if (!currentFolder_) {
        currentFolder_ = new CurrentFolder(this);
        // The folder shown was the previous account's: the new one starts at the top level.
        onAccountChange(currentFolder_, [folder = currentFolder_] { folder->setFolderId(std::nullopt); });
    }
    return *currentFolder_;
}

FolderCreator &Container::folderCreator()
{
    if (!folderCreator_) {
        folderCreator_ = new FolderCreator(
            [folders = QPointer<FoldersNotifier>(&folders())](QString name, std::optional<QString> parent)
                -> QCoro::Task<std::optional<RecordingFolder>> {
                if (!folders) co_return std::nullopt;
                co_return co_await folders->create(std::move(name), std::move(parent));
            },
            [](const QString &text) { return folderErrorReason(text, {}); }, this);
    }
    return *folderCreator_;
}

RecordingFileSaver &Container::recordingFileSaver()
{
    if (!recordingFileSaver_) {
        QuillonNotifier *store = &quillon().store();
        filePicker(); // makes the platform's dialogs when no test gave a picker
        RecordingFileSaver::Dependencies deps;
        deps.api = [this] { return recordingsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.picker = overrides_.filePicker;
        AppMessenger *messenger = &this->messenger();
        deps.show = [messenger = QPointer<AppMessenger>(messenger)](const QString &text, int ms) {
            if (messenger) messenger->showText(text, ms);
        };
        deps.hide = [messenger = QPointer<AppMessenger>(messenger)] {
            if (messenger) messenger->hideCurrent();
        };
        recordingFileSaver_ = new RecordingFileSaver(std::move(deps), this);
    }
    return *recordingFileSaver_;
}

RecordingsScreenModel *Container::beginRecordings(QObject *owner)
{
    RecordingsScreenDependencies deps;
    deps.library = &recordingsLibrary();
    deps.folders = &folders();
    deps.currentFolder = &currentFolder();
    deps.uploads = &uploads();
    deps.player = &audioPlayer();
    deps.downloads = &recordingDownloads();
    QuillonNotifier *store = &quillon().store();
    deps.signedIn = [store = QPointer<QuillonNotifier>(store)] { return store && store->isOidcAuthenticated(); };
    deps.saver = &recordingFileSaver();
    deps.schedules = &scheduledRecordings();
    deps.scheduledFlag = flag(QStringLiteral("scheduledRecordings"));
    deps.micFlag = flag(QStringLiteral("micRecording"));
    deps.uploadsFlag = flag(QStringLiteral("uploads"));
    deps.preferences = preferences();
    deps.clock = clock();
    deps.say = [messenger = QPointer<AppMessenger>(&messenger())](const QString &text) {
        if (messenger) messenger->showText(text);
    };
    auto *model = new RecordingsScreenModel(std::move(deps), owner);
    connect(store, &QuillonNotifier::signedInChanged, model, &RecordingsScreenModel::signedInChanged);
    onAccountChange(model, &RecordingsScreenModel::onAccountChanged);
    return model;
}

RecordingNotifier &Container::recorder()
{
    if (!recorder_) {
        QuillonNotifier *store = &quillon().store();
        RecordingDependencies deps;
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.folder = [this] { return pendingUploadsFolder(); };
        deps.clock = clock();
        deps.makeSession = streamCaptureSessions(clock());
        // Uploaded now while the library is there; the track's record keeps it for the next start else.
        deps.account = [store] { return store->account(); };
        deps.upload = [library = QPointer<RecordingsLibraryNotifier>(&recordingsLibrary())](
                          const Recording &r, const std::optional<QString> &account) {
            if (library) detach(library->uploadRecording(r, account), QStringLiteral("uploading a captured track"));
        };
        deps.notify = [this](const QString &text) { messenger().showText(text); };
        recorder_ = new RecordingNotifier(std::move(deps), this);
        // A capture is its account's: it ends with it, and its tracks go up as that account.
        onAccountChange(recorder_, [recorder = recorder_] {
            if (recorder->recording())
                detach(recorder->stopRecording(), QStringLiteral("stopping the previous account's capture"));
        });
    }
    return *recorder_;
}

} // namespace wavorly
