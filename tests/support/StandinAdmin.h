#pragma once
// The stand-in's admin console routes. So far only "/api/admin/me", the administrator test: 401 without
// credentials, 403 for everyone else; a test that wants an administrator scripts a 200.

namespace wavorly::test {

class StandinServer;

void installAdminRoutes(StandinServer &server);

} // namespace wavorly::test
