#pragma once
// The HTTP client under the API clients: it puts the current access token on each request to the API's
// own origin, and after a 401 refreshes the token and sends the request once more. When no token can be
// had it raises the session-expired signal.

#include "core/HttpClient.h"

#include <functional>

namespace wavorly {

class AuthClient : public HttpClient
{
public:
    using TokenSource = std::function<std::optional<QString>()>;
    using Refresher = std::function<QCoro::Task<std::optional<QString>>()>;

    AuthClient(std::shared_ptr<HttpClient> inner, QString apiBaseUrl, TokenSource token, Refresher refresher,
               std::function<void()> onSessionExpired);

    QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts timeouts = {}) override;
    // The same for a streamed answer: a 401 ends its body before the token is renewed.
    QCoro::Task<HttpStreamedResponse> open(HttpRequest request, HttpTimeouts timeouts = {}) override;

private:
    bool isApiOrigin(const QUrl &url) const;
    void authorize(HttpRequest &request, const std::optional<QString> &token) const;

    std::shared_ptr<HttpClient> inner_;
    QUrl apiOrigin_;
    TokenSource token_;
    Refresher refresher_;
    std::function<void()> onSessionExpired_;
};

} // namespace wavorly
