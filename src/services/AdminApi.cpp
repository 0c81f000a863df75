#include "services/AdminApi.h"

namespace wavorly {

AdminApi::AdminApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client), std::chrono::duration_cast<Milliseconds>(kTimeout))
{
}

QCoro::Task<bool> AdminApi::isAdmin() const
{
    auto pending = send("GET", uri(QStringLiteral("/api/admin/me")));
    const HttpResponse response = co_await std::move(pending);
    if (response.status == 401 || response.status == 403)
        co_return false;
    check(response);
    co_return true;
}

} // namespace wavorly
