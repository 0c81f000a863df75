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
        // A change of account makes every entry again, so lists start from their first page for the
        // new account and a signed-out progress is empty; a token refresh keeps them, where they are.
        onAccountChange(podcasts_, &PodcastProviders::rebuild);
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
        subscriptions_ = new SubscriptionsNotifier(std::move(deps), this);
        // The previous account's shows go at once; a token refresh changes nothing.
        onAccountChange(subscriptions_, &SubscriptionsNotifier::onAccountChanged);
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
