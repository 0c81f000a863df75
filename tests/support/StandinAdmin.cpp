#include "StandinAdmin.h"

#include "StandinServer.h"

namespace wavorly::test {

void installAdminRoutes(StandinServer &server)
{
    server.route("GET", "/api/admin/me", [](const RecordedRequest &request) {
        if (!authorized(request))
            return jsonError("unauthorized", 401);
        return jsonError("forbidden", 403);
    });
}

} // namespace wavorly::test
