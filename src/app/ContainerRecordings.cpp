// The recordings subsystem's wiring.
#include "app/Container.h"

#include "providers/recordings/RecordingNotifier.h"

#include <QStandardPaths>

namespace wavorly {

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
        deps.notify = [this](const QString &text) { messenger().showText(text); };
        recorder_ = new RecordingNotifier(std::move(deps), this);
    }
    return *recorder_;
}

} // namespace wavorly
