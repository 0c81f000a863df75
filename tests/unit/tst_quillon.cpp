// The account module's rules without a sign-in provider: the state value, storage, the account API's
// error texts, the authenticated client and the secret scrubber.
#include "core/Clock.h"
#include "core/Preferences.h"
#include "core/Redact.h"
#include "platform/SecureStore.h"
#include "quillon/models/QuillonState.h"
#include "quillon/providers/Quillon.h"
#include "quillon/services/AuthClient.h"
#include "quillon/services/OidcService.h"
#include "quillon/services/SessionCredentialsService.h"
#include "quillon/services/StorageService.h"
#include "quillon/services/SyncApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

// A store whose deletes fail, to show that sign-out goes on regardless.
class FailingDeletes : public InMemorySecureStore
{
public:
    // Filled before the throw, so it holds the keys whose removal was tried, in order, though none
    // succeeded.
    QStringList attempted;
    // The co_return after the throw is not reached, but it makes the function a coroutine: the
    // exception is kept in the task and comes out where the task is awaited, not out of the call
    // itself.
    QCoro::Task<void> remove(QString key) override
    {
        attempted.append(key);
        throw WavorlyException(QStringLiteral("keyring locked"));
        co_return;
    }
};


// A fixed instant for the manual clocks, so that expiries can be written as offsets from it and no
// result depends on when the test runs.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

// A JSON Web Token with this payload (the signature is not looked at).
QString jwt(const QByteArray &payload)
{
    // JWT segments use the URL alphabet of base64 and drop the trailing = signs; plain base64
    // would not be a well-formed token.
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // Header, payload and signature, joined by dots. Only the payload varies between rows; the
    // other two are there to give the token its three parts.
    return part(R"({"alg":"RS256"})") + u'.' + part(payload) + u'.' + part("signature");
}

// Every signal of one account state holder, in the order they came, with what the state held then.
struct AccountLog
{
    // The slots capture this and stay connected as long as n lives, so the log must not be moved
    // or copied while n can still emit.
    explicit AccountLog(QuillonNotifier &n)
    {
        // The text is built while the signal is being delivered, so it shows whether the new token
        // is already in place and the old user name already gone at that moment. A dash stands for
        // a missing value.
        QObject::connect(&n, &QuillonNotifier::accountChanged, &n, [this, &n] {
            events.append(u"account "_qs + n.account().value_or(u"-"_qs) + u" user "_qs +
                          n.state().user.username.value_or(u"-"_qs) + u" token "_qs +
                          n.state().accessToken.value_or(u"-"_qs));
        });
        QObject::connect(&n, &QuillonNotifier::accountLeft, &n, [this] { events.append(u"left"_qs); });
        QObject::connect(&n, &QuillonNotifier::userChanged, &n, [this] { events.append(u"user"_qs); });
        QObject::connect(&n, &QuillonNotifier::signedInChanged, &n, [this] { events.append(u"signedIn"_qs); });
        QObject::connect(&n, &QuillonNotifier::stateChanged, &n, [this] { events.append(u"state"_qs); });
    }
    // Empties the log as it returns it, so each comparison covers just the signals since the
    // previous take.
    QStringList take() { return std::exchange(events, {}); }
    QStringList events;
};

} // namespace

class TestQuillon : public QObject
{
    Q_OBJECT

    StandinServer api;
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(api.start()); }
    void init()
    {
        // Requests and scripts go, but routes stay for the rest of the run. A test that adds a
        // route therefore uses a path of its own, such as /api/auth-probe.
        api.clearRequests();
        api.clearScripts();
    }

    void signedInFollowsTheClock_data()
    {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<int>("expiresInSeconds"); // 0: no expiry
        QTest::addColumn<bool>("signedIn");
        // A token without an expiry counts as valid for as long as it is held; an expiry without a
        // token, as in the last row, signs nobody in.
        QTest::newRow("token without expiry") << true << 0 << true;
        QTest::newRow("token not yet expired") << true << 10 << true;
        QTest::newRow("token expired") << true << -1 << false;
        QTest::newRow("no token") << false << 10 << false;
    }
    void signedInFollowsTheClock()
    {
        QFETCH(bool, hasToken);
        QFETCH(int, expiresInSeconds);
        QFETCH(bool, signedIn);
        QuillonState s;
        if (hasToken)
            s.accessToken = QStringLiteral("t");
        // Zero leaves tokenExpiry unset; it does not mean a token that expires at kNow.
        if (expiresInSeconds)
            s.tokenExpiry = kNow.addSecs(expiresInSeconds);
        // The state holds no clock: the caller passes the instant, so the same state can be signed
        // in at one moment and expired at the next.
        QCOMPARE(s.isOidcAuthenticated(kNow), signedIn);
    }

    void copyWithClearFlagsWin()
    {
        QuillonState s;
        s.refreshToken = QStringLiteral("keep");
        // Both a new token and its clear flag are given, and the flag wins. The refresh token is
        // not named, so it is carried over. Designated initialisers have to follow the order in
        // which the fields are declared.
        const QuillonState next = s.copyWith({.accessToken = QStringLiteral("new"), .clearAccessToken = true});
        QVERIFY(!next.accessToken);
        QCOMPARE(next.refreshToken, std::optional<QString>(QStringLiteral("keep")));
    }

    void notifierOperations()
    {
        auto clock = std::make_shared<ManualClock>(kNow);
        auto store = std::make_shared<InMemorySecureStore>();
        auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("n.ini")));
        // Planted so that the end of the test can tell whether the saved host comes from the
        // notifier or from what the file held before.
        prefs->setText(QStringLiteral("syncServerHost"), QStringLiteral("http://elsewhere"));
        auto storage = std::make_shared<StorageService>(store, prefs, QStringLiteral("http://api"));
        QuillonNotifier n(storage, clock, QStringLiteral("http://api"));
        QSignalSpy changed(&n, &QuillonNotifier::stateChanged);

        n.setOidcTokens(QStringLiteral("a1"), kNow.addSecs(60), QStringLiteral("r1"));
        // No refresh token comes with a2, so r1 has to stay; dropping it would leave the session
        // with nothing to renew itself with.
        n.setOidcTokens(QStringLiteral("a2"), kNow.addSecs(120), std::nullopt);
        QCOMPARE(n.state().refreshToken, std::optional<QString>(QStringLiteral("r1")));
        // A token that comes without an expiry must not inherit an old one that has passed.
        clock->advance(200'000);
        // The clock now stands at kNow + 200 s, past the + 120 s that came with a2. Had that
        // expiry been kept, a3 would count as expired on arrival.
        n.setOidcTokens(QStringLiteral("a3"), std::nullopt, std::nullopt);
        QVERIFY(!n.state().tokenExpiry);
        QVERIFY(n.isOidcAuthenticated());

        n.setSignedOut();
        // Counted after the first sign-out, so that the second one, which changes nothing, can be
        // shown to emit nothing.
        const qsizetype before = changed.size();
        n.setSignedOut();
        QCOMPARE(changed.size(), before);
        n.setOidcTokens(QStringLiteral("a4"), std::nullopt, std::nullopt);
        // Arriving tokens take back the signed-out mark, otherwise the state would say signed out
        // and signed in at once.
        QVERIFY(!n.state().signedOut);

        n.setThemeMode(ThemeMode::Dark);
        QCOMPARE(n.state().settings.syncServerHost, QStringLiteral("http://api"));
        QTRY_COMPARE(prefs->text(QStringLiteral("themeMode")), std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(prefs->text(QStringLiteral("syncServerHost")), std::optional<QString>(QStringLiteral("http://api")));
    }

    void tokensNameTheirSubject_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<std::optional<QString>>("subject");
        // Has no dots and so no payload part, which is how a provider's opaque access token looks
        // to the parser.
        const QString opaque = u"rtGWVuWjdBDHK1XxJsWs6Q"_qs;
        // Leaves id_token out altogether when none is given, rather than inserting an empty one.
        const auto answer = [](const QString &access, std::optional<QString> id = {}) {
            QJsonObject o{{u"access_token"_qs, access}};
            if (id)
                o.insert(u"id_token"_qs, *id);
            return o;
        };
        QTest::newRow("the ID token's subject") << answer(opaque, jwt(R"({"sub":"bob","aud":"x"})")) << std::optional(u"bob"_qs);
        // The two tokens may name the same person differently, here api-bob and bob. The ID token
        // is asked first and the access token only when the former yields no subject.
        QTest::newRow("it wins over the access token's")
            << answer(jwt(R"({"sub":"api-bob"})"), jwt(R"({"sub":"bob"})")) << std::optional(u"bob"_qs);
        QTest::newRow("a JWT access token's") << answer(jwt(R"({"sub":"carol"})")) << std::optional(u"carol"_qs);
        QTest::newRow("an unreadable ID token falls back")
            << answer(jwt(R"({"sub":"carol"})"), u"not.a-token"_qs) << std::optional(u"carol"_qs);
        QTest::newRow("opaque tokens name nobody") << answer(opaque) << std::optional<QString>();
        // A subject counts only as non-empty text. A number or an empty string is treated like no
        // subject at all, since either would make a false account name.
        QTest::newRow("a subject that is no text") << answer(jwt(R"({"sub":42})")) << std::optional<QString>();
        QTest::newRow("an empty subject") << answer(jwt(R"({"sub":""})")) << std::optional<QString>();
        QTest::newRow("a payload that is no JSON") << answer(u"eyJh.bm90IGpzb24.c2ln"_qs) << std::optional<QString>();
    }
    void tokensNameTheirSubject()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(std::optional<QString>, subject);
        // Bad tokens never fail fromJson in these rows; they just leave the subject unset, and the
        // notifier then has to manage without one.
        QCOMPARE(OidcTokens::fromJson(answer, kNow).subject, subject);
    }

    // The one rule of account changes: a refresh for the same account changes the tokens and nothing
    // else; a sign-out, another user's sign-in or another subject changes the account once, before the
    // state's own signal, with nothing of the previous user left in it.
    void accountChangesOnlyWithTheSubject()
    {
        auto clock = std::make_shared<ManualClock>(kNow);
        auto store = std::make_shared<InMemorySecureStore>();
        auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("acct.ini")));
        auto storage = std::make_shared<StorageService>(store, prefs, QStringLiteral("http://api"));
        QuillonNotifier n(storage, clock, QStringLiteral("http://api"));
        AccountLog log(n);
        UserState bob;
        bob.username = u"bob"_qs;
        bob.userId = u"u-bob"_qs;

        n.beginSession(u"t1"_qs, kNow.addSecs(3600), u"r1"_qs, u"sub-bob"_qs);
        // From no account to the first one: there is no left signal, as nobody was there to leave.
        // The user shows as a dash because the tokens bring a subject but no name.
        QCOMPARE(log.take(), (QStringList{u"account sub-bob user - token t1"_qs, u"user"_qs, u"signedIn"_qs, u"state"_qs}));
        // Starts from the user already held, because that one carries the subject; bob has a name
        // and an id only. This is how the answer of a registration is merged in.
        UserState registered = n.state().user;
        registered.username = bob.username;
        registered.userId = bob.userId;
        n.setUser(registered);
        QCOMPARE(n.state().user.oidcSub, std::optional(u"sub-bob"_qs));
        // Drops what setUser emitted, so that the refreshes below are judged alone.
        log.take();

        // A refresh with the same subject, or none: the tokens only.
        n.setOidcTokens(u"t2"_qs, kNow.addSecs(7200), u"r2"_qs, u"sub-bob"_qs);
        n.setOidcTokens(u"t3"_qs, kNow.addSecs(7200), u"r3"_qs);
        // One state signal for each refresh. An account or user signal here would make listeners
        // reload everything each time a token is renewed.
        QCOMPARE(log.take(), (QStringList{u"state"_qs, u"state"_qs}));
        QCOMPARE(n.account(), std::optional(u"sub-bob"_qs));
        QCOMPARE(n.state().user.username, bob.username);
        // Signing in again as the same user after the token expired keeps the record too.
        clock->advance(8000'000);
        // A harmless change made while the token is expired. What it emits is dropped by the take,
        // so the signals compared next are those of beginSession.
        n.setThemeMode(ThemeMode::Dark);
        log.take();
        n.beginSession(u"t4"_qs, kNow.addSecs(9000), u"r4"_qs, u"sub-bob"_qs);
        // The session turns valid again, hence signedIn, but the subject is the same, so neither
        // account nor user is announced.
        QCOMPARE(log.take(), (QStringList{u"signedIn"_qs, u"state"_qs}));
        QCOMPARE(n.state().user.username, bob.username);

        // Another user's sign-in while tokens are held: the record goes with the account.
        n.beginSession(u"t5"_qs, kNow.addSecs(9000), u"r5"_qs, u"sub-carol"_qs);
        // No signedIn here, as one valid session follows another without a gap. The dash for the
        // user in the first event shows that bob's name was gone before anyone was told of carol.
        QCOMPARE(log.take(), (QStringList{u"account sub-carol user - token t5"_qs, u"left"_qs, u"user"_qs, u"state"_qs}));
        // The saved record must be replaced too, or the next start would load bob's name beside
        // carol's tokens. The write ends later, so the test waits for it.
        QTRY_COMPARE(store->entries().value(u"quillon-user"_qs), u"{\"oidc_sub\":\"sub-carol\"}"_qs);

        // A refresh that brings another subject is another account.
        n.setOidcTokens(u"t6"_qs, kNow.addSecs(9000), u"r6"_qs, u"sub-dave"_qs);
        // The same order as for a sign-in, although this came through the refresh path: the
        // subject decides, not the method called.
        QCOMPARE(log.take(), (QStringList{u"account sub-dave user - token t6"_qs, u"left"_qs, u"user"_qs, u"state"_qs}));

        // A sign-out: no account.
        n.setSignedOut();
        n.clearOidcTokens();
        QCOMPARE(log.take(), (QStringList{u"state"_qs, u"account - user - token -"_qs, u"left"_qs, u"signedIn"_qs, u"state"_qs}));
        QVERIFY(!n.account());

        // Sign-ins whose tokens name nobody are accounts of their own, and keep no record.
        n.setUser(bob);
        n.beginSession(u"t7"_qs, std::nullopt, std::nullopt, std::nullopt);
        const std::optional<QString> first = n.account();
        // Without a subject the notifier still gives the session an account value, and the second
        // sign-in gets a different one, so that two unnamed sessions are not taken for the same
        // person.
        QVERIFY(first);
        QVERIFY(!n.state().user.username);
        n.beginSession(u"t8"_qs, std::nullopt, std::nullopt, std::nullopt);
        QVERIFY(n.account() && n.account() != first);
        // ... and refreshes of such a session keep its account.
        const std::optional<QString> second = n.account();
        log.take();
        n.setOidcTokens(u"t9"_qs, std::nullopt, std::nullopt);
        QCOMPARE(n.account(), second);
        QCOMPARE(log.take(), QStringList{u"state"_qs});
    }

    // The silent sign-in: the saved record and the stored refresh token belong together.
    void silentSignInTakesTheSavedRecord_data()
    {
        QTest::addColumn<UserState>("saved");
        QTest::addColumn<std::optional<QString>>("subject");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("keepsRecord");
        // Two records that differ only in the subject: named has a name and a user id, withSub
        // also has sub-bob.
        UserState named;
        named.username = u"bob"_qs;
        named.userId = u"u-bob"_qs;
        UserState withSub = named;
        withSub.oidcSub = u"sub-bob"_qs;
        QTest::newRow("the same subject") << withSub << std::optional(u"sub-bob"_qs) << u"sub-bob"_qs << true;
        QTest::newRow("a record from before subjects") << named << std::optional(u"sub-bob"_qs) << u"sub-bob"_qs << true;
        // The one row that drops the record: both sides name a subject and the two differ.
        QTest::newRow("another subject") << withSub << std::optional(u"sub-carol"_qs) << u"sub-carol"_qs << false;
        // When the tokens name nobody, the account is taken from the record: its subject if there
        // is one, otherwise its user id, as the next row shows with u-bob.
        QTest::newRow("tokens that name nobody") << withSub << std::optional<QString>() << u"sub-bob"_qs << true;
        QTest::newRow("... and a record without one") << named << std::optional<QString>() << u"u-bob"_qs << true;
    }
    void silentSignInTakesTheSavedRecord()
    {
        QFETCH(UserState, saved);
        QFETCH(std::optional<QString>, subject);
        QFETCH(QString, account);
        QFETCH(bool, keepsRecord);
        auto clock = std::make_shared<ManualClock>(kNow);
        auto store = std::make_shared<InMemorySecureStore>();
        auto prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("silent.ini")));
        auto storage = std::make_shared<StorageService>(store, prefs, QStringLiteral("http://api"));
        // Saved before the notifier exists, as an earlier run would have left it; hydrate then
        // loads it.
        await(storage->saveUser(saved));
        QuillonNotifier n(storage, clock, QStringLiteral("http://api"));
        await(n.hydrate());
        // Attached after hydrate, so the single change counted below is the one made by
        // setOidcTokens.
        QSignalSpy changed(&n, &QuillonNotifier::accountChanged);
        n.setOidcTokens(u"t1"_qs, kNow.addSecs(60), u"r1"_qs, subject);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(n.account(), std::optional(account));
        QCOMPARE(n.state().user.username.has_value(), keepsRecord);
        // The subject from the tokens ends up in the record, also when the record was saved
        // without one, so later comparisons have something to go by.
        if (subject)
            QCOMPARE(n.state().user.oidcSub, subject);
    }

    void hydrate_data()
    {
        QTest::addColumn<std::optional<QString>>("storedUser");
        QTest::addColumn<QString>("storedMode");
        QTest::addColumn<QString>("username");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("nothing stored") << std::optional<QString>() << QString() << QString() << ThemeMode::System;
        QTest::newRow("empty user, dark") << std::optional<QString>(u"{}"_qs) << u"dark"_qs << QString() << ThemeMode::Dark;
        QTest::newRow("user, light") << std::optional<QString>(u"{\"username\":\"bo\",\"email\":\"b@x\"}"_qs) << u"light"_qs
                                     << u"bo"_qs << ThemeMode::Light;
        // This row and the two kinds of bad user text below all give a default user instead of an
        // error. The theme is kept apart from the user, so a broken record does not cost the
        // chosen mode.
        QTest::newRow("array: default user, mode kept") << std::optional<QString>(u"[1]"_qs) << u"dark"_qs << QString()
                                                       << ThemeMode::Dark;
        QTest::newRow("not JSON") << std::optional<QString>(u"user:bo"_qs) << u"light"_qs << QString() << ThemeMode::Light;
        QTest::newRow("wrong type") << std::optional<QString>(u"{\"username\":5}"_qs) << QString() << QString()
                                    << ThemeMode::System;
        // Mode names are matched with their case: Dark is not dark, and an unknown name falls back
        // to the system mode.
        QTest::newRow("mode in other case") << std::optional<QString>() << u"Dark"_qs << QString() << ThemeMode::System;
    }
    void hydrate()
    {
        QFETCH(std::optional<QString>, storedUser);
        QFETCH(QString, storedMode);
        QFETCH(QString, username);
        QFETCH(ThemeMode, mode);
        auto store = std::make_shared<InMemorySecureStore>();
        if (storedUser)
            await(store->write(QStringLiteral("quillon-user"), *storedUser));
        // An entry that hydrate is expected to delete. The deletion may end after hydrate returns,
        // which is why the last check waits.
        await(store->write(QStringLiteral("quillon-cards"), QStringLiteral("old")));
        const QString path = dir.filePath(QStringLiteral("h.ini"));
        // The rows share this path. Without the removal, a row that stores no mode would read the
        // one written by an earlier row.
        QFile::remove(path);
        auto prefs = std::make_shared<Preferences>(path);
        // An empty mode means that the key is not written at all, so the default for a missing
        // setting is tested, not an empty value.
        if (!storedMode.isEmpty())
            prefs->setText(QStringLiteral("themeMode"), storedMode);
        QuillonNotifier n(std::make_shared<StorageService>(store, prefs, QStringLiteral("http://api")),
                          Clock::system(), QStringLiteral("http://api"));
        await(n.hydrate());
        // Set in each row, including those with unreadable data, so code waiting for hydrated is
        // not left waiting by a damaged store.
        QVERIFY(n.state().hydrated);
        QCOMPARE(n.state().user.username.value_or(QString()), username);
        QCOMPARE(n.state().settings.themeMode, mode);
        QTRY_VERIFY(!store->entries().contains(QStringLiteral("quillon-cards")));
    }

    void storedRefreshTokenMustBeWellFormed_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("fails");
        // The entry must be an object whose refreshToken is text. The other rows break one
        // condition each: the type of the value, the presence of the key, the outer object.
        QTest::newRow("good") << u"{\"refreshToken\":\"r\",\"storedAt\":1}"_qs << false;
        QTest::newRow("number") << u"{\"refreshToken\":5}"_qs << true;
        QTest::newRow("missing key") << u"{\"storedAt\":1}"_qs << true;
        QTest::newRow("not an object") << u"\"r\""_qs << true;
    }
    void storedRefreshTokenMustBeWellFormed()
    {
        QFETCH(QString, stored);
        QFETCH(bool, fails);
        auto store = std::make_shared<InMemorySecureStore>();
        // Written straight into the store, because storeRefreshToken would produce only
        // well-formed entries.
        await(store->write(QStringLiteral("quillon-refresh-token"), stored));
        SessionCredentialsService credentials(store, Clock::system(), nullptr);
        // A malformed entry is reported as a failure and not as an absent token, so the caller can
        // tell damage from having nothing stored.
        QCOMPARE(!failureOf(credentials.loadRefreshToken()).isEmpty(), fails);
    }

    void signOutGoesOnWhenTheKeyringRefuses()
    {
        auto store = std::make_shared<FailingDeletes>();
        QuillonDependencies deps;
        deps.apiBaseUrl = api.baseUrl();
        deps.secureStore = store;
        deps.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("s.ini")));
        deps.plainClient = std::make_shared<PlatformHttpClient>();
        deps.clock = Clock::system();
        Quillon quillon(deps);
        // Puts tokens in the state only. The store needs no entries, as its remove throws for
        // whatever key it is given.
        quillon.store().setOidcTokens(QStringLiteral("a"), std::nullopt, QStringLiteral("r"));
        await(quillon.logoutOidc());
        QVERIFY(!quillon.store().state().accessToken);
        QVERIFY(quillon.store().state().signedOut);
        // All five keys are tried although each removal throws, so a refusal for one secret does
        // not stop the attempt on the next. The list also fixes their order.
        QCOMPARE(store->attempted,
                 (QStringList{u"quillon-passphrase"_qs, u"quillon-refresh-token"_qs, u"quillon-device-key"_qs,
                              u"quillon-device-wrapped-master"_qs, u"quillon-auth-in-progress"_qs}));
        // The user record is overwritten with an empty object rather than removed, so this step
        // works even here, where only remove is overridden to fail.
        QTRY_COMPARE(store->entries().value(QStringLiteral("quillon-user")), u"{}"_qs);
        QCOMPARE(api.requests().size(), 0);
    }

    void accountApiErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("409 empty") << 409 << QByteArray() << u"Exception: HTTP 409"_qs;
        QTest::newRow("409 with error text") << 409 << QByteArray(R"({"error":"already registered"})")
                                             << u"Exception: already registered"_qs;
        // The order in which an error text is chosen: message, then error, then the bare status. A
        // null message counts as missing, and a message that is a number is not turned into text.
        QTest::newRow("message wins over error") << 400 << QByteArray(R"({"message":"m","error":"e"})") << u"Exception: m"_qs;
        QTest::newRow("null message falls to error") << 400 << QByteArray(R"({"message":null,"error":"e"})")
                                                     << u"Exception: e"_qs;
        QTest::newRow("numeric message") << 500 << QByteArray(R"({"message":42})") << u"Exception: HTTP 500"_qs;
        QTest::newRow("not JSON") << 502 << QByteArray("<html>") << u"Exception: HTTP 502"_qs;
        // An empty error marks the row that succeeds; it also shows that a status other than 200
        // will do and that the user name may be missing.
        QTest::newRow("201 with only a user id") << 201 << QByteArray(R"({"user_id":"u9"})") << QString();
    }
    void accountApiErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Answers twice, because the row that succeeds calls registerOidc a second time below.
        api.script("POST", "/api/register-oidc", StandinResponse::json(body, status), 2);
        SyncApi sync(api.baseUrl(), nullptr);
        sync.setBearerToken(QStringLiteral("tok"));
        QCOMPARE(failureOf(sync.registerOidc()), error);
        const RecordedRequest sent = api.requests().last();
        QCOMPARE(sent.header("Authorization").value(), QByteArray("Bearer tok"));
        QCOMPARE(sent.header("Content-Type").value(), QByteArray("application/json"));
        // failureOf reports only the error and drops the result, so the decoded answer has to be
        // fetched with another call.
        if (error.isEmpty()) {
            const RegisterResponse r = await(sync.registerOidc());
            QCOMPARE(r.userId, u"u9"_qs);
            QVERIFY(!r.username);
        }
    }

    void deletionSucceedsOnAnyTwoHundred()
    {
        // A 204 has no body, so the deletion must not try to read JSON from the answer.
        api.script("DELETE", "/api/account", StandinResponse::empty(204));
        SyncApi sync(api.baseUrl(), nullptr);
        QCOMPARE(failureOf(sync.deleteAccount()), QString());
        QCOMPARE(api.requests().last().header("Content-Type").value(), QByteArray("application/json"));
        // PATCH is refused before anything goes out, which the request count shows by staying at 1
        // from the deletion.
        QVERIFY(!failureOf(sync.request(QStringLiteral("/api/x"), "PATCH")).isEmpty());
        QCOMPARE(api.requests().size(), 1);
    }

    void authClientRules()
    {
        // Accepts the one token that the refresh hands out and answers 401 to everything else, a
        // missing header included.
        api.route("*", "/api/auth-probe", [](const RecordedRequest &r) {
            return StandinResponse::json("{}", r.header("Authorization").value_or(QByteArray()) == "Bearer fresh" ? 200 : 401);
        });
        int refreshes = 0;
        int expired = 0;
        // The refresh below does not change current, so when the replay carries fresh, the client
        // must have taken it from what the refresh returned and not asked for the current token
        // again.
        std::optional<QString> current = QStringLiteral("");
        std::optional<QString> next = QStringLiteral("fresh");
        AuthClient client(
            std::make_shared<PlatformHttpClient>(), api.baseUrl(), [&] { return current; },
            [&]() -> QCoro::Task<std::optional<QString>> {
                // Returns a copy, so next stays in place for further refreshes until the test
                // resets it.
                ++refreshes;
                co_return std::optional<QString>(next);
            },
            [&] { ++expired; });
        HttpRequest request;
        request.url = QUrl(api.baseUrl() + QStringLiteral("/api/auth-probe"));
        request.method = "POST";
        request.body = QByteArrayLiteral("{\"a\":1}");

        // An empty token sends no header; the replay carries the new token and the same body.
        QCOMPARE(await(client.send(request)).status, 200);
        auto sent = api.requestsTo("/api/auth-probe");
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent[0].header("Authorization"));
        QCOMPARE(sent[1].body, QByteArray("{\"a\":1}"));
        QCOMPARE(refreshes, 1);

        // A body that cannot be sent twice: refreshed, not replayed, no session-expired signal.
        api.clearRequests();
        HttpRequest upload = request;
        upload.replayable = false;
        QCOMPARE(await(client.send(upload)).status, 401);
        QCOMPARE(api.requestsTo("/api/auth-probe").size(), 1);
        QCOMPARE(expired, 0);

        // No token to be had: the 401 goes back and the session is marked expired.
        next.reset();
        QCOMPARE(await(client.send(request)).status, 401);
        // Expired stood at 0 after the refused upload, so this one comes from the refresh that
        // yielded no token. The caller still receives the plain 401 and no exception.
        QCOMPARE(expired, 1);

        // Another origin never sees a token, and its 401 is none of ours.
        StandinServer other;
        QVERIFY(other.start());
        other.route("*", "/*", [](const RecordedRequest &) { return StandinResponse::json("{}", 401); });
        current = QStringLiteral("secret");
        HttpRequest foreign;
        foreign.url = QUrl(other.baseUrl() + QStringLiteral("/x"));
        // The caller itself put the header on, so the client has to strip it, not merely refrain
        // from adding one. Origins differ by port here, as both servers run on the same machine.
        foreign.headers = {{"Authorization", "Bearer secret"}};
        const int refreshesBefore = refreshes;
        QCOMPARE(await(client.send(foreign)).status, 401);
        QVERIFY(!other.requests().first().header("Authorization"));
        // A refresh for a foreign 401 would spend a refresh token on an answer that has nothing to
        // do with the session.
        QCOMPARE(refreshes, refreshesBefore);
    }

    // A request goes only as the account it was made for: a token a refresh replaced is still that
    // account's and is sent as its successor; a previous account's is refused unsent, signed in as
    // somebody else or signed out; and a 401 whose refresh brought another account is not sent again.
    void requestsGoOnlyAsTheirAccount()
    {
        api.clearRequests();
        // Only a1 is refused, so each other token that reaches the server is answered with 200 and
        // the recorded headers tell which one was used.
        api.route("*", "/api/account-probe", [](const RecordedRequest &r) {
            return StandinResponse::json("{}", r.header("Authorization").value_or(QByteArray()) == "Bearer a1" ? 401 : 200);
        });
        auto clock = std::make_shared<ManualClock>(kNow);
        auto storage = std::make_shared<StorageService>(std::make_shared<InMemorySecureStore>(),
                                                        std::make_shared<Preferences>(dir.filePath(u"probe.ini"_qs)),
                                                        u"http://api"_qs);
        QuillonNotifier n(storage, clock, u"http://api"_qs);
        int expired = 0;
        // Lets the test change the account while a request is waiting for its refresh. It is empty
        // at first, and calling an empty std::function throws, hence the check before the call.
        std::function<void()> duringRefresh;
        AuthClient client(
            std::make_shared<PlatformHttpClient>(), api.baseUrl(), [&] { return n.state().accessToken; },
            [&]() -> QCoro::Task<std::optional<QString>> {
                if (duringRefresh)
                    duringRefresh();
                co_return n.state().accessToken;
            },
            [&] { ++expired; }, [&](const QString &token) { return n.heldByAccount(token); });
        // The header records the token the caller held when it built the request, and with it the
        // account the request was meant for.
        const auto made = [&](const QString &token) {
            HttpRequest r;
            r.url = QUrl(api.baseUrl() + u"/api/account-probe"_qs);
            r.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
            return r;
        };
        // Clears the recorded requests after reading them, so each comparison covers what was sent
        // since the previous one. An empty list means that nothing left the client.
        const auto sentWith = [&] {
            QList<QByteArray> out;
            for (const RecordedRequest &r : api.requestsTo("/api/account-probe"))
                out.append(r.header("Authorization").value_or("none"));
            api.clearRequests();
            return out;
        };

        n.beginSession(u"t1"_qs, kNow.addSecs(3600), u"r1"_qs, u"sub-alice"_qs);
        n.setOidcTokens(u"t2"_qs, kNow.addSecs(3600), u"r2"_qs, u"sub-alice"_qs);
        // t1 was replaced by t2 but still counts as this account's, otherwise requests built just
        // before a refresh would be refused.
        QVERIFY(n.heldByAccount(u"t1"_qs) && n.heldByAccount(u"t2"_qs));
        QCOMPARE(await(client.send(made(u"t1"_qs))).status, 200);
        QCOMPARE(sentWith(), QList<QByteArray>{"Bearer t2"});

        n.beginSession(u"c1"_qs, kNow.addSecs(3600), u"rc"_qs, u"sub-carol"_qs);
        QVERIFY(!n.heldByAccount(u"t2"_qs));
        QVERIFY_THROWS_EXCEPTION(AccountChangedException, await(client.send(made(u"t2"_qs))));
        // open follows the same rule as send, and t1 is refused along with t2: a change of account
        // drops the replaced tokens too, not just the latest.
        QVERIFY_THROWS_EXCEPTION(AccountChangedException, await(client.open(made(u"t1"_qs))));
        QCOMPARE(sentWith(), QList<QByteArray>());
        n.clearOidcTokens();
        // Signed out, even the token that was valid a moment ago is refused, and the exception
        // comes without a request.
        QVERIFY_THROWS_EXCEPTION(AccountChangedException, await(client.send(made(u"c1"_qs))));
        QCOMPARE(sentWith(), QList<QByteArray>());

        // Alice's request is refused with a 401; the refresh it asks for ends in Carol's sign-in.
        n.beginSession(u"a1"_qs, kNow.addSecs(3600), u"ra"_qs, u"sub-alice"_qs);
        // The refresh callback then returns c2, a working token, but of another account. Sending
        // the request again with it would run alice's action as carol.
        duringRefresh = [&] { n.beginSession(u"c2"_qs, kNow.addSecs(3600), u"rc2"_qs, u"sub-carol"_qs); };
        QCOMPARE(await(client.send(made(u"a1"_qs))).status, 401);
        QCOMPARE(sentWith(), QList<QByteArray>{"Bearer a1"});
        // Carol's session is valid, so alice's 401 must not mark it as expired.
        QCOMPARE(expired, 0);
        // A request made without a token takes the one of the moment.
        HttpRequest bare = made(QString());
        // made has put in a Bearer header with nothing after it; clearing it gives a request that
        // names no account. It is sent as carol, whose session the refresh above left in place.
        bare.headers.clear();
        QCOMPARE(await(client.send(bare)).status, 200);
        QCOMPARE(sentWith(), QList<QByteArray>{"Bearer c2"});
    }

    // A provider that answers without "expires_in" or "refresh_token".
    void refreshAnswerWithoutExpiryOrNewRefreshToken()
    {
        api.script("POST", "/oauth/v2/token", StandinResponse::json(R"({"access_token":"a2"})"));
        auto clock = std::make_shared<ManualClock>(kNow);
        auto store = std::make_shared<InMemorySecureStore>();
        QuillonDependencies deps;
        deps.apiBaseUrl = api.baseUrl();
        deps.oidc.signInBaseUrl = api.baseUrl();
        deps.oidc.clientId = QStringLiteral("cid");
        deps.secureStore = store;
        deps.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("r.ini")));
        deps.plainClient = std::make_shared<PlatformHttpClient>();
        deps.clock = clock;
        Quillon quillon(deps);
        // Stored while the clock still reads kNow, so the later storedAt shows whether the entry
        // was written again.
        await(quillon.credentials().storeRefreshToken(QStringLiteral("r1")));
        quillon.store().setOidcTokens(QStringLiteral("a1"), kNow.addSecs(10), QStringLiteral("r1"));
        // 60 s on, past the 10 s that a1 was given, so the refresh starts from an expired session.
        clock->advance(60'000);
        QVERIFY(!quillon.store().isOidcAuthenticated());

        QCOMPARE(await(quillon.refreshAccessToken()), std::optional<QString>(QStringLiteral("a2")));
        // a2 came without an expiry. It must not take over the one of a1, which passed 50 s ago.
        QVERIFY(quillon.store().isOidcAuthenticated());
        const QJsonObject stored = json::parseObject(store->entries().value(u"quillon-refresh-token"_qs).toUtf8());
        // r1 stays in use when the answer brings no new refresh token, and it is stored again with
        // the time of this refresh, kNow + 60 s.
        QCOMPARE(stored.value(u"refreshToken"_qs).toString(), u"r1"_qs);
        QCOMPARE(json::ObjectReader(stored, u"s"_qs).integer(u"storedAt"_qs), clock->now().toMSecsSinceEpoch());
        const RecordedRequest sent = api.requestsTo("/oauth/v2/token").last();
        // Compared as exact bytes: a form body with the grant type, the client id and the stored
        // refresh token, in that order.
        QCOMPARE(sent.body, QByteArray("grant_type=refresh_token&client_id=cid&refresh_token=r1"));
        QCOMPARE(sent.header("Content-Type").value(), QByteArray("application/x-www-form-urlencoded"));
    }

    void providerErrorsAreScrubbed()
    {
        // The provider's error repeats the refresh token it was sent, and such a body would
        // otherwise go into the exception text and from there into logs.
        api.script("POST", "/oauth/v2/token",
                   StandinResponse::json(R"({"error":"invalid_grant","refresh_token":"rt-secret-value"})", 400));
        auto store = std::make_shared<InMemorySecureStore>();
        QuillonDependencies deps;
        deps.apiBaseUrl = api.baseUrl();
        deps.oidc.signInBaseUrl = api.baseUrl();
        deps.secureStore = store;
        deps.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("e.ini")));
        deps.plainClient = std::make_shared<PlatformHttpClient>();
        deps.clock = Clock::system();
        OidcService oidc(deps.oidc, deps.plainClient, nullptr, deps.clock);
        const QString error = failureOf(oidc.refresh(QStringLiteral("rt-secret-value")));
        QVERIFY2(error.startsWith(u"Exception: Token refresh failed: "_qs), qPrintable(error));
        QVERIFY2(!error.contains(u"rt-secret-value"_qs), qPrintable(error));
        // The error code has to survive the scrubbing, as it is what tells why the refresh failed.
        QVERIFY(error.contains(u"invalid_grant"_qs));
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::newRow("json access token") << u"{\"access_token\":\"abc123\"}"_qs << u"abc123"_qs;
        // The word code also ends the value of grant_type here; the part to hide is the value
        // after code= itself.
        QTest::newRow("form code") << u"grant_type=authorization_code&code=zz9&x=1"_qs << u"zz9"_qs;
        QTest::newRow("bearer header") << u"Authorization: Bearer t0k3n"_qs << u"t0k3n"_qs;
        QTest::newRow("session query") << u"GET /api/x?session=s3ss"_qs << u"s3ss"_qs;
        // Nothing names this value as a token, so it has to be recognised by its long unbroken run
        // of characters.
        QTest::newRow("opaque run") << u"failed for eyJhbGciOiJSUzI1NiIsImtpZCI6.eyJzdWIiOiJhbGljZSJ9.sig"_qs
                                    << u"eyJhbGciOiJSUzI1NiIsImtpZCI6"_qs;
    }
    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        const QString out = redactSecrets(text);
        QVERIFY2(!out.contains(secret), qPrintable(out));
        QVERIFY(out.contains(u"[redacted]"_qs));
        // Text without a secret comes back unchanged, so the scrubber does not make ordinary error
        // messages useless.
        QCOMPARE(redactSecrets(u"Token refresh failed: invalid_grant"_qs), u"Token refresh failed: invalid_grant"_qs);
    }

    void pkceValues()
    {
        // The values are random and a forbidden character would turn up only in some of them,
        // hence the repeats.
        for (int i = 0; i < 20; ++i) {
            const QString verifier = OidcService::generateCodeVerifier();
            // 32 bytes in base64 without padding: 256 bits at 6 per character, rounded up, give
            // 43, which is also the shortest verifier PKCE allows. By the same count, the 22
            // characters of the state hold 16 bytes.
            QCOMPARE(verifier.size(), 43);
            QCOMPARE(OidcService::generateState().size(), 22);
            QVERIFY(!verifier.contains(u'=') && !verifier.contains(u'+') && !verifier.contains(u'/'));
        }
        const QString challenge = OidcService::codeChallenge(OidcService::generateCodeVerifier());
        // A SHA-256 digest has 32 bytes as well, so the challenge is as long as the shortest
        // verifier and likewise carries no padding.
        QCOMPARE(challenge.size(), 43);
        QVERIFY(!challenge.contains(u'='));
    }
};

QTEST_GUILESS_MAIN(TestQuillon)
#include "tst_quillon.moc"
