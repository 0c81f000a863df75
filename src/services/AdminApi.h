#pragma once
// The admin console's client. For now only the administrator test the navigation drawer reads; the
// console's lists and editors join it.

#include "core/ApiBase.h"

namespace wavorly {

class AdminApi : public ApiBase
{
public:
    static constexpr std::chrono::seconds kTimeout{30};

    AdminApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // GET "/api/admin/me": false for 401 and 403, true for any 2xx; other statuses fail with "HTTP <code>".
    QCoro::Task<bool> isAdmin() const;
};

} // namespace wavorly
