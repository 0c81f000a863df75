#include "app/Container.h"

#include "core/BuildConfig.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"

namespace wavorly {

Container::Container(ContainerOverrides overrides, QObject *parent)
    : QObject(parent), overrides_(std::move(overrides)),
      apiBaseUrl_(overrides_.apiBaseUrl.value_or(QString::fromUtf8(build::apiBaseUrl)))
{
}

Container::~Container() = default;

QString Container::appVersion() const { return QString::fromUtf8(build::appVersion); }

const std::shared_ptr<Preferences> &Container::preferences()
{
    if (!overrides_.preferences)
        overrides_.preferences = Preferences::openDefault();
    return overrides_.preferences;
}

const std::shared_ptr<SecureStore> &Container::secureStore()
{
    if (!overrides_.secureStore)
        overrides_.secureStore = std::make_shared<KeychainSecureStore>();
    return overrides_.secureStore;
}

const std::shared_ptr<HttpClient> &Container::httpClient()
{
    if (!overrides_.httpClient)
        overrides_.httpClient = std::make_shared<PlatformHttpClient>();
    return overrides_.httpClient;
}

const std::shared_ptr<Clock> &Container::clock()
{
    if (!overrides_.clock)
        overrides_.clock = Clock::system();
    return overrides_.clock;
}

AsyncValue<DeviceIdentity> &Container::deviceIdentity()
{
    if (!deviceIdentity_) {
        auto service = std::make_shared<DeviceIdentityService>(preferences());
        deviceIdentity_ = std::make_unique<AsyncValue<DeviceIdentity>>(
            [service]() -> QCoro::Task<DeviceIdentity> { co_return co_await service->load(); });
    }
    return *deviceIdentity_;
}

} // namespace wavorly
