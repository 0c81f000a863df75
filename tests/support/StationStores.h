#pragma once
// What the station screens read, wired to the stand-in: the catalogue and the user's own stations over
// one plain HTTP client, each asking the test for the access token at every call.

#include "core/HttpClient.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "services/MyStationsApi.h"
#include "services/RadioApi.h"

#include <functional>
#include <memory>

namespace wavorly::test {

using TokenSource = std::function<std::optional<QString>()>;

inline CatalogueDependencies catalogueOn(const QString &base, std::shared_ptr<HttpClient> http, TokenSource token)
{
    CatalogueDependencies deps;
    deps.radioApi = [base, http] { return std::make_shared<RadioApi>(base, http); };
    deps.accessToken = std::move(token);
    return deps;
}

inline MyStationsDependencies myStationsOn(const QString &base, std::shared_ptr<HttpClient> http, TokenSource token)
{
    MyStationsDependencies deps;
    deps.api = [base, http, token] {
        auto api = std::make_shared<MyStationsApi>(base, http);
        api->setBearerToken(token());
        return api;
    };
    deps.accessToken = std::move(token);
    return deps;
}

} // namespace wavorly::test
