#pragma once
// The client of "/api/config": a plain request (never the authenticated client, no token) that tells
// the server which app version and platform asks.

#include "core/ApiBase.h"

#include <QJsonObject>

namespace wavorly {

class ConfigApi : public ApiBase
{
public:
    static constexpr Milliseconds defaultTimeout{10'000};

    explicit ConfigApi(QString baseUrl, std::shared_ptr<HttpClient> client = nullptr);

    // The decoded document. Fails with "HTTP <code>" outside 200..299 and with a FormatException
    // "config payload is not an object" for any other JSON; the timeout covers the whole exchange.
    QCoro::Task<QJsonObject> fetch(QString appVersion, QString platform) const;
};

} // namespace wavorly
