#include "StandinRoutes.h"

#include "StandinServer.h"

namespace wavorly::test {

void installConfigRoutes(StandinServer &server)
{
    // A document that names nothing: every flag counts as on and the built-in texts apply.
    server.route("GET", "/api/config", [](const RecordedRequest &) {
        return StandinResponse::json(QByteArrayLiteral(R"({"schemaVersion":1,"ttlSeconds":900})"));
    });
}

void installDemoRoutes(StandinServer &server, const DemoOptions &) { installConfigRoutes(server); }

} // namespace wavorly::test
