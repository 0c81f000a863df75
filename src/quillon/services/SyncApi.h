#pragma once
// The account endpoints of the API server: registering the signed-in identity and deleting the account.
// It holds its own copy of the access token and sends through a plain client.

#include "core/Errors.h"
#include "core/HttpClient.h"
#include "quillon/models/QuillonState.h"

#include <QJsonValue>

namespace wavorly {

class SyncApiException : public ApiException
{
public:
    SyncApiException(int status, const QString &message) : ApiException(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

class SyncApi
{
public:
    SyncApi(QString apiBaseUrl, std::shared_ptr<HttpClient> client);

    void setBearerToken(std::optional<QString> token) { bearerToken_ = std::move(token); }
    const std::optional<QString> &bearerToken() const { return bearerToken_; }

    QCoro::Task<RegisterResponse> registerOidc();
    // Any 2xx is success, an empty 204 included.
    QCoro::Task<void> deleteAccount();

    // 2xx: the decoded JSON (null for an empty body); else SyncApiException with the server's
    // "message", else its "error", else "HTTP <status>". Only GET, POST and DELETE are sent.
    QCoro::Task<QJsonValue> request(QString path, QByteArray method, std::optional<QByteArray> body = {});

private:
    Headers headers() const;

    QString apiBaseUrl_;
    std::shared_ptr<HttpClient> client_;
    std::optional<QString> bearerToken_;
};

} // namespace wavorly
