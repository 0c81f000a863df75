#pragma once
// The one state container of a run: it builds every provider on first use and wires holders to what they
// read. Tests build it with overrides (a stand-in server URL, in-memory stores, a manual clock); the app
// builds it with none.

#include "core/AsyncValue.h"
#include "core/DeviceIdentity.h"

#include <QObject>
#include <QString>
#include <memory>

namespace wavorly {

class Clock;
class HttpClient;
class Preferences;
class SecureStore;

struct ContainerOverrides
{
    std::optional<QString> apiBaseUrl;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<HttpClient> httpClient;
    std::shared_ptr<Clock> clock;
};

class Container : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    explicit Container(ContainerOverrides overrides = {}, QObject *parent = nullptr);
    ~Container() override;

    QString apiBaseUrl() const { return apiBaseUrl_; }
    QString appVersion() const;

    const std::shared_ptr<Preferences> &preferences();
    const std::shared_ptr<SecureStore> &secureStore();
    // The plain platform client; API clients that need the user send through the account's client.
    const std::shared_ptr<HttpClient> &httpClient();
    const std::shared_ptr<Clock> &clock();
    AsyncValue<DeviceIdentity> &deviceIdentity();

private:
    ContainerOverrides overrides_;
    QString apiBaseUrl_;
    std::unique_ptr<AsyncValue<DeviceIdentity>> deviceIdentity_;
};

} // namespace wavorly
