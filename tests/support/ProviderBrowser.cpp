#include "ProviderBrowser.h"

#include "core/Async.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

namespace wavorly::test {

struct ProviderBrowser::State
{
    QNetworkAccessManager nam;
    ProviderBrowser *owner = nullptr;
};

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
    QUrl location;
};

QCoro::Task<Answer> request(QNetworkAccessManager *nam, QUrl url, QByteArray method, QByteArray form)
{
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nullptr;
    if (method == "POST") {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = nam->post(req, form);
    } else {
        reply = nam->get(req);
    }
    Wakeup wake;
    QObject::connect(reply, &QNetworkReply::finished, [&wake] { wake.fire(); });
    co_await wake;
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty())
        a.location = url.resolved(QUrl::fromEncoded(location));
    reply->deleteLater();
    co_return a;
}

QString formAction(const QByteArray &html)
{
    static const QRegularExpression action(QString::fromLatin1(R"re(<form[^>]*action="([^"]+)")re"));
    return action.match(QString::fromUtf8(html)).captured(1);
}

// The first resource (a style sheet, font, script or image) that a page would load from another host
// than this machine; empty when it loads none.
QString outsideResource(const QByteArray &html)
{
    static const QRegularExpression resource(QString::fromLatin1(
        R"re((?:@import\s+(?:url\()?|url\(|\bsrc=|<link[^>]*\bhref=)\s*['"]?((?:https?:)?//([^/'"):\s>]+)[^'")\s>]*))re"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = resource.globalMatch(QString::fromUtf8(html)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString host = m.captured(2).toLower();
        if (host != u"127.0.0.1" && host != u"localhost" && host != u"[::1]")
            return m.captured(1);
    }
    return {};
}

QString promptOf(const QByteArray &html)
{
    static const QRegularExpression prompt(QString::fromLatin1(R"re(name="prompt" value="([^"]+)")re"));
    return prompt.match(QString::fromUtf8(html)).captured(1);
}

// The hidden fields a browser submits with the page's form (the interaction's prompt, an xsrf token).
QList<std::pair<QString, QString>> hiddenFields(const QByteArray &html)
{
    constexpr auto caseless = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression input(QString::fromLatin1(R"re(<input\b[^>]*>)re"), caseless);
    static const QRegularExpression hidden(QString::fromLatin1(R"re(type="hidden")re"), caseless);
    static const QRegularExpression name(QString::fromLatin1(R"re(name="([^"]*)")re"));
    static const QRegularExpression value(QString::fromLatin1(R"re(value="([^"]*)")re"));
    QList<std::pair<QString, QString>> fields;
    for (auto it = input.globalMatch(QString::fromUtf8(html)); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (tag.contains(hidden) && name.match(tag).hasMatch())
            fields.append({name.match(tag).captured(1), value.match(tag).captured(1)});
    }
    return fields;
}

QCoro::Task<void> walk(std::shared_ptr<ProviderBrowser::State> state, QUrl url)
{
    QNetworkAccessManager *nam = &state->nam;
    // The provider sends the browser back to the app's redirect URI; everything before is the provider's.
    const QUrl redirect(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    auto isLoopback = [&redirect](const QUrl &u) {
        return u.scheme() == redirect.scheme() && u.host() == redirect.host() && u.port() == redirect.port();
    };
    for (int step = 0; step < 20; ++step) {
        if (!state->owner)
            co_return;
        if (isLoopback(url)) {
            ProviderBrowser *b = state->owner;
            QUrl callback = b->rewriteCallback ? b->rewriteCallback(url) : url;
            QList<QUrl> visits = b->beforeCallback ? b->beforeCallback(callback) : QList<QUrl>{};
            visits.append(callback);
            for (const QUrl &visit : std::as_const(visits)) {
                auto pending = request(nam, visit, QByteArrayLiteral("GET"), QByteArray());
                const Answer answer = co_await std::move(pending);
                if (!state->owner)
                    co_return;
                state->owner->loopbackPages.append({visit, answer.status, answer.body});
            }
            state->owner->finished = true;
            co_return;
        }
        // Tasks are made before they are awaited: g++ 12 mishandles temporaries inside co_await.
        auto pending = request(nam, url, QByteArrayLiteral("GET"), QByteArray());
        const Answer answer = co_await std::move(pending);
        if (!state->owner)
            co_return;
        if (answer.location.isValid()) {
            url = answer.location;
            continue;
        }
        // The pages are for a browser on this machine, which may have no other network.
        if (const QString outside = outsideResource(answer.body); !outside.isEmpty()) {
            state->owner->error = QStringLiteral("the page at %1 loads %2").arg(url.toString(), outside);
            state->owner->finished = true;
            co_return;
        }
        const QString prompt = promptOf(answer.body);
        const QString action = formAction(answer.body);
        if (answer.status != 200 || action.isEmpty()) {
            state->owner->error = QStringLiteral("unexpected page %1 at %2").arg(answer.status).arg(url.toString());
            state->owner->finished = true;
            co_return;
        }
        state->owner->prompts.append(prompt);
        QUrlQuery form;
        for (const auto &[key, value] : hiddenFields(answer.body))
            if (key != u"prompt")
                form.addQueryItem(key, value);
        if (!prompt.isEmpty())
            form.addQueryItem(QStringLiteral("prompt"), prompt);
        if (prompt == u"login") {
            form.addQueryItem(QStringLiteral("login"), state->owner->login);
            form.addQueryItem(QStringLiteral("password"), QStringLiteral("anything"));
        }
        auto posting = request(nam, url.resolved(QUrl(action)), QByteArrayLiteral("POST"),
                               form.toString(QUrl::FullyEncoded).toUtf8());
        const Answer posted = co_await std::move(posting);
        if (!state->owner)
            co_return;
        if (!posted.location.isValid()) {
            state->owner->error = QStringLiteral("form at %1 did not redirect").arg(url.toString());
            state->owner->finished = true;
            co_return;
        }
        url = posted.location;
    }
    state->owner->error = QStringLiteral("too many steps");
    state->owner->finished = true;
}

} // namespace

ProviderBrowser::ProviderBrowser() : state_(std::make_shared<State>())
{
    state_->owner = this;
    state_->nam.setCookieJar(new QNetworkCookieJar(&state_->nam));
}

ProviderBrowser::~ProviderBrowser() { state_->owner = nullptr; }

void ProviderBrowser::forgetSession() { state_->nam.setCookieJar(new QNetworkCookieJar(&state_->nam)); }

bool ProviderBrowser::open(const QUrl &url)
{
    opened.append(url);
    if (refuseToOpen)
        return false;
    detach(walk(state_, url), QStringLiteral("provider browser"));
    return true;
}

} // namespace wavorly::test
