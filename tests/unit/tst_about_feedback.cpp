// The feedback client and form against the stand-in's feedback route (only 201 is delivered), and the
// about screen's values: the version line, the notice and the links that show.
#include "app/Container.h"
#include "core/BuildConfig.h"
#include "core/BuildStamp.h"
#include "core/Clock.h"
#include "core/DeviceIdentity.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "platform/UrlOpener.h"
#include "providers/shell/AboutInfo.h"
#include "providers/shell/AppMessenger.h"
#include "providers/shell/FeedbackForm.h"
#include "services/FeedbackApi.h"

#include "StandinFeedback.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray feedbackPath = "/api/feedback";

FeedbackSubmission submission(const QString &message, const QString &contact = {})
{
    FeedbackSubmission s;
    s.appVersion = u"1.4.2+37"_s;
    s.contact = contact;
    s.deviceInfo = u"TargetPlatform.windows"_s;
    s.message = message;
    s.platform = u"windows"_s;
    return s;
}

// A derived text that a test sets by hand.
struct Settable
{
    explicit Settable(QString initial) : text(std::move(initial)) {}
    void set(QString next)
    {
        text = std::move(next);
        value.recompute();
    }
    QString text;
    DerivedValue<QString> value{[this] { return text; }};
};

} // namespace

class TestAboutFeedback : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinFeedback> inbox;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Container> container;

    Container &make()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir->filePath(u"prefs.ini"_s));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.clock = std::make_shared<ManualClock>();
        o.appVersionLoader = []() -> QCoro::Task<QString> { co_return u"1.4.2"_s; };
        container = std::make_unique<Container>(std::move(o));
        return *container;
    }
    FeedbackForm *form(QObject *owner) { return make().about().beginFeedback(owner); }
    QJsonObject lastBody() const
    {
        const QList<RecordedRequest> sent = server.requestsTo(feedbackPath);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installConfigRoutes(server);
        inbox = installFeedbackRoutes(server);
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        container.reset();
        // Late continuations of dropped forms get their turn before the next case.
        QTest::qWait(20);
    }

    void bodyKeysAndTrimming_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no contact") << u"  Great app \n"_s << QString()
                                    << QByteArray(R"({"message":"Great app","appVersion":"1.4.2+37","platform":"windows","deviceInfo":"TargetPlatform.windows"})");
        QTest::newRow("blank contact") << u"Hi"_s << u"   "_s
                                       << QByteArray(R"({"message":"Hi","appVersion":"1.4.2+37","platform":"windows","deviceInfo":"TargetPlatform.windows"})");
        QTest::newRow("contact trimmed")
            << u"Hi"_s << u" me@example.test "_s
            << QByteArray(R"({"message":"Hi","contact":"me@example.test","appVersion":"1.4.2+37","platform":"windows","deviceInfo":"TargetPlatform.windows"})");
    }
    void bodyKeysAndTrimming()
    {
        QFETCH(QString, message);
        QFETCH(QString, contact);
        QFETCH(QByteArray, json);
        QCOMPARE(FeedbackApi::body(submission(message, contact)).toJson(), json);
    }

    // Only 201 is delivered: a 200, a 500 and a refused connection are failures with the status in the text.
    void onlyCreatedIsSuccess_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("201") << 201 << QString();
        QTest::newRow("200") << 200 << u"Exception: Feedback submission failed (HTTP 200)"_s;
        QTest::newRow("204") << 204 << u"Exception: Feedback submission failed (HTTP 204)"_s;
        QTest::newRow("400") << 400 << u"Exception: Feedback submission failed (HTTP 400)"_s;
        QTest::newRow("500") << 500 << u"Exception: Feedback submission failed (HTTP 500)"_s;
    }
    void onlyCreatedIsSuccess()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        if (status != 201)
            server.script("POST", feedbackPath, StandinResponse::json("{}", status));
        FeedbackApi api(server.baseUrl(), std::make_shared<PlatformHttpClient>());
        QCOMPARE(failureOf(api.submit(submission(u"hello"_s))), error);
        QCOMPARE(server.requestsTo(feedbackPath).size(), 1);
    }

    void connectionFailureFails()
    {
        // Nothing listens on the discard port of loopback.
        FeedbackApi api(u"http://127.0.0.1:9"_s, std::make_shared<PlatformHttpClient>());
        QVERIFY(!failureOf(api.submit(submission(u"hello"_s))).isEmpty());
    }

    // The provider's client carries the account's token, and none while nobody is signed in.
    void tokenOnlyWhenSignedIn()
    {
        Container &c = make();
        await(c.feedbackApi()->submit(submission(u"anonymous"_s)));
        QVERIFY(!server.requestsTo(feedbackPath).last().header("Authorization"));
        c.quillon().store().setOidcTokens(u"token-1"_s, std::nullopt, std::nullopt);
        await(c.feedbackApi()->submit(submission(u"signed in"_s)));
        QCOMPARE(server.requestsTo(feedbackPath).last().header("Authorization"), QByteArray("Bearer token-1"));
    }

    void blankMessageIsRefused_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString();
        QTest::newRow("white space") << u" \n\t  "_s;
    }
    void blankMessageIsRefused()
    {
        QFETCH(QString, message);
        QObject screen;
        FeedbackForm *f = form(&screen);
        QSignalSpy notices(f, &FeedbackForm::notice);
        f->setMessage(message);
        f->submit();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Please enter a message."_s);
        QCOMPARE(notices[0][1].toInt(), 4000);
        QVERIFY(!f->sending());
        QTest::qWait(50);
        QCOMPARE(server.requestsTo(feedbackPath).size(), 0);
    }

    void deliveredThanksThroughTheMessenger()
    {
        QObject screen;
        FeedbackForm *f = form(&screen);
        container->messenger().attachView();
        QSignalSpy shown(&container->messenger(), &AppMessenger::snackBarShown);
        QSignalSpy sent(f, &FeedbackForm::sent);
        QSignalSpy notices(f, &FeedbackForm::notice);
        f->setMessage(u"  Works well  "_s);
        f->setProperty("contact", u" a@b.test "_s);
        f->submit();
        QVERIFY(f->sending());
        QCOMPARE(f->buttonLabel(), u"Sending\u2026"_s);
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][1].toString(), u"Thanks for your feedback!"_s);
        QCOMPARE(shown[0][2].toInt(), 4000);
        QCOMPARE(notices.size(), 0);
        const QJsonObject body = lastBody();
        QCOMPARE(body.value(u"message"_s).toString(), u"Works well"_s);
        QCOMPARE(body.value(u"contact"_s).toString(), u"a@b.test"_s);
        QCOMPARE(body.value(u"appVersion"_s).toString(), u"1.4.2+"_s + QString::fromUtf8(build::buildNumber));
        QCOMPARE(body.value(u"platform"_s).toString(), DeviceIdentity::platformTag());
        QCOMPARE(body.value(u"deviceInfo"_s).toString(), u"TargetPlatform."_s + DeviceIdentity::platformTag());
        QCOMPARE(inbox->received().last().value(u"message"_s).toString(), u"Works well"_s);
    }

    // A failure keeps the texts for another try and enables the button again.
    void failureKeepsTheForm()
    {
        server.script("POST", feedbackPath, StandinResponse::json("{}", 200));
        QObject screen;
        FeedbackForm *f = form(&screen);
        QSignalSpy sent(f, &FeedbackForm::sent);
        QSignalSpy notices(f, &FeedbackForm::notice);
        f->setMessage(u"Crashes on start"_s);
        f->setProperty("contact", u"me@example.test"_s);
        f->submit();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Could not send feedback. Please try again."_s);
        QCOMPARE(sent.size(), 0);
        QVERIFY(!f->sending());
        QCOMPARE(f->message(), u"Crashes on start"_s);
        QCOMPARE(f->property("contact").toString(), u"me@example.test"_s);
        // And the next try goes through.
        f->submit();
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(server.requestsTo(feedbackPath).size(), 2);
    }

    void onePressWhileSending()
    {
        StandinResponse slow = StandinResponse::json("{}", 201);
        slow.delay = 300ms;
        server.script("POST", feedbackPath, slow);
        QObject screen;
        FeedbackForm *f = form(&screen);
        QSignalSpy sent(f, &FeedbackForm::sent);
        f->setMessage(u"once"_s);
        f->submit();
        f->submit();
        f->submit();
        QTRY_COMPARE(sent.size(), 1);
        QTest::qWait(100);
        QCOMPARE(server.requestsTo(feedbackPath).size(), 1);
    }

    // A screen closed while its request runs is not touched, and nothing is shown for it.
    void closedScreenIsLeftAlone()
    {
        StandinResponse slow = StandinResponse::json("{}", 500);
        slow.delay = 200ms;
        server.script("POST", feedbackPath, slow);
        auto screen = std::make_unique<QObject>();
        FeedbackForm *f = form(screen.get());
        container->messenger().attachView();
        QSignalSpy shown(&container->messenger(), &AppMessenger::snackBarShown);
        f->setMessage(u"bye"_s);
        f->submit();
        screen.reset();
        QTRY_COMPARE(server.requestsTo(feedbackPath).size(), 1);
        QTest::qWait(400);
        QCOMPARE(shown.size(), 0);
    }

    void messageIsCutAtTheLimit()
    {
        QObject screen;
        FeedbackForm *f = form(&screen);
        f->setMessage(QString(6000, u'x'));
        QCOMPARE(f->message().size(), FeedbackForm::kMessageLimit);
    }

    void aboutValues()
    {
        Settable tagline(u"Radio, and then some."_s);
        Settable notice(u"   "_s);
        Settable privacy(u"https://example.test/privacy"_s);
        Settable terms{QString()};
        Settable support(u"mailto:help@example.test"_s);
        AboutDependencies deps;
        deps.packageInfo = []() -> QCoro::Task<PackageInfo> { co_return PackageInfo{u"1.4.2"_s, u"37"_s}; };
        deps.tagline = &tagline.value;
        deps.notice = &notice.value;
        deps.privacy = &privacy.value;
        deps.terms = &terms.value;
        deps.support = &support.value;
        AboutInfo about(deps);
        QTRY_VERIFY(about.ready());
        // The version only; the build number goes with feedback.
        QCOMPARE(about.versionLine(), u"Version 1.4.2"_s);
        QCOMPARE(about.buildLine(), u"Build "_s + QString::fromUtf8(build::buildCommit) + u" \u00B7 "_s +
                                        QString::fromUtf8(build::buildDate));
        QCOMPARE(about.tagline(), u"Radio, and then some."_s);
        QCOMPARE(about.notice(), QString());

        auto labels = [&about] {
            QStringList out;
            for (const QVariant &row : about.links())
                out << row.toMap().value(u"label"_s).toString();
            return out;
        };
        QCOMPARE(labels(), (QStringList{u"Privacy Policy"_s, u"Support"_s}));
        QSignalSpy texts(&about, &AboutInfo::textsChanged);
        notice.set(u"  Maintenance on Sunday  "_s);
        terms.set(u"https://example.test/terms"_s);
        QVERIFY(texts.size() >= 2);
        QCOMPARE(about.notice(), u"Maintenance on Sunday"_s);
        QCOMPARE(labels(), (QStringList{u"Privacy Policy"_s, u"Terms of Service"_s, u"Support"_s}));
        privacy.set(QString());
        terms.set(QString());
        support.set(QString());
        QVERIFY(about.links().isEmpty());
    }

    void aboutOpensLinks()
    {
        struct Opener : UrlOpener
        {
            QList<QUrl> opened;
            bool open(const QUrl &url) override
            {
                opened << url;
                return false; // a failed open is ignored
            }
        };
        auto opener = std::make_shared<Opener>();
        AboutDependencies deps;
        deps.urlOpener = opener;
        AboutInfo about(deps);
        QVERIFY(!about.ready());
        about.openUrl(u"https://example.test/privacy"_s);
        about.openUrl(u"not a url"_s);
        about.openUrl(QString());
        QCOMPARE(opener->opened, QList<QUrl>{QUrl(u"https://example.test/privacy"_s)});
    }
};

QTEST_GUILESS_MAIN(TestAboutFeedback)
#include "tst_about_feedback.moc"
