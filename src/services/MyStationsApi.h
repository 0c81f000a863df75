#pragma once
// The signed-in user's own stations on the API server, and the server's stream discovery for a website.
// Creating is PUT and updating is POST, both to the station's id. The object holds the account's token;
// the token given to each call goes on as "session" only when the object holds none.

#include "core/ApiBase.h"
#include "models/RadioStation.h"

#include <QJsonObject>

namespace wavorly {

class MyStationsApi : public ApiBase
{
public:
    MyStationsApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    QCoro::Task<QList<RadioStation>> list(std::optional<QString> session) const;
    QCoro::Task<RadioStation> create(std::optional<QString> session, RadioStation station) const;
    QCoro::Task<RadioStation> update(std::optional<QString> session, RadioStation station) const;
    QCoro::Task<void> remove(std::optional<QString> session, QString stationId) const;
    // The server's answer as it came: {"streams": [{url, type, codec, bitrate}], "metadata": {name, favicon}}.
    QCoro::Task<QJsonObject> discoverStream(std::optional<QString> session, QString websiteUrl) const;

private:
    QCoro::Task<RadioStation> store(QByteArray method, std::optional<QString> session, RadioStation station) const;
};

} // namespace wavorly
