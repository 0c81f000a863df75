#pragma once
// The routes of the stand-in that hold demo or test data. Each area adds its installer here.

#include "StandinConfig.h"

#include <QString>

namespace wavorly::test {

class StandinServer;

// "/api/config": the configuration document every client reads (`document`, else one that names
// nothing). Requests without "X-App-Version" and "X-App-Platform" get 400. Hand the store to the admin
// routes (AdminOptions::config) so that an administrator's save is what this route serves next.
StandinConfig installConfigRoutes(StandinServer &server, const QByteArray &document = {});
void installConfigRoutes(StandinServer &server, StandinConfig config);
// "/api/register-oidc" and "/api/account": registration answers 201 with a user id made from the bearer
// token's first characters; both refuse a request without a bearer token with 401.
void installAccountRoutes(StandinServer &server);

struct DemoOptions
{
    QString streamBase; // where the demo stations stream from, e.g. a local Icecast
    // The run command's sign-in provider, which the admin routes ask whose token a request carries.
    QString signInBaseUrl;
};

// Every area's routes with demo data, as the run command shows them.
void installDemoRoutes(StandinServer &server, const DemoOptions &options);

} // namespace wavorly::test
