#pragma once
// The sign-in provider's protocol: the authorization-code flow with PKCE through the system browser and a
// loopback redirect, the code exchange and the refresh grant.

#include "core/Errors.h"
#include "quillon/models/QuillonState.h"
#include "quillon/services/LoopbackServer.h"

#include <QCoroTask>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

namespace wavorly {

class Clock;
class HttpClient;
class UrlOpener;

class OidcException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
    QString text() const override { return QStringLiteral("Exception: ") + message(); }
};

// The provider answered with a server error (5xx): it is down behind its front, not refusing.
class OidcServerError : public OidcException
{
public:
    using OidcException::OidcException;
};

// The user gave up waiting for the browser; not a failure to report.
class LoginCancelled : public OidcException
{
public:
    LoginCancelled() : OidcException(QStringLiteral("Sign-in cancelled")) {}
};

struct OidcSettings
{
    QString signInBaseUrl; // no trailing slash
    QString clientId;
    // The browser has this long to come back with the callback before the sign-in gives up; other
    // requests to the loopback server do not make it longer.
    std::chrono::milliseconds callbackIdle = std::chrono::seconds(300);
    // A hung provider must not hold every waiting request for ever.
    std::chrono::milliseconds tokenRequestTimeout = std::chrono::seconds(30);
};

class OidcService
{
public:
    OidcService(OidcSettings settings, std::shared_ptr<HttpClient> client, std::shared_ptr<UrlOpener> opener,
                std::shared_ptr<Clock> clock);

    // `askLogin`: the provider shows its sign-in form even when the browser still has a session there
    // (prompt=login), so that somebody else can sign in after a sign-out.
    QCoro::Task<OidcTokens> login(bool askLogin = false);
    // Ends a sign-in that is still waiting for the browser: its loopback server closes at once and login()
    // fails with LoginCancelled. Once the callback has arrived the sign-in runs on to its end. True when
    // a waiting sign-in was cancelled.
    bool cancelLogin();
    QCoro::Task<OidcTokens> refresh(QString refreshToken);
    // Whether the provider answers now (its discovery document, whatever the answer but a server error).
    QCoro::Task<bool> providerReachable();
    // Told the authorization address when no browser could be opened for it: the sign-in still waits,
    // and the user may open the address by hand.
    std::function<void(const QUrl &)> browserUnavailable;
    // Told the authorization address whenever the sign-in starts waiting for the browser: a browser that
    // reported success may still have shown nothing (it died at once), so the address is offered anyway.
    std::function<void(const QUrl &)> waitingAt;

    static QString generateCodeVerifier();
    static QString generateState();
    static QString codeChallenge(const QString &verifier);
    static QUrl authorizationUrl(const OidcSettings &settings, const QString &redirectUri, const QString &state,
                                 const QString &challenge, bool askLogin = false);

private:
    QCoro::Task<OidcTokens> loginDesktop(bool askLogin);
    QCoro::Task<OidcTokens> exchangeCode(QString code, QString redirectUri, QString verifier);
    QCoro::Task<OidcTokens> postToken(QList<std::pair<QString, QString>> form, QString failurePrefix);

    OidcSettings settings_;
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<UrlOpener> opener_;
    std::shared_ptr<Clock> clock_;
    QPointer<LoopbackServer> waitingServer_;
};

} // namespace wavorly
