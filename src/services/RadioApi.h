#pragma once
// The station catalogue on the product's API server.

#include "core/ApiBase.h"

namespace wavorly {

class RadioApi : public ApiBase
{
public:
    RadioApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // Counts one play of a station. Straight through the client: no ApiBase headers, no body, no
    // time-out, the answer not looked at; only a failed request fails. The authenticated client adds
    // the bearer token. An id that cannot be a path segment ("", ".", "..") sends nothing.
    QCoro::Task<void> registerClick(QString stationId) const;
};

} // namespace wavorly
