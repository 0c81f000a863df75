#pragma once
// The routes of the stand-in that hold demo or test data. Each area adds its installer here.

#include <QString>

namespace wavorly::test {

class StandinServer;

// "/api/config": the configuration document every client reads.
void installConfigRoutes(StandinServer &server);
struct DemoOptions
{
    QString streamBase; // where the demo stations stream from, e.g. a local Icecast
};

// Every area's routes with demo data, as the run command shows them.
void installDemoRoutes(StandinServer &server, const DemoOptions &options);

} // namespace wavorly::test
