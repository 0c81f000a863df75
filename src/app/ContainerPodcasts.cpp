// The podcast subsystem's wiring.
#include "app/Container.h"

#include "platform/FilePicker.h"
#include "quillon/providers/Quillon.h"
#include "services/PodcastApi.h"

namespace wavorly {

PodcastProviders &Container::podcasts()
{
    if (!podcasts_) {
        QuillonNotifier *store = &quillon().store();
        PodcastDependencies deps;
        deps.api = [this] { return podcastApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        podcasts_ = new PodcastProviders(std::move(deps), this);
        // Every entry is bound to the client of its token: a new token makes them all again, so lists
        // start from their first page and a signed-out progress is empty.
        podcastsToken_ = store->state().accessToken;
        connect(store, &QuillonNotifier::stateChanged, podcasts_, [this, store] {
            const std::optional<QString> token = store->state().accessToken;
            if (token == podcastsToken_)
                return;
            podcastsToken_ = token;
            podcasts_->rebuild();
        });
    }
    return *podcasts_;
}

SubscriptionsNotifier &Container::subscriptions()
{
    if (!subscriptions_) {
        QuillonNotifier *store = &quillon().store();
        SubscriptionsDependencies deps;
        deps.api = [this] { return podcastApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        // Not rebuilt on a token change: it keeps its last list until its next load.
        subscriptions_ = new SubscriptionsNotifier(std::move(deps), this);
    }
    return *subscriptions_;
}

FilePicker &Container::filePicker()
{
    if (!overrides_.filePicker)
        overrides_.filePicker = std::make_shared<DialogFilePicker>();
    return *overrides_.filePicker;
}

} // namespace wavorly
