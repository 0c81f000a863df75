// The recording editor's wiring.
#include "app/Container.h"

#include "providers/recordings/RecordingEditModel.h"
#include "quillon/providers/Quillon.h"

#include <QJSEngine>

namespace wavorly {

RecordingEditModel *Container::beginRecordingEdit(const QVariant &recording, QObject *owner)
{
    if (!recording.canConvert<Recording>())
        return nullptr;
    QuillonNotifier *store = &quillon().store();
    RecordingEditDependencies deps;
    deps.library = &recordingsLibrary();
    deps.folders = &folders();
    deps.audio = &audioPlayer();
    deps.api = [this] { return recordingsApi(); };
    deps.accessToken = [store] { return store->state().accessToken; };
    auto *model = new RecordingEditModel(std::move(deps), recording.value<Recording>(), owner ? owner : this);
    // The screen owns it, not the script that asked.
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    model->trim()->start();
    return model;
}

} // namespace wavorly
