// The recordings subsystem's wiring.
#include "app/Container.h"

#include "core/Async.h"
#include "providers/recordings/RecordingsFolder.h"
#include "quillon/providers/Quillon.h"
#include "services/RecordingsApi.h"

namespace wavorly {

namespace {
bool hasToken(const QuillonState &state) { return state.accessToken && !state.accessToken->isEmpty(); }
} // namespace

RecordingsLibraryNotifier &Container::recordingsLibrary()
{
    if (!recordingsLibrary_) {
        QuillonNotifier *store = &quillon().store();
        RecordingsLibraryDependencies deps;
        deps.api = [this] { return recordingsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.recordingsFolder = overrides_.recordingsFolder.value_or(recordingsFolderPath());
        // Not told of token changes: the list stays until its next load.
        recordingsLibrary_ = new RecordingsLibraryNotifier(std::move(deps), this);
        recordingsSignedIn_ = hasToken(store->state());
        recordingsHydrated_ = store->state().hydrated;
        connect(store, &QuillonNotifier::stateChanged, recordingsLibrary_, [this, store] {
            const bool signedIn = hasToken(store->state());
            // The saved session coming back at start-up is no sign-in: the start-up work uploads then.
            const bool cameIn = signedIn && !recordingsSignedIn_ && recordingsHydrated_;
            recordingsSignedIn_ = signedIn;
            recordingsHydrated_ = store->state().hydrated;
            if (cameIn)
                detach(recordingsLibrary_->uploadPending(), QStringLiteral("pending recording uploads"));
        });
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
    }
    return *folders_;
}

CurrentFolder &Container::currentFolder()
{
    if (!currentFolder_)
        currentFolder_ = new CurrentFolder(this);
    return *currentFolder_;
}

} // namespace wavorly
