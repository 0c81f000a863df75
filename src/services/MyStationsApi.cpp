/*
 * Sends the requests for a user's own stations and decodes the JSON answers. Each call builds a
 * URL with uri(), starts the request with send(), awaits the response and decodes it, or only
 * checks it when nothing is returned. create() and update() differ only in the method they pass to
 * store().
 */
#include "services/MyStationsApi.h"

namespace wavorly {

namespace {
const QString kMyStations = QStringLiteral("/api/my-stations");
}

MyStationsApi::MyStationsApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client))
{
}

// The session is taken by value, as are the arguments of the other calls, because a coroutine can
// outlive the caller's variables.
QCoro::Task<QList<RadioStation>> MyStationsApi::list(std::optional<QString> session) const
{
    auto pending = send("GET", uri(kMyStations, {}, session));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<RadioStation>(response, &RadioStation::fromJson);
}

QCoro::Task<RadioStation> MyStationsApi::store(QByteArray method, std::optional<QString> session,
                                               RadioStation station) const
{
    // The id is the user's or a catalogue's: one encoded segment, never a path of its own.
    const QUrl url = uri(kMyStations + u'/' + segment(station.stationUuid), {}, session);
    auto pending = send(method, url, station.toJson());
    const HttpResponse response = co_await std::move(pending);
    // Checked before decoding, so an error answer is not read as a station.
    check(response);
    const QJsonObject answer = decodeObject(response);
    // Returns the station as the server answered it, which may differ from the one sent.
    co_return RadioStation::fromJson(answer);
}

QCoro::Task<RadioStation> MyStationsApi::create(std::optional<QString> session, RadioStation station) const
{
    return store(QByteArrayLiteral("PUT"), std::move(session), std::move(station));
}

QCoro::Task<RadioStation> MyStationsApi::update(std::optional<QString> session, RadioStation station) const
{
    return store(QByteArrayLiteral("POST"), std::move(session), std::move(station));
}

QCoro::Task<void> MyStationsApi::remove(std::optional<QString> session, QString stationId) const
{
    // Encoded as in store(), so a slash in the id cannot address another path.
    const QUrl url = uri(kMyStations + u'/' + segment(stationId), {}, session);
    auto pending = send("DELETE", url);
    const HttpResponse response = co_await std::move(pending);
    // The answer's body is not used.
    check(response);
}

QCoro::Task<QJsonObject> MyStationsApi::discoverStream(std::optional<QString> session, QString websiteUrl) const
{
    const json::Value body = json::Object().add(QStringLiteral("url"), websiteUrl);
    auto pending = send("POST", uri(QStringLiteral("/api/radio/discover-stream"), {}, session), body);
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return decodeObject(response);
}

} // namespace wavorly
