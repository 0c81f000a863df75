#include "quillon/services/AuthClient.h"

namespace wavorly {

namespace {
int defaultPort(const QUrl &url) { return url.scheme() == u"https" ? 443 : 80; }

// The token to send again with after a 401 for `sent`; none when the session cannot be renewed.
QCoro::Task<std::optional<QString>> renewedToken(AuthClient::TokenSource tokenSource, AuthClient::Refresher refresher,
                                                 std::optional<QString> sent)
{
    // A 401 for a token that a refresh has replaced meanwhile needs no refresh of its own: with rotating
    // refresh tokens a second refresh would only spend the new one.
    std::optional<QString> fresh = tokenSource();
    if (!fresh || fresh->isEmpty() || fresh == sent)
        fresh = co_await refresher();
    co_return fresh;
}

// Whether the account that `sent` was sent for is still the one signed in, after a wait: a 401 for the
// previous account is never sent again as the next one.
bool sameAccountAfter(const AuthClient::AccountCheck &heldByAccount, const std::optional<QString> &sent)
{
    return !heldByAccount || !sent || sent->isEmpty() || heldByAccount(*sent);
}
} // namespace

AuthClient::AuthClient(std::shared_ptr<HttpClient> inner, QString apiBaseUrl, TokenSource token, Refresher refresher,
                       std::function<void()> onSessionExpired, AccountCheck heldByAccount)
    : inner_(std::move(inner)), apiOrigin_(QUrl(apiBaseUrl)), token_(std::move(token)),
      refresher_(std::move(refresher)), onSessionExpired_(std::move(onSessionExpired)),
      heldByAccount_(std::move(heldByAccount))
{
}

void AuthClient::checkAccount(const HttpRequest &request, const std::optional<QString> &current) const
{
    if (!heldByAccount_ || !isApiOrigin(request.url))
        return;
    const std::optional<QByteArray> header = headerValue(request.headers, QByteArrayLiteral("Authorization"));
    if (!header || !header->startsWith("Bearer "))
        return; // made without a token: it takes the current one
    const QString carried = QString::fromUtf8(header->mid(7));
    if (carried == current || heldByAccount_(carried))
        return;
    throw AccountChangedException();
}

bool AuthClient::isApiOrigin(const QUrl &url) const
{
    return url.scheme().compare(apiOrigin_.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(apiOrigin_.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort(url)) == apiOrigin_.port(defaultPort(apiOrigin_)) && url.userInfo().isEmpty();
}

void AuthClient::authorize(HttpRequest &request, const std::optional<QString> &token) const
{
    // The current token wins over whatever the API object was built with; other hosts get none at all.
    if (!isApiOrigin(request.url)) {
        request.headers.removeIf(
            [](const Header &h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
        return;
    }
    if (token && !token->isEmpty())
        setHeader(request.headers, QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
}

QCoro::Task<HttpResponse> AuthClient::send(HttpRequest request, HttpTimeouts timeouts)
{
    // Everything this call needs is copied out of `this` before the first suspension.
    auto inner = inner_;
    auto refresher = refresher_;
    auto onSessionExpired = onSessionExpired_;
    auto tokenSource = token_;
    auto heldByAccount = heldByAccount_;
    const std::optional<QString> sent = tokenSource();
    checkAccount(request, sent);
    authorize(request, sent);
    const bool toApi = isApiOrigin(request.url);
    HttpRequest replay = request;

    HttpResponse response = co_await inner->send(std::move(request), timeouts);
    if (response.status != 401 || !toApi)
        co_return response;

    const std::optional<QString> fresh = co_await renewedToken(tokenSource, refresher, sent);
    if (!fresh) {
        onSessionExpired();
        co_return response;
    }
    if (!sameAccountAfter(heldByAccount, sent))
        co_return response;
    if (!replay.replayable) {
        // A streamed body goes once more only when it can be read again from its start.
        std::shared_ptr<QIODevice> again = replay.rewindBody ? replay.rewindBody() : nullptr;
        if (!again)
            co_return response;
        replay.bodyStream = std::move(again);
    }
    setHeader(replay.headers, QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + fresh->toUtf8());
    co_return co_await inner->send(std::move(replay), timeouts);
}

QCoro::Task<HttpStreamedResponse> AuthClient::open(HttpRequest request, HttpTimeouts timeouts)
{
    auto inner = inner_;
    auto refresher = refresher_;
    auto onSessionExpired = onSessionExpired_;
    auto tokenSource = token_;
    auto heldByAccount = heldByAccount_;
    const std::optional<QString> sent = tokenSource();
    checkAccount(request, sent);
    authorize(request, sent);
    const bool toApi = isApiOrigin(request.url);
    HttpRequest replay = request;

    HttpStreamedResponse response = co_await inner->open(std::move(request), timeouts);
    if (response.status != 401 || !toApi)
        co_return response;
    if (response.body)
        response.body->cancel();
    const std::optional<QString> fresh = co_await renewedToken(tokenSource, refresher, sent);
    if (!fresh) {
        onSessionExpired();
        co_return response;
    }
    if (!replay.replayable || !sameAccountAfter(heldByAccount, sent))
        co_return response;
    setHeader(replay.headers, QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + fresh->toUtf8());
    co_return co_await inner->open(std::move(replay), timeouts);
}

} // namespace wavorly
