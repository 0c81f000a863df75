/*
 * Fetches the server's configuration as a plain JSON object, naming the app version and platform
 * in request headers. The status is checked before parsing, so an error page shows up as an HTTP
 * failure and not as bad JSON.
 */
#include "services/ConfigApi.h"

#include "core/Errors.h"

namespace wavorly {

ConfigApi::ConfigApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client), defaultTimeout)
{
}

QCoro::Task<QJsonObject> ConfigApi::fetch(QString appVersion, QString platform) const
{
    const Headers extra{{QByteArrayLiteral("X-App-Version"), appVersion.toUtf8()},
                        {QByteArrayLiteral("X-App-Platform"), platform.toUtf8()}};
    const HttpResponse response = co_await get(uri(QStringLiteral("/api/config")), extra);
    check(response);
    QJsonValue value;
    try {
        // Broken text fails here, while a body of [] parses and fails the object test below; both
        // end as a FormatException.
        value = json::parseValue(response.text().toUtf8());
    } catch (const json::JsonError &e) {
        throw FormatException(e.message());
    }
    if (!value.isObject())
        throw FormatException(QStringLiteral("config payload is not an object"));
    co_return value.toObject();
}

} // namespace wavorly
