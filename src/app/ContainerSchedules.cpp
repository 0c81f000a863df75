// The scheduled recordings' wiring.
#include "app/Container.h"

#include "core/Async.h"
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
        // Signed out, nobody's schedules stay on screen; a load without a token only empties the list.
        connect(store, &QuillonNotifier::stateChanged, scheduledRecordings_, [this, store] {
            const auto &token = store->state().accessToken;
            if ((!token || token->isEmpty()) && scheduledRecordings_->count() > 0)
                detach(scheduledRecordings_->load(), QStringLiteral("scheduled recordings"));
        });
    }
    return *scheduledRecordings_;
}

} // namespace wavorly
