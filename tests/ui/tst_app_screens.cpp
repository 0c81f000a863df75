// The update overlay, the about and feedback screens and the settings screen from the real QML,
// offscreen, over the app's own container against the stand-in: the overlay when the minimum version is
// above the app's, feedback delivered and refused, the theme switched from the settings screen, and the
// account deletion. Run under Xvfb with "screenshots", it saves pictures of settings, about and the
// overlay for people to look at.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/BuildStamp.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "quillon/services/SyncApi.h"
#include "platform/UrlOpener.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "theme/AppTheme.h"

#include "AppScene.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinFeedback.h"
#include "StandinInbox.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;

namespace {

class RecordingOpener : public UrlOpener
{
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

QByteArray configWith(const QByteArray &members) { return "{\"schemaVersion\":1,\"ttlSeconds\":900" + members + "}"; }

} // namespace

class TestAppScreens : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinFeedback> feedback;
    std::optional<StandinInbox> inbox;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<Preferences> prefs;
    std::shared_ptr<RecordingOpener> opener;
    std::unique_ptr<Container> container;
    std::unique_ptr<QmlScene> scene;
    QQuickItem *stack = nullptr;

    void serveConfig(const QByteArray &document)
    {
        server.clearScripts();
        server.script("GET", "/api/config", StandinResponse::json(document), -1);
    }
    void start(QSize size = {480, 800})
    {
        await(container->remoteConfig().refresh());
        scene = std::make_unique<QmlScene>(size);
        // The theme singleton is the container's window theme.
        scene->engine().rootContext()->setContextProperty(u"appContainer"_s, container.get());
        QVERIFY(scene->load(appSceneQml, {{u"container"_s, QVariant::fromValue<QObject *>(container.get())}}));
        scene->root()->setSize(size);
        stack = scene->item(u"stack"_s);
        QVERIFY(stack);
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
    }
    void signIn()
    {
        container->quillon().store().setOidcTokens(u"access-1"_s, std::nullopt, u"refresh-1"_s);
        container->quillon().syncApi().setBearerToken(u"access-1"_s);
    }
    // The consent that this device keeps for the account signed in.
    QString storedConsent() const
    {
        const QString account = container->quillon().store().account().value_or(QString());
        const QByteArray stored = prefs->text(u"remote_control_consent"_s).value_or(QString()).toUtf8();
        return QJsonDocument::fromJson(stored).object().value(account).toString();
    }
    QQuickItem *top() const { return stack->property("currentItem").value<QQuickItem *>(); }
    int depth() const { return stack->property("depth").toInt(); }
    void push(const QString &screen)
    {
        QVERIFY(QMetaObject::invokeMethod(stack, "push", Q_ARG(QString, screen), Q_ARG(QVariant, QVariant(QVariantMap()))));
        QVERIFY(top());
    }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : u"<missing %1>"_s.arg(name);
    }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    void click(const QString &name)
    {
        QQuickItem *found = item(name);
        QVERIFY2(found, qPrintable(name));
        QVERIFY2(found->isVisible(), qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(found, "clicked"));
    }
    // A real press in the middle of the item, as the user would.
    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, at);
    }
    void typeMessage(const QString &message, const QString &contact)
    {
        QQuickItem *field = item(u"feedbackMessage"_s);
        QVERIFY(field);
        field->setProperty("text", message);
        QQuickItem *email = item(u"feedbackContact"_s);
        QVERIFY(email);
        email->setProperty("text", contact);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installConfigRoutes(server);
        installAccountRoutes(server);
        feedback = installFeedbackRoutes(server);
        InboxOptions holds;
        holds.maxHold = std::chrono::milliseconds(300);
        inbox = installInboxRoutes(server, holds);
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        serveConfig(configWith({}));
        dir = std::make_unique<QTemporaryDir>();
        prefs = std::make_shared<Preferences>(dir->filePath(u"prefs.ini"_s));
        opener = std::make_shared<RecordingOpener>();
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = prefs;
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.clock = std::make_shared<ManualClock>();
        o.urlOpener = opener;
        o.signInBaseUrl = u"https://auth.example.test"_s;
        o.appVersionLoader = []() -> QCoro::Task<QString> { co_return u"1.4.0"_s; };
        container = std::make_unique<Container>(std::move(o));
        container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
    }
    void cleanup()
    {
        scene.reset();
        stack = nullptr;
        container.reset();
        QTest::qWait(20);
    }

    // The minimum above the app's version covers everything; "Check again" after the server lowered it
    // lets the window through again.
    void updateOverlayWhenTheMinimumIsAboveTheApp()
    {
        serveConfig(configWith(R"(,"version":{"minimum":"2.0"})"));
        start();
        push(u"AboutScreen"_s);
        push(u"FeedbackScreen"_s);
        QTRY_VERIFY(shown(u"updateRequiredTitle"_s));
        QCOMPARE(text(u"updateRequiredTitle"_s), u"Update required"_s);
        QCOMPARE(text(u"updateRequiredMessage"_s),
                 u"This version of Wavorly is no longer supported. Please update to keep listening."_s);
        QVERIFY(text(u"updateRequiredHint"_s).startsWith(u"Download the latest Wavorly from "_s));
        QVERIFY(shown(u"getTheUpdate"_s));
        QVERIFY(shown(u"checkAgain"_s));

        // The screen below takes no press: its back button, far from the overlay's own, stays put.
        QQuickItem *back = findItem(top(), u"backButton"_s);
        QTRY_VERIFY(back && back->isVisible());
        tap(back);
        QCOMPARE(depth(), 2);

        tap(item(u"getTheUpdate"_s));
        QCOMPARE(opener->opened.size(), 1);

        // A failed check changes nothing.
        server.clearScripts();
        server.script("GET", "/api/config", StandinResponse::json("{}", 503), -1);
        tap(item(u"checkAgain"_s));
        // At least one more fetch (the client may resend on a stale keep-alive connection).
        QTRY_VERIFY(server.requestsTo("/api/config").size() >= 2);
        QTRY_VERIFY(!container->remoteConfig().isRefreshing());
        QVERIFY(shown(u"updateRequiredTitle"_s));

        serveConfig(configWith(R"(,"version":{"minimum":"1.0"})"));
        tap(item(u"checkAgain"_s));
        QTRY_VERIFY(!shown(u"updateRequiredTitle"_s));
        QVERIFY(!shown(u"updateRequiredOverlay"_s));
        tap(back);
        QTRY_COMPARE(top()->objectName(), u"aboutScreen"_s);
    }

    void overlayShowsTheConfiguredMessage()
    {
        serveConfig(configWith(R"(,"version":{"minimum":"1.5","message":"1.5 fixes playback"})"));
        start();
        QTRY_VERIFY(shown(u"updateRequiredTitle"_s));
        QCOMPARE(text(u"updateRequiredMessage"_s), u"1.5 fixes playback"_s);
        QVERIFY(text(u"updateRequiredHint"_s).startsWith(u"Download the latest Wavorly from "_s));
    }

    void aboutScreen()
    {
        serveConfig(configWith(R"(,"copy":{"about.notice":"  Servers move on Sunday. "},"links":{"support":"mailto:help@example.test"})"));
        start();
        push(u"AboutScreen"_s);
        QTRY_VERIFY(shown(u"aboutCard"_s));
        QCOMPARE(text(u"aboutName"_s), u"Wavorly"_s);
        QCOMPARE(text(u"aboutVersion"_s), u"Version 1.4.0"_s);
        // The commit this build was configured from, with its date.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(u"Build [0-9a-f]{7,} \u00B7 \\d{4}-\\d{2}-\\d{2}"_s))
                     .match(text(u"aboutBuild"_s))
                     .hasMatch(),
                 qPrintable(text(u"aboutBuild"_s)));
        QCOMPARE(text(u"aboutBuild"_s), u"Build "_s + QString::fromUtf8(build::buildCommit) + u" \u00B7 "_s +
                                            QString::fromUtf8(build::buildDate));
        QCOMPARE(text(u"aboutTagline"_s), u"An audio player with a focus on internet radio."_s);
        QVERIFY(shown(u"aboutNotice"_s));
        QCOMPARE(text(u"aboutNotice"_s), u"Servers move on Sunday."_s);
        QVERIFY(shown(u"aboutLink_privacy"_s));
        QVERIFY(shown(u"aboutLink_terms"_s));
        QVERIFY(shown(u"aboutLink_support"_s));
        QCOMPARE(text(u"aboutLink_support"_s), u"Support"_s);
        click(u"aboutLink_support"_s);
        QCOMPARE(opener->opened, QList<QUrl>{QUrl(u"mailto:help@example.test"_s)});
    }

    void feedbackIsDelivered()
    {
        start();
        push(u"AboutScreen"_s);
        QTRY_VERIFY(shown(u"sendFeedback"_s));
        click(u"sendFeedback"_s);
        QTRY_COMPARE(top()->objectName(), u"feedbackScreen"_s);
        QCOMPARE(text(u"feedbackSend"_s), u"Send feedback"_s);
        // The boxed message field keeps its placeholder and text clear of the outline.
        for (const char *side : {"leftPadding", "rightPadding", "topPadding"})
            QVERIFY2(item(u"feedbackMessage"_s)->property(side).toReal() >= 8, side);

        // White space only is refused and nothing is sent.
        typeMessage(u"   "_s, QString());
        click(u"feedbackSend"_s);
        QTRY_COMPARE(text(u"appSnackText"_s), u"Please enter a message."_s);
        QCOMPARE(server.requestsTo("/api/feedback").size(), 0);

        typeMessage(u"  The sleep timer is great.  "_s, u" me@example.test "_s);
        QCOMPARE(text(u"feedbackCounter"_s), u"29/5000"_s);
        click(u"feedbackSend"_s);
        QTRY_COMPARE(top()->objectName(), u"aboutScreen"_s);
        QTRY_COMPARE(text(u"appSnackText"_s), u"Thanks for your feedback!"_s);
        QVERIFY(shown(u"appSnackBar"_s));
        const QJsonObject body = feedback->received().last();
        QCOMPARE(body.value(u"message"_s).toString(), u"The sleep timer is great."_s);
        QCOMPARE(body.value(u"contact"_s).toString(), u"me@example.test"_s);
        QVERIFY(body.value(u"appVersion"_s).toString().startsWith(u"1.4.0+"_s));
    }

    // A refused message keeps the form for another try; a 200 counts as refused.
    void feedbackIsRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("200") << 200;
    }
    void feedbackIsRefused()
    {
        QFETCH(int, status);
        start();
        push(u"FeedbackScreen"_s);
        const qsizetype delivered = feedback->received().size();
        server.script("POST", "/api/feedback", StandinResponse::json("{}", status));
        typeMessage(u"It stops after an hour"_s, QString());
        click(u"feedbackSend"_s);
        QTRY_COMPARE(text(u"appSnackText"_s), u"Could not send feedback. Please try again."_s);
        QCOMPARE(top()->objectName(), u"feedbackScreen"_s);
        QCOMPARE(text(u"feedbackMessage"_s), u"It stops after an hour"_s);
        QVERIFY(item(u"feedbackSend"_s)->isEnabled());
        QCOMPARE(text(u"feedbackSend"_s), u"Send feedback"_s);
        QCOMPARE(server.requestsTo("/api/feedback").size(), 1);
        QCOMPARE(feedback->received().size(), delivered);
    }

    void themeFromTheSettingsScreen()
    {
        start();
        push(u"SettingsScreen"_s);
        AppTheme &theme = container->appTheme();
        QVERIFY(!theme.isDark());
        QVERIFY(!item(u"themeSegment_light"_s)->property("selected").toBool());
        tap(item(u"themeSegment_dark"_s));
        QCOMPARE(theme.themeMode(), AppTheme::ThemeMode::Dark);
        QVERIFY(theme.isDark());
        QVERIFY(item(u"themeSegment_dark"_s)->property("selected").toBool());
        QVERIFY(!item(u"themeSegment_system"_s)->property("selected").toBool());
        QTRY_VERIFY(!theme.isAnimating());
        QCOMPARE(scene->root()->property("color").value<QColor>(), theme.darkTheme().scaffoldBackground);
        QTRY_COMPARE(prefs->text(u"themeMode"_s), u"dark"_s);

        tap(item(u"themeSegment_light"_s));
        QVERIFY(!theme.isDark());
        QTRY_VERIFY(!theme.isAnimating());
        QCOMPARE(scene->root()->property("color").value<QColor>(), theme.lightTheme().scaffoldBackground);
        tap(item(u"themeSegment_system"_s));
        QCOMPARE(theme.themeMode(), AppTheme::ThemeMode::System);
        QTRY_COMPARE(prefs->text(u"themeMode"_s), u"system"_s);
    }

    // This device's name is a stop of the Tab order, with its mark, and Enter opens the rename.
    void theDeviceNameIsRenamedByKeys()
    {
        start();
        push(u"SettingsScreen"_s);
        signIn();
        QTRY_VERIFY(item(u"deviceNameRow"_s)->isEnabled());
        scene->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene->window()));
        QQuickItem *row = item(u"deviceNameRow"_s);
        for (int i = 0; i < 40 && !row->hasActiveFocus(); ++i)
            QTest::keyClick(&scene->window(), Qt::Key_Tab);
        QVERIFY2(row->hasActiveFocus(), "Tab never reaches this device's name");
        QVERIFY(row->property("visualFocus").toBool());
        QTest::keyClick(&scene->window(), Qt::Key_Return);
        QTRY_VERIFY(shown(u"deviceNameField"_s));
    }

    void settingsSignedOutAndIn()
    {
        start();
        push(u"SettingsScreen"_s);
        // Signed out: the theme choice and the note only, even with "remoteControl" on.
        QVERIFY(shown(u"themeChoice"_s));
        QVERIFY(shown(u"signedOutNote"_s));
        QCOMPARE(text(u"signedOutNote"_s), u"Log in to manage your account."_s);
        QVERIFY(!shown(u"accountSections"_s));
        QVERIFY(!shown(u"remoteControlSection"_s));

        signIn();
        QTRY_VERIFY(shown(u"accountSections"_s));
        QVERIFY(!shown(u"signedOutNote"_s));
        QVERIFY(shown(u"remoteControlSection"_s));
        QCOMPARE(text(u"remoteControlSubtitle"_s), u"You'll be asked the first time an assistant tries."_s);
        QVERIFY(!item(u"remoteControlSwitch"_s)->property("checked").toBool());

        // Signed in with the flag on, the command inbox polls: the note goes and the server's name comes.
        QTRY_VERIFY(!shown(u"pollingNote"_s));
        QTRY_VERIFY(item(u"deviceNameRow"_s)->isEnabled());
        const QString deviceId = container->deviceIdentity().current()->deviceId;
        const QString name = text(u"deviceNameSubtitle"_s);
        QCOMPARE(name, inbox->device(deviceId)->value(u"name"_s).toString());

        tap(item(u"remoteControlSwitch"_s));
        QTRY_COMPARE(text(u"remoteControlSubtitle"_s), u"Your assistant can play, stop and set the volume here."_s);
        QVERIFY(item(u"remoteControlSwitch"_s)->property("checked").toBool());
        QCOMPARE(storedConsent(), u"allowed"_s);
        QTRY_COMPARE(inbox->device(deviceId)->value(u"remoteControl"_s).toString(), u"allowed"_s);
        tap(item(u"remoteControlSwitch"_s));
        QTRY_COMPARE(text(u"remoteControlSubtitle"_s), u"Requests to control this device are refused."_s);
        QCOMPARE(storedConsent(), u"denied"_s);

        // Rename: the dialog starts from the current name; an unchanged answer sends nothing.
        const auto patches = [this] {
            qsizetype n = 0;
            for (const RecordedRequest &r : server.requests())
                n += r.method == "PATCH" && r.path.startsWith("/api/devices/") && r.body.contains("\"name\"");
            return n;
        };
        click(u"deviceNameRow"_s);
        QTRY_VERIFY(shown(u"deviceNameField"_s));
        QCOMPARE(text(u"deviceNameField"_s), name);
        QCOMPARE(item(u"deviceNameField"_s)->property("maximumLength").toInt(), 60);
        click(u"saveRename"_s);
        QTRY_VERIFY(!shown(u"deviceNameField"_s));
        QTest::qWait(50);
        QCOMPARE(patches(), 0);

        click(u"deviceNameRow"_s);
        QTRY_VERIFY(shown(u"deviceNameField"_s));
        item(u"deviceNameField"_s)->setProperty("text", u"  Kitchen radio "_s);
        QCOMPARE(text(u"deviceNameCounter"_s), u"16/60"_s);
        click(u"saveRename"_s);
        QTRY_COMPARE(text(u"deviceNameSubtitle"_s), u"Kitchen radio"_s);
        QCOMPARE(patches(), 1);
        QCOMPARE(inbox->device(deviceId)->value(u"name"_s).toString(), u"Kitchen radio"_s);

        click(u"changePassword"_s);
        click(u"securitySettings"_s);
        QCOMPARE(opener->opened, (QList<QUrl>{QUrl(u"https://auth.example.test/ui/console/users/me/password"_s),
                                             QUrl(u"https://auth.example.test/ui/console/users/me?id=security"_s)}));
    }

    void remoteControlOffByFlag()
    {
        serveConfig(configWith(R"(,"flags":{"remoteControl":false})"));
        start();
        signIn();
        push(u"SettingsScreen"_s);
        QTRY_VERIFY(shown(u"accountSections"_s));
        QVERIFY(!shown(u"remoteControlSection"_s));
    }

    void deleteAccountGoesHome()
    {
        start();
        signIn();
        push(u"AboutScreen"_s);
        push(u"SettingsScreen"_s);
        QCOMPARE(depth(), 2);
        click(u"deleteAccount"_s);
        QTRY_VERIFY(shown(u"confirmDelete"_s));
        // "Cancel" does nothing.
        click(u"cancelDelete"_s);
        QTRY_VERIFY(!shown(u"confirmDelete"_s));
        QCOMPARE(server.requestsTo("/api/account").size(), 0);

        click(u"deleteAccount"_s);
        QTRY_VERIFY(shown(u"confirmDelete"_s));
        click(u"confirmDelete"_s);
        QTRY_COMPARE(depth(), 1);
        QCOMPARE(top()->objectName(), u"aboutScreen"_s);
        QTRY_COMPARE(text(u"appSnackText"_s), u"Your account has been deleted."_s);
        QVERIFY(!container->quillon().store().isOidcAuthenticated());
        QCOMPARE(server.requestsTo("/api/account").size(), 1);
    }

    void deletionFailureStays()
    {
        server.script("DELETE", "/api/account", StandinResponse::json(R"({"message":"account locked"})", 423));
        start();
        signIn();
        push(u"AboutScreen"_s);
        push(u"SettingsScreen"_s);
        click(u"deleteAccount"_s);
        QTRY_VERIFY(shown(u"confirmDelete"_s));
        click(u"confirmDelete"_s);
        QTRY_COMPARE(text(u"appSnackText"_s), u"Account deletion failed: Exception: account locked"_s);
        QCOMPARE(depth(), 2);
        QCOMPARE(top()->objectName(), u"settingsScreen"_s);
        QVERIFY(container->quillon().store().isOidcAuthenticated());
        QVERIFY(shown(u"accountSections"_s));
    }

    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        const auto save = [&](const QString &name) {
            QTRY_VERIFY(!container->appTheme().isAnimating());
            QVERIFY(saveScreenshot(&scene->window(), dir, name));
        };
        serveConfig(configWith(",\"copy\":{\"about.notice\":\"Scheduled maintenance on Sunday, 02:00 to 03:00.\"},"
                               "\"links\":{\"support\":\"https://wavorly.app/support\"}"));
        start({560, 760});
        signIn();
        push(u"SettingsScreen"_s);
        QTRY_VERIFY(shown(u"remoteControlSection"_s));
        QTRY_VERIFY(item(u"deviceNameRow"_s)->isEnabled());
        save(u"settings-light.png"_s);
        tap(item(u"themeSegment_dark"_s));
        save(u"settings-dark.png"_s);
        tap(item(u"themeSegment_light"_s));
        push(u"AboutScreen"_s);
        QTRY_VERIFY(shown(u"aboutCard"_s));
        save(u"about.png"_s);

        serveConfig(configWith(R"(,"version":{"minimum":"9.0"})"));
        await(container->remoteConfig().refresh());
        QTRY_VERIFY(shown(u"updateRequiredTitle"_s));
        save(u"update-required.png"_s);
    }
};

QTEST_MAIN(TestAppScreens)
#include "tst_app_screens.moc"
