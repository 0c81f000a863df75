#include "quillon/services/OidcService.h"

#include "core/Clock.h"
#include "core/HttpClient.h"
#include "core/Json.h"
#include "core/Redact.h"
#include "platform/UrlOpener.h"
#include "quillon/services/LoopbackServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace wavorly {

namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomBase64Url(int bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(out.begin(), out.end());
    return base64Url(out);
}

QByteArray formEncode(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[key, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        QByteArray k = QUrl::toPercentEncoding(key, "*", "~");
        QByteArray v = QUrl::toPercentEncoding(value, "*", "~");
        out += k.replace("%20", "+") + '=' + v.replace("%20", "+");
    }
    return out;
}

QString queryValue(const QUrlQuery &query, const QString &key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

const QByteArray kSuccessPage =
    "<html><body><h2>Authentication successful</h2><p>You can close this tab and return to Wavorly.</p>"
    "<script>window.close();</script></body></html>";

QByteArray failurePage(const QString &detail)
{
    return "<html><body><h2>Authentication failed</h2><p>" + detail.toHtmlEscaped().toUtf8() + "</p></body></html>";
}

} // namespace

OidcService::OidcService(OidcSettings settings, std::shared_ptr<HttpClient> client,
                         std::shared_ptr<UrlOpener> opener, std::shared_ptr<Clock> clock)
    : settings_(std::move(settings)), client_(std::move(client)), opener_(std::move(opener)), clock_(std::move(clock))
{
}

QString OidcService::generateCodeVerifier() { return randomBase64Url(32); }
QString OidcService::generateState() { return randomBase64Url(16); }

QString OidcService::codeChallenge(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QUrl OidcService::authorizationUrl(const OidcSettings &settings, const QString &redirectUri, const QString &state,
                                   const QString &challenge, bool askLogin)
{
    QUrl url(settings.signInBaseUrl + QStringLiteral("/oauth/v2/authorize"));
    QList<std::pair<QString, QString>> fields{
        {QStringLiteral("client_id"), settings.clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("scope"), QStringLiteral("openid profile email offline_access")},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    if (askLogin)
        fields.append({QStringLiteral("prompt"), QStringLiteral("login")});
    const QByteArray query = formEncode(fields);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<OidcTokens> OidcService::login(bool askLogin) { return loginDesktop(askLogin); }

bool OidcService::cancelLogin()
{
    if (!waitingServer_ || waitingServer_->cancelled())
        return false;
    waitingServer_->cancel();
    return true;
}

QCoro::Task<OidcTokens> OidcService::loginDesktop(bool askLogin)
{
    LoopbackServer server;
    if (!server.listen())
        throw OidcException(QStringLiteral("Could not start the sign-in callback server"));
    const QString redirectUri = QStringLiteral("http://localhost:") + QString::number(server.port());
    const QString verifier = generateCodeVerifier();
    const QString state = generateState();
    const QUrl url = authorizationUrl(settings_, redirectUri, state, codeChallenge(verifier), askLogin);

    // Without a browser (none installed, none the desktop knows) the user can still open the address
    // elsewhere on this computer: the wait goes on and the address is handed out to be shown.
    if (!opener_->open(url)) {
        if (!browserUnavailable) {
            server.close();
            throw OidcException(QStringLiteral("Could not open browser for authentication"));
        }
        browserUnavailable(url);
    }
    waitingServer_ = &server;
    if (waitingAt)
        waitingAt(url);

    // The redirect URI has no path, so the browser comes back to "/"; everything else is not ours.
    // One deadline for the whole wait, which only the callback ends: other requests, from the browser or
    // from any local process, must not keep the sign-in waiting for ever.
    const QDeadlineTimer deadline(settings_.callbackIdle);
    std::optional<QString> code;
    for (;;) {
        const std::optional<LoopbackServer::Request> request = co_await server.next(deadline);
        if (!request) {
            server.close();
            if (server.cancelled())
                throw LoginCancelled();
            throw OidcException(QStringLiteral("Authentication failed: timed out"));
        }
        const QUrlQuery query(request->url);
        const bool hasCode = query.hasQueryItem(QStringLiteral("code"));
        const bool hasError = query.hasQueryItem(QStringLiteral("error"));
        if (request->url.path() != u"/" || (!hasCode && !hasError)) {
            server.respond(*request, 404, "text/plain", "not found");
            continue;
        }
        // A redirect that does not carry our state is not the answer to our request: refuse it before
        // anything else and keep waiting for the real one.
        if (!query.hasQueryItem(QStringLiteral("state")) || queryValue(query, QStringLiteral("state")) != state) {
            server.respond(*request, 400, "text/html", failurePage(QStringLiteral("state mismatch")));
            continue;
        }
        if (hasCode) {
            server.respond(*request, 200, "text/html", kSuccessPage);
            code = queryValue(query, QStringLiteral("code"));
        } else {
            server.respond(*request, 200, "text/html", failurePage(queryValue(query, QStringLiteral("error"))));
        }
        break;
    }
    waitingServer_.clear();
    server.close();
    if (!code)
        throw OidcException(QStringLiteral("Authentication failed: no code received"));
    co_return co_await exchangeCode(*code, redirectUri, verifier);
}

QCoro::Task<OidcTokens> OidcService::exchangeCode(QString code, QString redirectUri, QString verifier)
{
    return postToken({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                      {QStringLiteral("client_id"), settings_.clientId},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("redirect_uri"), redirectUri},
                      {QStringLiteral("code_verifier"), verifier}},
                     QStringLiteral("Token exchange failed: "));
}

QCoro::Task<OidcTokens> OidcService::refresh(QString refreshToken)
{
    // Built outside the co_await: g++ 12 rejects a braced list inside one.
    QList<std::pair<QString, QString>> form;
    form.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    form.append({QStringLiteral("client_id"), settings_.clientId});
    form.append({QStringLiteral("refresh_token"), refreshToken});
    OidcTokens tokens = co_await postToken(std::move(form), QStringLiteral("Token refresh failed: "));
    if (!tokens.refreshToken)
        tokens.refreshToken = refreshToken;
    co_return tokens;
}

QCoro::Task<bool> OidcService::providerReachable()
{
    // The provider's discovery document: any answer but a server error means it is there again.
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl(settings_.signInBaseUrl + QStringLiteral("/.well-known/openid-configuration"));
    auto client = client_;
    HttpTimeouts timeouts;
    timeouts.head = std::chrono::seconds(5);
    timeouts.total = std::chrono::seconds(10);
    try {
        const HttpResponse response = co_await client->send(std::move(request), timeouts);
        co_return response.status > 0 && response.status < 500;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<OidcTokens> OidcService::postToken(QList<std::pair<QString, QString>> form, QString failurePrefix)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(settings_.signInBaseUrl + QStringLiteral("/oauth/v2/token"));
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")},
                       {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    request.body = formEncode(form);
    auto client = client_;
    auto clock = clock_;
    HttpTimeouts timeouts;
    timeouts.total = settings_.tokenRequestTimeout;
    const HttpResponse response = co_await client->send(std::move(request), timeouts);
    if (response.status >= 500)
        throw OidcServerError(failurePrefix + redactSecrets(QString::fromUtf8(response.body)));
    if (response.status != 200)
        // The provider's error body may echo what we sent; never let a token reach a log or a screen.
        throw OidcException(failurePrefix + redactSecrets(QString::fromUtf8(response.body)));
    co_return OidcTokens::fromJson(json::parseObject(response.body), clock->now());
}

} // namespace wavorly
