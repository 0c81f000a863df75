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
// "/api/register-oidc" and "/api/account": registration answers 201 with the account of the caller's
// token: for the test provider's tokens the user id "u-" and the subject, and the token's name (the
// login name); for made-up tokens the one demo user "u-1001", "alice". Both refuse a request without a
// bearer token with 401.
void installAccountRoutes(StandinServer &server);

struct DemoOptions
{
    QString streamBase; // where the demo stations stream from, e.g. a local Icecast
    // The run command's sign-in provider, whose tokens name the administrator "admin" by their subject.
    QString signInBaseUrl;
};

// Every area's routes with demo data, as the run command shows them.
void installDemoRoutes(StandinServer &server, const DemoOptions &options);

} // namespace wavorly::test
