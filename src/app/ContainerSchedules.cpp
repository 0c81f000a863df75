// The scheduled recordings' wiring.
#include "app/Container.h"

#include "quillon/providers/Quillon.h"
#include "services/RecordingsApi.h"

namespace wavorly {

ScheduledRecordingsNotifier &Container::scheduledRecordings()
{
    if (!scheduledRecordings_) {
        QuillonNotifier *store = &quillon().store();
        ScheduledRecordingsDependencies deps;
        deps.api = [this] { return recordingsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.clock = clock();
        scheduledRecordings_ = new ScheduledRecordingsNotifier(std::move(deps), this);
        // Signed out or another account, nobody else's schedules stay on screen; a refresh keeps them.
        onAccountChange(scheduledRecordings_, &ScheduledRecordingsNotifier::onAccountChanged);
    }
    return *scheduledRecordings_;
}

} // namespace wavorly
