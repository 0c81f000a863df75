#pragma once
// The HTTP client under the API clients: it puts the current access token on each request to the API's
// own origin, and after a 401 refreshes the token and sends the request once more. When no token can be
// had it raises the session-expired signal.
//
// A request is sent only as the account it was made for: one that carries a token of an account that
// is no longer signed in (made before a sign-out or a sign-in as somebody else) fails with
// AccountChangedException unsent, and a 401 answered after the account changed is not sent again with
// the new account's token. A token a refresh replaced is still the same account's.

#include "core/Errors.h"
#include "core/HttpClient.h"

#include <functional>

namespace wavorly {

// A request made for an account that is no longer signed in: it was not sent. Work that spans a change
// of account ends with it; whoever started it has already dropped its result.
class AccountChangedException : public WavorlyException
{
public:
    AccountChangedException() : WavorlyException(QStringLiteral("Signed in as somebody else meanwhile")) {}
};

class AuthClient : public HttpClient
{
public:
    using TokenSource = std::function<std::optional<QString>()>;
    using Refresher = std::function<QCoro::Task<std::optional<QString>>()>;
    // Whether a token belongs to the account signed in now (QuillonNotifier::heldByAccount).
    using AccountCheck = std::function<bool(const QString &token)>;

    AuthClient(std::shared_ptr<HttpClient> inner, QString apiBaseUrl, TokenSource token, Refresher refresher,
               std::function<void()> onSessionExpired, AccountCheck heldByAccount = {});

    QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts timeouts = {}) override;
    // The same for a streamed answer: a 401 ends its body before the token is renewed.
    QCoro::Task<HttpStreamedResponse> open(HttpRequest request, HttpTimeouts timeouts = {}) override;

private:
    bool isApiOrigin(const QUrl &url) const;
    void authorize(HttpRequest &request, const std::optional<QString> &token) const;
    // Throws AccountChangedException for a request that carries a previous account's token.
    void checkAccount(const HttpRequest &request, const std::optional<QString> &current) const;

    std::shared_ptr<HttpClient> inner_;
    QUrl apiOrigin_;
    TokenSource token_;
    Refresher refresher_;
    std::function<void()> onSessionExpired_;
    AccountCheck heldByAccount_;
};

} // namespace wavorly
