#include "services/RadioApi.h"

namespace wavorly {

RadioApi::RadioApi(QString baseUrl, std::shared_ptr<HttpClient> client) : ApiBase(std::move(baseUrl), std::move(client))
{
}

QCoro::Task<void> RadioApi::registerClick(QString stationId) const
{
    QString id;
    try {
        id = segment(stationId);
    } catch (const std::invalid_argument &) {
        // Playback fires this without awaiting it; a bad id is not worth a crash report.
        co_return;
    }
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = uri(QStringLiteral("/api/radio/station/") + id + QStringLiteral("/click"));
    auto client = this->client();
    auto pending = client->send(std::move(request));
    co_await std::move(pending);
}

} // namespace wavorly
