// Sign-in from login() to a registered, signed-in account, against a real OpenID Connect provider with
// PKCE and rotating refresh tokens, and the stand-in API server.
#include "app/Container.h"
#include "core/ApiBase.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "quillon/providers/Quillon.h"
#include "quillon/services/AuthClient.h"
#include "quillon/services/SessionCredentialsService.h"
#include "quillon/services/SyncApi.h"
#include "services/RecordingsApi.h"

#include "ProviderBrowser.h"
#include "RawLoopbackClient.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

QString providerBaseUrl()
{
    QFile f(qEnvironmentVariable("WAVORLY_TEST_OIDC_DIR") + QStringLiteral("/port"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(f.readAll().trimmed());
}

// The grants the provider has answered so far ("authorization_code", "refresh_token"), errors included.
QJsonArray providerTokenLog()
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(providerBaseUrl() + QStringLiteral("/test/token-log"))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonArray log = json::parseArray(reply->readAll());
    reply->deleteLater();
    return log;
}

int countGrants(const QJsonArray &log, const QString &type, bool errors = false)
{
    int n = 0;
    for (const QJsonValue &entry : log)
        if (entry[QStringLiteral("grant_type")].toString() == type && entry.toObject().contains(QStringLiteral("error")) == errors)
            ++n;
    return n;
}


// Holds the provider's token requests for `ms` (0: answers at once again); gives how many it holds now.
int holdTokenRequests(std::optional<int> ms = {})
{
    QNetworkAccessManager nam;
    QUrl url(providerBaseUrl() + QStringLiteral("/test/token-hold"));
    if (ms)
        url.setQuery(QStringLiteral("ms=") + QString::number(*ms));
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonObject answer = json::parseObject(reply->readAll());
    reply->deleteLater();
    return answer.value(QStringLiteral("held")).toInt();
}

// The system keyring's failures: a delete that is refused, or slow.
class TestKeyring : public InMemorySecureStore
{
public:
    QCoro::Task<void> remove(QString key) override
    {
        ++removeAttempts;
        if (deleteDelay.count() > 0)
            co_await QCoro::sleepFor(deleteDelay);
        if (refuseDelete == key)
            throw WavorlyException(QStringLiteral("Secure storage could not delete: the keyring is locked"));
        co_await InMemorySecureStore::remove(key);
    }
    QString refuseDelete;
    std::chrono::milliseconds deleteDelay{0};
    int removeAttempts = 0;
};

// Starts a task and keeps its result for the test to look at once it ended.
template <typename T>
QCoro::Task<void> keepResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(task));
}

class NeverOpens : public UrlOpener
{
public:
    bool open(const QUrl &) override { return true; } // a browser the user never looks at
};

QUrl redirectOf(const QUrl &authorize)
{
    return QUrl(QUrlQuery(authorize).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
}

// Before the browser comes back, a local process floods the loopback server until this process runs out
// of descriptors, then resets every connection at once.
class FloodFirst : public UrlOpener
{
public:
    explicit FloodFirst(std::shared_ptr<ProviderBrowser> browser) : browser_(std::move(browser)) {}
    bool open(const QUrl &url) override
    {
        peak = floodThenReset(quint16(redirectOf(url).port()));
        return browser_->open(url);
    }
    int peak = 0;

private:
    std::shared_ptr<ProviderBrowser> browser_;
};

// The user never comes back, but a local process keeps asking the loopback server for `target`, every
// 100 ms for 10 s.
class StrayRequests : public UrlOpener
{
public:
    explicit StrayRequests(QString target) : target_(std::move(target))
    {
        QObject::connect(&ticks_, &QTimer::timeout, [this] {
            QNetworkReply *reply = nam_.get(QNetworkRequest(QUrl(base_ + target_)));
            QObject::connect(reply, &QNetworkReply::finished, &nam_, [this, reply] {
                statuses.append(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                reply->deleteLater();
            });
        });
        giveUp_.setSingleShot(true);
        QObject::connect(&giveUp_, &QTimer::timeout, [this] { ticks_.stop(); });
    }
    bool open(const QUrl &url) override
    {
        base_ = QStringLiteral("http://127.0.0.1:") + QString::number(redirectOf(url).port());
        ticks_.start(100);
        giveUp_.start(10'000);
        return true;
    }
    bool sending() const { return ticks_.isActive(); }
    QList<int> statuses; // of the answers so far

private:
    QString target_;
    QString base_;
    QNetworkAccessManager nam_;
    QTimer ticks_;
    QTimer giveUp_;
};

QString storedRefreshToken(const std::shared_ptr<InMemorySecureStore> &keyring)
{
    const QString entry = keyring->entries().value(u"quillon-refresh-token"_qs);
    if (entry.isEmpty())
        return {};
    return json::parseObject(entry.toUtf8()).value(u"refreshToken"_qs).toString();
}

// A provider of the test's own, which it stops and starts again on the same port; its grants live in a
// file, as a real provider's survive its restart.
class OwnProvider
{
public:
    explicit OwnProvider(QString folder) : folder_(std::move(folder)) {}
    ~OwnProvider() { stop(); }
    bool start()
    {
        QFile::remove(folder_ + u"/port"_qs);
        QStringList args{qEnvironmentVariable("WAVORLY_TEST_OIDC_SERVICE") + u"/provider.mjs"_qs,
                         u"--port-file"_qs, folder_ + u"/port"_qs,
                         u"--data-file"_qs, folder_ + u"/grants.json"_qs};
        if (port_)
            args << u"--port"_qs << QString::number(port_);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(u"node"_qs, args);
        if (!process_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 200; ++i) {
            QFile f(folder_ + u"/port"_qs);
            if (f.open(QIODevice::ReadOnly) && f.size() > 0) {
                port_ = quint16(f.readAll().trimmed().toUInt());
                return port_ != 0;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QString baseUrl() const { return u"http://127.0.0.1:"_qs + QString::number(port_); }
    QJsonArray tokenLog() const
    {
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(baseUrl() + u"/test/token-log"_qs)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        const QJsonArray log = json::parseArray(reply->readAll());
        reply->deleteLater();
        return log;
    }

private:
    QString folder_;
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace

class TestSignIn : public QObject
{
    Q_OBJECT

    StandinServer api;
    std::optional<StandinRecordings> recordings;
    QTemporaryDir dir;
    std::shared_ptr<TestKeyring> keyring;
    std::shared_ptr<ProviderBrowser> browser;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<Container> container;
    QSet<QByteArray> revoked; // access tokens the API refuses with 401
    QMutex revokedMutex;

    std::unique_ptr<Container> makeContainer(std::shared_ptr<UrlOpener> opener = {},
                                             std::optional<std::chrono::milliseconds> callbackIdle = {},
                                             QString provider = providerBaseUrl())
    {
        ContainerOverrides o;
        o.apiBaseUrl = api.baseUrl();
        o.signInBaseUrl = provider;
        o.oidcClientId = QStringLiteral("wavorly-desktop");
        o.secureStore = keyring;
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        o.urlOpener = opener ? opener : browser;
        o.clock = clock;
        o.signInCallbackIdle = callbackIdle;
        return std::make_unique<Container>(o);
    }
    Quillon &quillon() { return container->quillon(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!providerBaseUrl().isEmpty(), "the OpenID Connect provider fixture is not running");
        QVERIFY(api.start());
        installAccountRoutes(api);
        recordings = installRecordingRoutes(api, {installMediaRoutes(api), false});
        api.route("GET", "/api/probe", [this](const RecordedRequest &r) {
            const QByteArray token = r.header("Authorization").value_or(QByteArray()).mid(7);
            QMutexLocker lock(&revokedMutex);
            if (token.isEmpty() || revoked.contains(token)) {
                // Answered together, as when several requests meet an expired token at once.
                StandinResponse refused = StandinResponse::json("{}", 401);
                refused.delay = std::chrono::milliseconds(200);
                return refused;
            }
            return StandinResponse::json(R"({"ok":true})");
        });
        api.route("PUT", "/api/recordings/*", [this](const RecordedRequest &r) {
            const QByteArray token = r.header("Authorization").value_or(QByteArray()).mid(7);
            QMutexLocker lock(&revokedMutex);
            if (token.isEmpty() || revoked.contains(token))
                return StandinResponse::json("{}", 401);
            return StandinResponse::json(R"({"id":"up-1","startedAt":"2024-03-01T10:00:00Z"})");
        });
    }

    void init()
    {
        keyring = std::make_shared<TestKeyring>();
        browser = std::make_shared<ProviderBrowser>();
        clock = std::make_shared<ManualClock>(QDateTime::currentDateTime());
        QFile::remove(dir.filePath(QStringLiteral("prefs.ini")));
        container = makeContainer();
        api.clearRequests();
        api.clearScripts();
    }
    void cleanup()
    {
        container.reset();
        holdTokenRequests(0);
    }

    void signInRegistersAndStoresTheRefreshToken()
    {
        await(quillon().loginOidc());
        const QuillonState &state = quillon().store().state();
        QVERIFY(quillon().store().isOidcAuthenticated());
        QVERIFY(state.accessToken && !state.accessToken->isEmpty());
        QCOMPARE(state.user.username, std::optional<QString>(u"alice"_qs));
        QCOMPARE(state.user.userId, std::optional<QString>(u"u-alice"_qs));
        QCOMPARE(state.user.oidcSub, std::optional<QString>(u"alice"_qs));
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"alice"_qs));
        QVERIFY(state.tokenExpiry && *state.tokenExpiry > clock->now());
        QVERIFY(!quillon().loginInProgress());

        // The authorization request as the provider saw it: parameters in their order.
        QCOMPARE(browser->opened.size(), 1);
        const QUrl authorize = browser->opened.first();
        QCOMPARE(authorize.path(), u"/oauth/v2/authorize"_qs);
        QStringList keys;
        const QStringList pairs = authorize.query(QUrl::FullyEncoded).split(u'&');
        for (const QString &pair : pairs)
            keys.append(pair.section(u'=', 0, 0));
        QCOMPARE(keys, (QStringList{u"client_id"_qs, u"response_type"_qs, u"redirect_uri"_qs, u"scope"_qs, u"state"_qs,
                                    u"code_challenge"_qs, u"code_challenge_method"_qs}));
        QVERIFY(authorize.query(QUrl::FullyEncoded).contains(u"scope=openid+profile+email+offline_access"_qs));
        const QUrlQuery query(authorize);
        QVERIFY(query.queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded).startsWith(u"http://localhost:"_qs));
        QCOMPARE(query.queryItemValue(u"state"_qs).size(), 22);
        QCOMPARE(query.queryItemValue(u"code_challenge"_qs).size(), 43);

        // The browser was shown the success page.
        QTRY_COMPARE(browser->loopbackPages.size(), 1);
        QCOMPARE(browser->loopbackPages.first().status, 200);
        QVERIFY(browser->loopbackPages.first().body.contains("Authentication successful"));

        // Registered with the new token; the refresh token stored as JSON with its time.
        const auto registrations = api.requestsTo("/api/register-oidc");
        QCOMPARE(registrations.size(), 1);
        QCOMPARE(registrations.first().body, QByteArray("{}"));
        QCOMPARE(registrations.first().header("Authorization").value(), "Bearer " + state.accessToken->toUtf8());
        const QJsonObject stored =
            json::parseObject(keyring->entries().value(u"quillon-refresh-token"_qs).toUtf8());
        QVERIFY(!stored.value(u"refreshToken"_qs).toString().isEmpty());
        QCOMPARE(json::ObjectReader(stored, u"t"_qs).integer(u"storedAt"_qs), clock->now().toMSecsSinceEpoch());
        QCOMPARE(keyring->entries().value(u"quillon-user"_qs),
                 u"{\"username\":\"alice\",\"user_id\":\"u-alice\",\"oidc_sub\":\"alice\"}"_qs);
    }

    void callbacksThatAreNotOurs_data()
    {
        QTest::addColumn<QString>("stray"); // what the browser asks for first
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("shows");
        QTest::newRow("wrong state") << u"?code=forged&state=not-ours"_qs << 400 << QByteArray("state mismatch");
        QTest::newRow("missing state") << u"?code=forged"_qs << 400 << QByteArray("state mismatch");
        QTest::newRow("site icon") << u"favicon.ico"_qs << 404 << QByteArray("not found");
        QTest::newRow("another path with a code") << u"elsewhere?code=x&state=y"_qs << 404 << QByteArray("not found");
        QTest::newRow("no code and no error") << u"?hello=1"_qs << 404 << QByteArray("not found");
    }
    void callbacksThatAreNotOurs()
    {
        QFETCH(QString, stray);
        QFETCH(int, status);
        QFETCH(QByteArray, shows);
        const int codeGrantsBefore = countGrants(providerTokenLog(), u"authorization_code"_qs);
        browser->beforeCallback = [stray](const QUrl &callback) {
            QUrl base = callback.adjusted(QUrl::RemoveQuery | QUrl::RemovePath);
            return QList<QUrl>{QUrl(base.toString() + u'/' + stray)};
        };
        await(quillon().loginOidc());
        QTRY_COMPARE(browser->loopbackPages.size(), 2);
        QCOMPARE(browser->loopbackPages[0].status, status);
        QVERIFY2(browser->loopbackPages[0].body.contains(shows), browser->loopbackPages[0].body.constData());
        QVERIFY(browser->loopbackPages[1].body.contains("Authentication successful"));
        // Only the genuine callback's code was exchanged.
        QCOMPARE(countGrants(providerTokenLog(), u"authorization_code"_qs), codeGrantsBefore + 1);
        QVERIFY(quillon().store().isOidcAuthenticated());
    }

    void providerErrorEndsWithoutACode_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("denied") << u"access_denied"_qs;
        QTest::newRow("markup is shown as text") << u"<b>bad</b>"_qs;
    }
    void providerErrorEndsWithoutACode()
    {
        QFETCH(QString, error);
        browser->rewriteCallback = [error](const QUrl &callback) {
            QUrlQuery q(callback);
            QUrlQuery out;
            out.addQueryItem(u"error"_qs, QString::fromLatin1(QUrl::toPercentEncoding(error)));
            out.addQueryItem(u"state"_qs, q.queryItemValue(u"state"_qs));
            QUrl url = callback;
            url.setQuery(out);
            return url;
        };
        const int before = countGrants(providerTokenLog(), u"authorization_code"_qs);
        QCOMPARE(failureOf(quillon().loginOidc()), u"Exception: Authentication failed: no code received"_qs);
        QTRY_COMPARE(browser->loopbackPages.size(), 1);
        QVERIFY(browser->loopbackPages[0].body.contains("Authentication failed"));
        QVERIFY(browser->loopbackPages[0].body.contains(error.toHtmlEscaped().toUtf8()));
        QCOMPARE(countGrants(providerTokenLog(), u"authorization_code"_qs), before);
        QVERIFY(!quillon().store().state().accessToken);
        QVERIFY(keyring->entries().isEmpty());
    }

    void browserFailures()
    {
        // No browser: the sign-in waits with its address out for the user to open by hand.
        browser->refuseToOpen = true;
        auto byHand = quillon().loginOidc();
        QCOMPARE(browser->opened.size(), 1);
        QCOMPARE(QUrl(quillon().signInAddress()), browser->opened.first());
        QVERIFY(quillon().loginInProgress());
        browser->refuseToOpen = false;
        QVERIFY(browser->open(QUrl(quillon().signInAddress())));
        await(std::move(byHand));
        QVERIFY(quillon().store().isOidcAuthenticated());
        QVERIFY(quillon().signInAddress().isEmpty());
        QVERIFY(!quillon().loginInProgress());

        ContainerOverrides o;
        o.apiBaseUrl = api.baseUrl();
        o.signInBaseUrl = providerBaseUrl();
        o.secureStore = keyring;
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("p2.ini")));
        o.urlOpener = std::make_shared<NeverOpens>();
        o.signInCallbackIdle = 300ms;
        Container idle(o);
        // A second sign-in while the first still waits for the browser takes its place.
        auto first = idle.quillon().loginOidc();
        auto second = idle.quillon().loginOidc();
        bool cancelled = false;
        try {
            await(std::move(first));
        } catch (const LoginCancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QVERIFY(idle.quillon().loginInProgress());
        QCOMPARE(failureOf(std::move(second)), u"Exception: Authentication failed: timed out"_qs);
        QVERIFY(!idle.quillon().loginInProgress());
    }

    // Once the browser came back, the sign-in is nearly done: a second one is refused and the first
    // completes.
    void aSecondLoginWhileTheCodeIsExchangedFails()
    {
        holdTokenRequests(1000);
        auto first = quillon().loginOidc();
        QTRY_COMPARE(holdTokenRequests(), 1);
        QCOMPARE(failureOf(quillon().loginOidc()), u"Exception: A login is already in progress"_qs);
        await(std::move(first));
        QVERIFY(quillon().store().isOidcAuthenticated());
        QCOMPARE(browser->opened.size(), 1);
    }

    // Only the callback ends the wait for the browser: requests that are not it do not make it longer.
    void strayRequestsDoNotExtendTheWait_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("site icon") << u"/favicon.ico"_qs << 404;
        QTest::newRow("forged callback") << u"/?code=forged&state=not-ours"_qs << 400;
    }
    void strayRequestsDoNotExtendTheWait()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        auto strays = std::make_shared<StrayRequests>(target);
        container = makeContainer(strays, 1s);
        QCOMPARE(failureOf(quillon().loginOidc()), u"Exception: Authentication failed: timed out"_qs);
        QVERIFY2(strays->sending(), "the sign-in waited until the stray requests stopped");
        QVERIFY2(strays->statuses.size() >= 3, qPrintable(QString::number(strays->statuses.size())));
        for (int answered : std::as_const(strays->statuses))
            QCOMPARE(answered, status);
        QVERIFY(!quillon().loginInProgress());
    }

    void floodOfLocalConnectionsThenTheCallbackStillSignsIn()
    {
        auto flood = std::make_shared<FloodFirst>(browser);
        // Bounded so that a server that stopped accepting fails here instead of hanging the run.
        container = makeContainer(flood, 20s);
        await(quillon().loginOidc());
        QVERIFY2(flood->peak > 64, qPrintable(QString::number(flood->peak)));
        QVERIFY(quillon().store().isOidcAuthenticated());
        QTRY_COMPARE(browser->loopbackPages.size(), 1);
        QCOMPARE(browser->loopbackPages.first().status, 200);
        QVERIFY(browser->loopbackPages.first().body.contains("Authentication successful"));
    }

    // Three requests refused at once: one refresh grant at the provider, three replays with its token.
    void concurrent401sShareOneRefresh()
    {
        await(quillon().loginOidc());
        const QByteArray oldToken = quillon().store().state().accessToken->toUtf8();
        {
            QMutexLocker lock(&revokedMutex);
            revoked.insert(oldToken);
        }
        const int refreshesBefore = countGrants(providerTokenLog(), u"refresh_token"_qs);
        const int refusedBefore = countGrants(providerTokenLog(), u"refresh_token"_qs, true);
        api.clearRequests();

        ApiBase probe(api.baseUrl(), quillon().authClient());
        probe.setBearerToken(QString::fromUtf8(oldToken));
        const QUrl url = probe.uri(u"/api/probe"_qs);
        auto a = probe.get(url);
        auto b = probe.get(url);
        auto c = probe.get(url);
        for (auto *task : {&a, &b, &c})
            QCOMPARE(await(std::move(*task)).status, 200);

        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs), refreshesBefore + 1);
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs, true), refusedBefore);
        const QByteArray newToken = quillon().store().state().accessToken->toUtf8();
        QVERIFY(newToken != oldToken);
        const auto probes = api.requestsTo("/api/probe");
        QCOMPARE(probes.size(), 6);
        int replays = 0;
        for (const auto &r : probes)
            replays += r.header("Authorization").value() == "Bearer " + newToken;
        QCOMPARE(replays, 3);
        QVERIFY(quillon().store().isOidcAuthenticated());
        QVERIFY(!quillon().sessionExpired());
    }

    // A streamed upload refused with 401 goes once more, after the refresh, with the new token and the
    // whole file read again from its start.
    void aRefusedUploadIsSentAgainWithTheNewToken()
    {
        await(quillon().loginOidc());
        const QByteArray oldToken = quillon().store().state().accessToken->toUtf8();
        {
            QMutexLocker lock(&revokedMutex);
            revoked.insert(oldToken);
        }
        api.clearRequests();
        QTemporaryFile audio;
        QVERIFY(audio.open());
        const QByteArray bytes(300 * 1024, 'a');
        audio.write(bytes);
        audio.close();
        auto file = std::make_shared<QFile>(audio.fileName());
        QVERIFY(file->open(QIODevice::ReadOnly));
        Recording recording;
        recording.id = u"up-1"_qs;
        std::shared_ptr<RecordingsApi> recordings = container->recordingsApi();
        recordings->setBearerToken(QString::fromUtf8(oldToken));
        const Recording stored = await(recordings->uploadStream(QString::fromUtf8(oldToken), recording, file,
                                                                bytes.size(), u"take.mp3"_qs));
        QCOMPARE(stored.id, u"up-1"_qs);
        const QList<RecordedRequest> puts = api.requestsTo("/api/recordings/up-1");
        QCOMPARE(puts.size(), 2);
        const QByteArray newToken = quillon().store().state().accessToken->toUtf8();
        QVERIFY(newToken != oldToken);
        QCOMPARE(puts.at(1).header("Authorization").value(), "Bearer " + newToken);
        QCOMPARE(puts.at(1).bodySize, puts.at(0).bodySize);
        QVERIFY(puts.at(1).bodySize > bytes.size());
    }

    void failedRefreshRaisesSessionExpiredAndHoldsOff()
    {
        await(quillon().loginOidc());
        {
            QMutexLocker lock(&revokedMutex);
            revoked.insert(quillon().store().state().accessToken->toUtf8());
        }
        // A refresh token the provider does not know: the grant fails with 400.
        await(quillon().credentials().storeRefreshToken(u"bogus-refresh-token"_qs));
        const int errorsBefore = countGrants(providerTokenLog(), u"refresh_token"_qs, true);

        ApiBase probe(api.baseUrl(), quillon().authClient());
        QSignalSpy expired(&quillon(), &Quillon::sessionExpiredChanged);
        QCOMPARE(await(probe.get(probe.uri(u"/api/probe"_qs))).status, 401);
        QVERIFY(quillon().sessionExpired());
        QCOMPARE(expired.size(), 1);
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs, true), errorsBefore + 1);

        // Within 30 s: no request to the provider, the signal stays raised without a new change.
        clock->advance(29'000);
        QCOMPARE(await(quillon().refreshAccessToken()), std::optional<QString>());
        QCOMPARE(await(probe.get(probe.uri(u"/api/probe"_qs))).status, 401);
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs, true), errorsBefore + 1);
        QCOMPARE(expired.size(), 1);

        // The silent sign-in is not held back.
        QCOMPARE(await(quillon().tryAutoUnlock()), false);
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs, true), errorsBefore + 2);

        // After the hold-off a refresh is tried again.
        clock->advance(31'000);
        QCOMPARE(await(quillon().refreshAccessToken()), std::optional<QString>());
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs, true), errorsBefore + 3);
        // The stored refresh token stays for later attempts; the user stays signed in until expiry.
        QVERIFY(keyring->entries().contains(u"quillon-refresh-token"_qs));
        QVERIFY(quillon().store().state().accessToken);
    }

    void signOutIsLocalAndLeavesAnEmptyUser()
    {
        await(quillon().loginOidc());
        keyring->entries(); // present before
        const int grants = providerTokenLog().size();
        api.clearRequests();
        await(quillon().logoutOidc());
        const QuillonState &state = quillon().store().state();
        QVERIFY(!state.accessToken && !state.refreshToken && !state.tokenExpiry);
        QVERIFY(state.signedOut);
        QVERIFY(state.user.isEmpty());
        QTRY_COMPARE(keyring->entries().value(u"quillon-user"_qs), u"{}"_qs);
        QCOMPARE(keyring->entries().keys(), QStringList{u"quillon-user"_qs});
        QCOMPARE(api.requests().size(), 0);
        QCOMPARE(providerTokenLog().size(), grants);
        QVERIFY(!quillon().syncApi().bearerToken());
    }

    // Signing out while a refresh waits for the provider: whatever the refresh brings back is dropped,
    // in memory and in the keyring, and the next start stays signed out.
    void aSignOutWinsOverARefreshStillRunning_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refresh") << false;
        QTest::newRow("silent sign-in") << true;
    }
    void aSignOutWinsOverARefreshStillRunning()
    {
        QFETCH(bool, silent);
        await(quillon().loginOidc());
        const int refreshes = countGrants(providerTokenLog(), u"refresh_token"_qs);
        holdTokenRequests(1500);
        auto refreshed = std::make_shared<std::optional<std::optional<QString>>>();
        auto unlocked = std::make_shared<std::optional<bool>>();
        QCoro::Task<void> running = silent ? keepResult(quillon().tryAutoUnlock(), unlocked)
                                           : keepResult(quillon().refreshAccessToken(), refreshed);
        QTRY_COMPARE(holdTokenRequests(), 1);
        api.clearRequests();
        await(quillon().logoutOidc());
        QTRY_VERIFY_WITH_TIMEOUT(refreshed->has_value() || unlocked->has_value(), 10000);
        // The provider did answer; the answer was not used.
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs), refreshes + 1);
        if (silent)
            QCOMPARE(**unlocked, false);
        else
            QCOMPARE(**refreshed, std::optional<QString>());
        const QuillonState &state = quillon().store().state();
        QVERIFY(!state.accessToken && !state.refreshToken);
        QVERIFY(state.signedOut && state.user.isEmpty());
        QVERIFY(!quillon().syncApi().bearerToken());
        QVERIFY(!keyring->entries().contains(u"quillon-refresh-token"_qs));
        QCOMPARE(api.requestsTo("/api/register-oidc").size(), 0);

        container = makeContainer();
        await(quillon().store().hydrate());
        QCOMPARE(await(quillon().tryAutoUnlock()), false);
        QVERIFY(!quillon().store().isOidcAuthenticated());
    }

    // A 401 that meets the sign-out while its keyring deletes still run does not sign the user back in.
    void aRefusedRequestDuringTheSignOutDoesNotSignInAgain()
    {
        await(quillon().loginOidc());
        const int refreshes = countGrants(providerTokenLog(), u"refresh_token"_qs);
        keyring->deleteDelay = 150ms;
        auto signedOut = std::make_shared<std::optional<bool>>();
        QCoro::Task<void> signingOut = keepResult(
            [](QPointer<Quillon> account) -> QCoro::Task<bool> {
                co_await account->logoutOidc();
                co_return true;
            }(&quillon()),
            signedOut);
        QVERIFY(!signedOut->has_value()); // the deletes run
        ApiBase probe(api.baseUrl(), quillon().authClient());
        QCOMPARE(await(probe.get(probe.uri(u"/api/probe"_qs))).status, 401);
        QTRY_VERIFY_WITH_TIMEOUT(signedOut->has_value(), 10000);
        QVERIFY(!quillon().store().isOidcAuthenticated());
        QVERIFY(!keyring->entries().contains(u"quillon-refresh-token"_qs));
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs), refreshes);
    }

    // A keyring that refuses to delete the refresh token: the sign-out still holds, now and after a
    // restart, and the delete is tried again until it works.
    void aRefusedDeleteStillSignsOutForGood()
    {
        await(quillon().loginOidc());
        keyring->refuseDelete = u"quillon-refresh-token"_qs;
        await(quillon().logoutOidc());
        QVERIFY(!quillon().store().isOidcAuthenticated());
        QVERIFY(quillon().store().state().signedOut);
        QVERIFY(keyring->entries().contains(u"quillon-refresh-token"_qs));
        QVERIFY(quillon().credentials().signOutPending());

        const int refreshes = countGrants(providerTokenLog(), u"refresh_token"_qs);
        container = makeContainer();
        await(quillon().store().hydrate());
        const int attempts = keyring->removeAttempts;
        QCOMPARE(await(quillon().tryAutoUnlock()), false);
        QVERIFY(!quillon().store().isOidcAuthenticated());
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs), refreshes); // the token was not used
        QVERIFY(keyring->removeAttempts > attempts);
        QVERIFY(quillon().credentials().signOutPending());

        keyring->refuseDelete.clear();
        container = makeContainer();
        await(quillon().store().hydrate());
        QCOMPARE(await(quillon().tryAutoUnlock()), false);
        QVERIFY(!keyring->entries().contains(u"quillon-refresh-token"_qs));
        QVERIFY(!quillon().credentials().signOutPending());
        // A new sign-in works as ever and is kept.
        await(quillon().loginOidc());
        QVERIFY(keyring->entries().contains(u"quillon-refresh-token"_qs));
        container = makeContainer();
        await(quillon().store().hydrate());
        QCOMPARE(await(quillon().tryAutoUnlock()), true);
    }

    // After a restart the stored, rotated refresh token signs the user in silently.
    void silentSignInAfterRestart()
    {
        await(quillon().loginOidc());
        const QString firstRefresh = keyring->entries().value(u"quillon-refresh-token"_qs);
        container = makeContainer();
        await(quillon().store().hydrate());
        QVERIFY(quillon().store().state().hydrated);
        QCOMPARE(quillon().store().state().user.userId, std::optional<QString>(u"u-alice"_qs));
        QVERIFY(!quillon().store().isOidcAuthenticated());
        api.clearRequests();
        QCOMPARE(await(quillon().tryAutoUnlock()), true);
        QVERIFY(quillon().store().isOidcAuthenticated());
        // The saved record is the refresh token's account: its name shows at once.
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"alice"_qs));
        QCOMPARE(quillon().store().state().user.username, std::optional<QString>(u"alice"_qs));
        QCOMPARE(api.requestsTo("/api/register-oidc").size(), 1);
        QVERIFY(keyring->entries().value(u"quillon-refresh-token"_qs) != firstRefresh);

        // Signed out: nothing stored, so the next start stays signed out.
        await(quillon().logoutOidc());
        container = makeContainer();
        await(quillon().store().hydrate());
        QCOMPARE(await(quillon().tryAutoUnlock()), false);
        QVERIFY(!quillon().store().isOidcAuthenticated());
    }

    void registrationConflictStillCompletesTheSignIn()
    {
        api.script("POST", "/api/register-oidc", StandinResponse::json("", 409));
        await(quillon().loginOidc());
        QVERIFY(quillon().store().isOidcAuthenticated());
        // Nothing of the registration, only the account the tokens name.
        QVERIFY(!quillon().store().state().user.username && !quillon().store().state().user.userId);
        QCOMPARE(quillon().store().state().user.oidcSub, std::optional<QString>(u"alice"_qs));
        QVERIFY(keyring->entries().contains(u"quillon-refresh-token"_qs));
    }

    // Every login at the provider is an account of its own, with its own subject and name, and the
    // stand-in keeps each one's data by subject: a refresh is the same account, with the same library.
    void eachLoginIsItsOwnAccountAndARefreshIsNone()
    {
        recordings->add(u"alice"_qs, QJsonObject{{u"id"_qs, u"rec-a"_qs}, {u"startedAt"_qs, u"2026-11-01T08:00:00.000Z"_qs}});
        recordings->add(u"bob"_qs, QJsonObject{{u"id"_qs, u"rec-b"_qs}, {u"startedAt"_qs, u"2026-11-01T09:00:00.000Z"_qs}});
        QuillonNotifier &store = quillon().store();
        RecordingsLibraryNotifier &library = container->recordingsLibrary();
        QSignalSpy accounts(&store, &QuillonNotifier::accountChanged);
        await(quillon().loginOidc());
        QCOMPARE(store.account(), std::optional<QString>(u"alice"_qs));
        QCOMPARE(store.state().user.username, std::optional<QString>(u"alice"_qs));
        QCOMPARE(accounts.size(), 1);
        await(library.load());
        QCOMPARE(library.count(), 1);
        QCOMPARE(library.state().recordings.first().id, u"rec-a"_qs);

        // A refresh grant at the provider: a new access token for the same subject.
        const QString before = *store.state().accessToken;
        QVERIFY(await(quillon().refreshAccessToken()));
        QVERIFY(*store.state().accessToken != before);
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(store.state().user.username, std::optional<QString>(u"alice"_qs));
        await(library.load());
        QCOMPARE(library.count(), 1);
        QCOMPARE(library.state().recordings.first().id, u"rec-a"_qs);

        // Somebody else in the same browser, after a sign-out.
        await(quillon().logoutOidc());
        QCOMPARE(accounts.size(), 2);
        browser->forgetSession();
        browser->login = u"bob"_qs;
        await(quillon().loginOidc());
        QCOMPARE(accounts.size(), 3);
        QCOMPARE(store.account(), std::optional<QString>(u"bob"_qs));
        QCOMPARE(store.state().user.username, std::optional<QString>(u"bob"_qs));
        QCOMPARE(store.state().user.userId, std::optional<QString>(u"u-bob"_qs));
        await(library.load());
        QCOMPARE(library.count(), 1);
        QCOMPARE(library.state().recordings.first().id, u"rec-b"_qs);
    }

    // A sign-in as somebody else while tokens are still held (an expired session, say) is a change of
    // account at once: the previous user's record is gone before the registration answers.
    void aSignInAsSomebodyElseChangesTheAccountAtOnce()
    {
        await(quillon().loginOidc());
        QuillonNotifier &store = quillon().store();
        QCOMPARE(store.state().user.username, std::optional<QString>(u"alice"_qs));
        browser->forgetSession();
        browser->login = u"carol"_qs;
        QStringList seen;
        connect(&store, &QuillonNotifier::accountChanged, this, [&] {
            seen.append(store.account().value_or(QString()) + u'/' + store.state().user.username.value_or(u"-"_qs));
        });
        await(quillon().loginOidc());
        QCOMPARE(seen, QStringList{u"carol/-"_qs});
        QCOMPARE(store.state().user.username, std::optional<QString>(u"carol"_qs));
    }

    // Login pressed while a refresh waits for the provider (the start's silent sign-in, a 401's refresh),
    // and that sign-in then given up: the refresh keeps the token the provider rotated to, its caller
    // gets the new access token, and the next start still signs in silently.
    void aSignInStartedDuringARefreshKeepsWhatTheRefreshBrings_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refresh after a 401") << false;
        QTest::newRow("silent sign-in at start") << true;
    }
    void aSignInStartedDuringARefreshKeepsWhatTheRefreshBrings()
    {
        QFETCH(bool, silent);
        await(quillon().loginOidc());
        const QString spent = storedRefreshToken(keyring);
        QVERIFY(!spent.isEmpty());
        if (silent) {
            container = makeContainer();
            await(quillon().store().hydrate());
        }
        const int refused = countGrants(providerTokenLog(), u"refresh_token"_qs, true);
        holdTokenRequests(1500);
        auto refreshed = std::make_shared<std::optional<std::optional<QString>>>();
        auto unlocked = std::make_shared<std::optional<bool>>();
        QCoro::Task<void> running = silent ? keepResult(quillon().tryAutoUnlock(), unlocked)
                                           : keepResult(quillon().refreshAccessToken(), refreshed);
        QTRY_COMPARE(holdTokenRequests(), 1);
        browser->refuseToOpen = true; // the user never finishes this one
        QCoro::Task<void> login = quillon().loginOidc();
        QVERIFY(quillon().loginInProgress());
        QTRY_VERIFY_WITH_TIMEOUT(refreshed->has_value() || unlocked->has_value(), 10000);
        if (silent)
            QCOMPARE(**unlocked, true);
        else
            QCOMPARE(**refreshed, quillon().store().state().accessToken);
        QVERIFY(quillon().store().isOidcAuthenticated());
        const QString rotated = storedRefreshToken(keyring);
        QVERIFY(!rotated.isEmpty() && rotated != spent);

        quillon().cancelLogin();
        bool cancelled = false;
        try {
            await(std::move(login));
        } catch (const LoginCancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(storedRefreshToken(keyring), rotated);
        holdTokenRequests(0);

        container = makeContainer();
        await(quillon().store().hydrate());
        QCOMPARE(await(quillon().tryAutoUnlock()), true);
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"alice"_qs));
        QCOMPARE(countGrants(providerTokenLog(), u"refresh_token"_qs, true), refused);
    }

    // The browser keeps the provider's session after a sign-out here, yet the next sign-in asks the
    // provider for its login form, also after a restart: somebody else can sign in, and each account
    // sees its own data.
    void afterASignOutTheProviderAsksWhoSignsIn()
    {
        for (const QString &name : {u"dora"_qs, u"erin"_qs})
            recordings->add(name, QJsonObject{{u"id"_qs, u"rec-"_qs + name.front()},
                                              {u"startedAt"_qs, u"2026-11-02T08:00:00.000Z"_qs}});
        const auto library = [this] {
            RecordingsLibraryNotifier &notifier = container->recordingsLibrary();
            await(notifier.load());
            QStringList ids;
            for (const Recording &r : notifier.state().recordings)
                ids.append(r.id);
            return ids;
        };
        const auto prompt = [this] {
            return QUrlQuery(browser->opened.last()).queryItemValue(u"prompt"_qs);
        };
        browser->login = u"dora"_qs;
        await(quillon().loginOidc());
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"dora"_qs));
        QCOMPARE(prompt(), QString());
        QCOMPARE(library(), QStringList{u"rec-d"_qs});

        // Refreshes and the silent sign-in never go to the provider's pages.
        QVERIFY(await(quillon().refreshAccessToken()));
        QCOMPARE(browser->opened.size(), 1);

        await(quillon().logoutOidc());
        browser->login = u"erin"_qs;
        browser->prompts.clear();
        await(quillon().loginOidc());
        QVERIFY2(browser->error.isEmpty(), qPrintable(browser->error));
        QCOMPARE(prompt(), u"login"_qs);
        QCOMPARE(browser->prompts.first(), u"login"_qs);
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"erin"_qs));
        QCOMPARE(quillon().store().state().user.userId, std::optional<QString>(u"u-erin"_qs));
        QCOMPARE(library(), QStringList{u"rec-e"_qs});

        // Signed in again: a new sign-in (an expired session, say) goes through the provider's session.
        browser->prompts.clear();
        await(quillon().loginOidc());
        QCOMPARE(prompt(), QString());
        QVERIFY(!browser->prompts.contains(u"login"_qs));
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"erin"_qs));

        // Signed out, then a restart: the provider is still asked who signs in.
        await(quillon().logoutOidc());
        container = makeContainer();
        await(quillon().store().hydrate());
        browser->login = u"dora"_qs;
        browser->prompts.clear();
        await(quillon().loginOidc());
        QCOMPARE(prompt(), u"login"_qs);
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"dora"_qs));
        QCOMPARE(quillon().store().state().user.userId, std::optional<QString>(u"u-dora"_qs));
        QCOMPARE(library(), QStringList{u"rec-d"_qs});
    }

    // Started while the provider is down: the stored session is kept, and once the provider is back on
    // its port the silent sign-in is tried again by itself, no sooner than 30 s after the failed refresh
    // and with one refresh; a provider that then refuses the token ends the retries.
    void anOfflineStartSignsInOnceTheProviderIsBack()
    {
        QTemporaryDir folder;
        OwnProvider provider(folder.path());
        QVERIFY(provider.start());
        container = makeContainer({}, {}, provider.baseUrl());
        await(quillon().loginOidc());
        QVERIFY(quillon().store().isOidcAuthenticated());
        provider.stop();

        container = makeContainer({}, {}, provider.baseUrl());
        await(quillon().store().hydrate());
        const QDateTime failedAt = clock->now();
        QCOMPARE(await(quillon().tryAutoUnlock()), false);
        QVERIFY(!quillon().store().isOidcAuthenticated());
        QVERIFY(keyring->entries().contains(u"quillon-refresh-token"_qs));
        QVERIFY(quillon().reconnecting());
        // While it is down the attempts find it so and wait longer each time.
        clock->advance(Quillon::kReconnectFirst);
        QTest::qWait(200);
        QVERIFY(quillon().reconnecting());
        QVERIFY(!quillon().store().isOidcAuthenticated());

        QVERIFY(provider.start()); // on the same port
        for (int i = 0; i < 40 && !quillon().store().isOidcAuthenticated(); ++i) {
            clock->advance(5'000);
            QTest::qWait(300);
        }
        QVERIFY(quillon().store().isOidcAuthenticated());
        QCOMPARE(quillon().store().account(), std::optional<QString>(u"alice"_qs));
        const qint64 after = failedAt.msecsTo(clock->now());
        QVERIFY2(after >= 30'000 && after <= 60'000, qPrintable(QString::number(after)));
        const QJsonArray log = provider.tokenLog();
        QCOMPARE(countGrants(log, u"refresh_token"_qs), 1);
        QCOMPARE(countGrants(log, u"refresh_token"_qs, true), 0);
        QVERIFY(!quillon().reconnecting());

        // Down again at the next start, and back with a token it does not know: the refusal ends it.
        provider.stop();
        container = makeContainer({}, {}, provider.baseUrl());
        await(quillon().store().hydrate());
        QCOMPARE(await(quillon().tryAutoUnlock()), false);
        QVERIFY(quillon().reconnecting());
        await(quillon().credentials().storeRefreshToken(u"unknown-to-the-provider"_qs));
        QVERIFY(provider.start());
        for (int i = 0; i < 40 && quillon().reconnecting(); ++i) {
            clock->advance(5'000);
            QTest::qWait(300);
        }
        QVERIFY(!quillon().reconnecting());
        QCOMPARE(countGrants(provider.tokenLog(), u"refresh_token"_qs, true), 1);
        clock->advance(300'000);
        QTest::qWait(200);
        QCOMPARE(countGrants(provider.tokenLog(), u"refresh_token"_qs, true), 1);
        QVERIFY(!quillon().store().isOidcAuthenticated());
    }

    void registrationFailureSignsInForThisRunOnly()
    {
        api.script("POST", "/api/register-oidc", StandinResponse::json(R"({"message":"database down"})", 503));
        QCOMPARE(failureOf(quillon().loginOidc()), u"Exception: database down"_qs);
        QVERIFY(quillon().store().isOidcAuthenticated());
        QVERIFY(!keyring->entries().contains(u"quillon-refresh-token"_qs));
    }
};

QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_sign_in.moc"
