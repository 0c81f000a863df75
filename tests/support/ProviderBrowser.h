#pragma once
// Stands for the user in the system browser: it follows the sign-in provider's authorization URL, fills in
// the provider's development login and consent forms over HTTP, and finally requests the app's loopback
// redirect URI with the code, as a real browser would after the provider's redirect.

#include "platform/UrlOpener.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace wavorly::test {

class ProviderBrowser : public UrlOpener
{
public:
    struct Page
    {
        QUrl url;
        int status = 0;
        QByteArray body;
    };

    ProviderBrowser();
    ~ProviderBrowser() override;

    bool open(const QUrl &url) override;
    // Drops the provider's cookies, so the next sign-in asks for a login again (another user's, say).
    void forgetSession();

    QString login = QStringLiteral("alice");
    bool refuseToOpen = false;
    // Requests made to the loopback server before the real callback (e.g. a wrong state, a site icon).
    std::function<QList<QUrl>(const QUrl &callback)> beforeCallback;
    // Rewrites the callback URL the provider redirected to (e.g. to drop the code).
    std::function<QUrl(const QUrl &callback)> rewriteCallback;

    // What the loopback server answered, in order.
    QList<Page> loopbackPages;
    QList<QUrl> opened;
    // The provider's forms submitted, in order: "login", "consent", or "" for one that asks nothing (it
    // ends the previous user's session there, say).
    QStringList prompts;
    QString error; // why the walk through the provider stopped, if it did
    bool finished = false;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace wavorly::test
