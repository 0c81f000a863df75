#include "quillon/services/SyncApi.h"

#include "core/Json.h"

namespace wavorly {

SyncApi::SyncApi(QString apiBaseUrl, std::shared_ptr<HttpClient> client)
    : apiBaseUrl_(std::move(apiBaseUrl)), client_(client ? std::move(client) : std::make_shared<PlatformHttpClient>())
{
}

Headers SyncApi::headers() const
{
    Headers h{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
              {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    if (bearerToken_)
        h.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + bearerToken_->toUtf8()});
    return h;
}

QCoro::Task<QJsonValue> SyncApi::request(QString path, QByteArray method, std::optional<QByteArray> body)
{
    if (method != "GET" && method != "POST" && method != "DELETE")
        throw std::invalid_argument("Unsupported method: " + method.toStdString());
    HttpRequest request;
    request.method = method;
    request.url = QUrl(apiBaseUrl_ + path);
    request.headers = headers();
    if (method == "POST")
        request.body = body;
    auto client = client_;
    const HttpResponse response = co_await client->send(std::move(request));
    if (response.status >= 200 && response.status <= 299) {
        // A 204 has nothing to decode; that is still a success.
        if (response.body.trimmed().isEmpty())
            co_return QJsonValue(QJsonValue::Null);
        co_return json::parseValue(response.text().toUtf8());
    }
    QString message = QStringLiteral("HTTP ") + QString::number(response.status);
    try {
        const QJsonValue decoded = json::parseValue(response.body);
        if (decoded.isObject()) {
            const QJsonObject o = decoded.toObject();
            QJsonValue chosen = o.value(QStringLiteral("message"));
            if (chosen.isUndefined() || chosen.isNull())
                chosen = o.value(QStringLiteral("error"));
            if (chosen.isString())
                message = chosen.toString();
        }
    } catch (const json::JsonError &) {
    }
    throw SyncApiException(response.status, message);
}

QCoro::Task<RegisterResponse> SyncApi::registerOidc()
{
    const QJsonValue answer = co_await request(QStringLiteral("/api/register-oidc"), "POST", QByteArrayLiteral("{}"));
    if (!answer.isObject())
        throw json::JsonError(QStringLiteral("RegisterResponse: expected a JSON object"));
    co_return RegisterResponse::fromJson(answer.toObject());
}

QCoro::Task<void> SyncApi::deleteAccount()
{
    co_await request(QStringLiteral("/api/account"), "DELETE");
}

} // namespace wavorly
