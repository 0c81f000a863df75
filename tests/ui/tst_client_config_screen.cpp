// The client configuration editor in the real Main.qml over a container against the stand-in's admin
// routes: a flag switched off in the form and saved, typing into a field, the Raw JSON tab refusing a
// document that is not an object, Reload asking before it discards edits, and a failed load with Retry.
// Run again on a real X server (Xvfb), it saves screenshots of the screen in both themes.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Json.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/admin/ClientConfigModel.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"
#include "theme/items/TextFill.h"

#include "AppWindow.h"
#include "GoingBack.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinAdmin.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStyleHints>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {
const QByteArray kDocument =
    "{\"copy\":{\"about.notice\":\"Line one\\nLine two\",\"about.tagline\":\"Radio, mostly.\"},\"flags\":{\"alarms\":false},"
    "\"nav\":{\"homeTabs\":[\"browse\",\"recordings\"]},\"overrides\":[{\"lat\":40.0}],\"schemaVersion\":1,"
    "\"theme\":{\"tokens\":{\"accent\":\"#4FC3F7\",\"accent2\":\"#ABC\",\"radius\":8.0}},\"ttlSeconds\":900}";
const QString kAdmin = QStringLiteral("admin-token");
const QByteArray kAdminConfigPath = "/api/admin/config";
} // namespace

class TestClientConfigScreen : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinConfig> store;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    QuillonNotifier &account() { return container->quillon().store(); }
    void start()
    {
        container = appWindowContainer(server.baseUrl(), dir);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        signInAs(account(), kAdmin, u"admin"_qs);
        QTRY_VERIFY(container->adminAccess().isAdmin());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void openEditor()
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QString, u"/admin/config"_qs)));
        QTRY_COMPARE(top()->objectName(), u"clientConfigScreen"_qs);
        QTRY_VERIFY(model() && !model()->loading());
        QTRY_VERIFY(shown(u"configForm"_qs));
        QTRY_VERIFY(settled());
    }
    ClientConfigModel *model() const
    {
        QQuickItem *screen = item(u"clientConfigScreen"_qs);
        return screen ? screen->property("model").value<ClientConfigModel *>() : nullptr;
    }
    QQuickItem *row(const QString &key) const { return shown(u"configRow_"_qs + key); }
    QQuickItem *fieldOf(const QString &key) const
    {
        QQuickItem *r = row(key);
        return r ? findItem(r, u"configField"_qs) : nullptr;
    }
    // A user's click at the middle of an item.
    bool tap(QQuickItem *target) const
    {
        if (!target || !target->isVisible())
            return false;
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        return true;
    }
    // The tab bar lays its buttons out a frame after it shows; a tap before that lands beside them.
    bool tapTab(const QString &name) const
    {
        QQuickItem *form = shown(u"configTab_form"_qs);
        QQuickItem *raw = shown(u"configTab_raw"_qs);
        const bool laidOut = form && raw && QTest::qWaitFor([&] {
            return form->width() > 0 && raw->width() > 0 &&
                   raw->mapToScene(QPointF()).x() >= form->mapToScene(QPointF(form->width(), 0)).x() - 0.5;
        });
        return laidOut && tap(shown(name));
    }
    QObject *reloadDialog() const
    {
        QQuickItem *body = item(u"clientConfigBody"_qs);
        return body ? body->findChild<QObject *>(u"configReloadDialog"_qs) : nullptr;
    }
    // Opened: done with its enter transition; shown until its exit transition is over.
    bool reloadDialogOpen() const { return reloadDialog() && reloadDialog()->property("opened").toBool(); }
    bool reloadDialogShown() const { return reloadDialog() && reloadDialog()->property("visible").toBool(); }
    QList<RecordedRequest> puts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requestsTo(kAdminConfigPath))
            if (r.method == "PUT")
                out.append(r);
        return out;
    }
    void scrollFormTo(const QString &name)
    {
        QQuickItem *form = shown(u"configForm"_qs);
        QQuickItem *target = shown(name);
        QVERIFY(form && target);
        const qreal y = target->mapToItem(form->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
        form->setProperty("contentY", qMax<qreal>(0, y - 16));
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
        // A fresh store each time, shared by both routes as the demo's.
        store = installConfigRoutes(server, kDocument);
        AdminOptions options;
        options.config = store;
        installAdminRoutes(server, options);
    }
    void cleanup()
    {
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50);
        container.reset();
        QTest::qWait(20);
    }

    // The user switches "podcasts" off with a click and saves: the server gets the document with that
    // flag false, "Config saved" shows, and this app applies the change at once.
    void flagSwitchedOffAndSaved()
    {
        start();
        openEditor();
        QCOMPARE(text(u"configMetaLine"_qs), u"Never saved — clients run on compiled defaults."_qs);
        QCOMPARE(text(u"configSave"_qs), u"Saved"_qs); // refilling the text area is no edit
        QCOMPARE(shown(u"configSave"_qs)->property("iconName").toString(), u"save"_qs);
        QCOMPARE(findItem(row(u"copy.about.notice"_qs), u"configArea"_qs)->property("text").toString(), u"Line one\nLine two"_qs);
        QQuickItem *podcasts = shown(u"configFlag_podcasts"_qs);
        QVERIFY(podcasts);
        QVERIFY(podcasts->property("checked").toBool());
        QVERIFY(!shown(u"configFlag_alarms"_qs)->property("checked").toBool());
        QVERIFY(tap(podcasts));
        QTRY_VERIFY(!podcasts->property("checked").toBool());
        QTRY_COMPARE(text(u"configSave"_qs), u"Save"_qs);
        QVERIFY(tap(shown(u"configSave"_qs)));
        QTRY_COMPARE(puts().size(), 1);
        const QJsonObject sent = json::parseObject(puts().first().body);
        QCOMPARE(sent.value(u"flags"_qs).toObject(),
                 (QJsonObject{{u"alarms"_qs, false}, {u"podcasts"_qs, false}}));
        QVERIFY(puts().first().body.contains("\"lat\":40.0"));
        QTRY_COMPARE(text(u"snackText"_qs), u"Config saved"_qs);
        QTRY_COMPARE(text(u"configSave"_qs), u"Saved"_qs);
        QVERIFY(!container->remoteConfig().state().flag(u"podcasts"_qs));
        QVERIFY(text(u"configMetaLine"_qs).endsWith(u" by admin"_qs));
        QVERIFY(!shown(u"configFlag_podcasts"_qs)->property("checked").toBool());
    }

    // Reached from the dashboard through the section menu, the editor goes back to the dashboard, not
    // out of the console; a flag switched and not saved asks first on every way back.
    void backReturnsToTheDashboardAndAsksFirst_data() { addWaysBack(); }
    void backReturnsToTheDashboardAndAsksFirst()
    {
        QFETCH(QString, how);
        start();
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, u"/admin"_qs)));
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);
        const auto toConfig = [&] {
            // The section menu's choice, as its entry makes it.
            QVERIFY(QMetaObject::invokeMethod(top(), "switchTo", Q_ARG(QString, u"/admin/config"_qs)));
            QTRY_COMPARE(top()->objectName(), u"clientConfigScreen"_qs);
            QTRY_VERIFY(model() && !model()->loading());
            QTRY_VERIFY(shown(u"configForm"_qs));
            QTRY_VERIFY(settled());
            // The form's rows are laid out a frame or more after the form shows, later on a loaded machine.
            QTRY_VERIFY(shown(u"configFlag_podcasts"_qs) && shown(u"configFlag_podcasts"_qs)->width() > 0);
        };
        const auto back = [&] {
            // Two presses on the same spot at once would be a double click, which no button takes as two.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
            goBack(window, how, shown(u"backButton"_qs), QPoint(450, 400));
        };
        toConfig();
        back();
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);
        QCOMPARE(navigator()->property("depth").toInt(), 2);

        toConfig();
        QVERIFY(tap(shown(u"configFlag_podcasts"_qs)));
        QTRY_VERIFY(model()->dirty());
        back();
        QTRY_VERIFY(shown(u"choice_discard"_qs));
        QCOMPARE(top()->objectName(), u"clientConfigScreen"_qs);
        QVERIFY(click(u"choice_keep"_qs));
        QTRY_VERIFY(!shown(u"choice_discard"_qs));
        QCOMPARE(top()->objectName(), u"clientConfigScreen"_qs);
        QVERIFY(!shown(u"configFlag_podcasts"_qs)->property("checked").toBool()); // the edit is still there
        back();
        QTRY_VERIFY(shown(u"choice_discard"_qs));
        QVERIFY(click(u"choice_discard"_qs));
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);
        QCOMPARE(puts().size(), 0);
        QTRY_VERIFY(settled());
        back();
        QTRY_COMPARE(navigator()->property("depth").toInt(), 1);
    }

    // Typed text changes its path at once; a reload with unsaved edits asks, and its answer decides.
    void typingAndReload()
    {
        start();
        openEditor();
        QQuickItem *ttl = fieldOf(u"ttlSeconds"_qs);
        QVERIFY(ttl);
        QCOMPARE(ttl->property("text").toString(), u"900"_qs);
        QCOMPARE(fieldOf(u"theme.tokens.radius"_qs)->property("text").toString(), u"8.0"_qs);
        QCOMPARE(fieldOf(u"nav.homeTabs"_qs)->property("text").toString(), u"browse, recordings"_qs);
        QVERIFY(tap(ttl));
        QTRY_VERIFY(ttl->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_End);
        QTest::keyClick(window, Qt::Key_0);
        QCOMPARE(ttl->property("text").toString(), u"9000"_qs);
        QCOMPARE(model()->document()->value(u"ttlSeconds"_qs).toInteger(), 9000);
        QCOMPARE(text(u"configSave"_qs), u"Save"_qs);

        const int loads = server.requestsTo(kAdminConfigPath).size();
        QVERIFY(tap(shown(u"configReload"_qs)));
        QTRY_VERIFY(reloadDialogOpen());
        QCOMPARE(reloadDialog()->property("title").toString(), u"Discard unsaved edits?"_qs);
        QCOMPARE(text(u"choiceDialogText"_qs), u"Reloading replaces your unsaved edits with the document on the server."_qs);
        QVERIFY(click(u"choice_cancel"_qs));
        QTRY_VERIFY(!reloadDialogShown());
        QTest::qWait(100);
        QCOMPARE(server.requestsTo(kAdminConfigPath).size(), loads);
        QCOMPARE(ttl->property("text").toString(), u"9000"_qs);

        QVERIFY(tap(shown(u"configReload"_qs)));
        QTRY_VERIFY(reloadDialogOpen());
        QVERIFY(click(u"choice_reload"_qs));
        QTRY_COMPARE(server.requestsTo(kAdminConfigPath).size(), loads + 1);
        QTRY_VERIFY(model() && !model()->loading());
        QTRY_VERIFY(fieldOf(u"ttlSeconds"_qs));
        QTRY_COMPARE(fieldOf(u"ttlSeconds"_qs)->property("text").toString(), u"900"_qs);
        QCOMPARE(text(u"configSave"_qs), u"Saved"_qs);

        // Without edits Reload does not ask.
        QTRY_VERIFY(!reloadDialogShown());
        QVERIFY(tap(shown(u"configReload"_qs)));
        QTRY_COMPARE(server.requestsTo(kAdminConfigPath).size(), loads + 2);
        QVERIFY(!reloadDialogShown());
    }

    // The Raw JSON tab shows the document indented, refuses a top level that is not an object with the
    // text kept as typed, and applies a good one to the form.
    void rawJsonTab()
    {
        start();
        openEditor();
        QVERIFY(tapTab(u"configTab_raw"_qs));
        QTRY_VERIFY(shown(u"configRaw"_qs));
        QQuickItem *raw = shown(u"configRaw"_qs);
        QVERIFY(raw->property("text").toString().startsWith(
            u"{\n  \"copy\": {\n    \"about.notice\": \"Line one\\nLine two\",\n    \"about.tagline\": \"Radio, mostly.\"\n  },"_qs));
        QVERIFY(raw->property("text").toString().contains(u"\"lat\": 40.0"_qs));

        raw->setProperty("text", u"[1, 2]"_qs);
        QVERIFY(tapTab(u"configTab_form"_qs));
        QTRY_COMPARE(text(u"snackText"_qs), u"Raw JSON: top level must be an object"_qs);
        QTRY_COMPARE(shown(u"configTabs"_qs)->property("currentIndex").toInt(), 1);
        QVERIFY(shown(u"configRaw"_qs));
        QCOMPARE(shown(u"configRaw"_qs)->property("text").toString(), u"[1, 2]"_qs);

        shown(u"configRaw"_qs)->setProperty("text", u"{\"schemaVersion\": 1, \"ttlSeconds\": 120}"_qs);
        QVERIFY(tapTab(u"configTab_form"_qs));
        QTRY_VERIFY(shown(u"configForm"_qs));
        QCOMPARE(shown(u"configTabs"_qs)->property("currentIndex").toInt(), 0);
        QCOMPARE(fieldOf(u"ttlSeconds"_qs)->property("text").toString(), u"120"_qs);
        QCOMPARE(fieldOf(u"copy.about.tagline"_qs)->property("text").toString(), QString());
        QVERIFY(shown(u"configFlag_alarms"_qs)->property("checked").toBool());
        QCOMPARE(text(u"configSave"_qs), u"Save"_qs);
    }

    // A large document goes into the Raw JSON tab a slice per frame: the window's event loop turns while
    // the text grows, the tab takes no typing meanwhile, and it ends holding the whole text, with nothing
    // to undo and no edit recorded. Typed text afterwards is an edit, and a refill puts the document back.
    void aLargeDocumentFillsTheRawTabInSlices()
    {
        QJsonObject extra;
        for (int i = 0; i < 12000; ++i)
            extra.insert(u"key%1"_qs.arg(i), u"value %1"_qs.arg(i));
        const QJsonObject doc{{u"schemaVersion"_qs, 1}, {u"ttlSeconds"_qs, 900}, {u"extra"_qs, extra}};
        store = installConfigRoutes(server, QJsonDocument(doc).toJson(QJsonDocument::Compact));
        AdminOptions options;
        options.config = store;
        installAdminRoutes(server, options);
        start();
        openEditor();

        // Each turn of the loop while the tab shows part of the text.
        QQuickItem *raw = item(u"configRaw"_qs);
        QVERIFY(raw);
        int partial = 0;
        qsizetype whole = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const int length = raw->property("length").toInt();
            if (whole > 0 && length > 0 && length < whole)
                ++partial;
        });
        ticker.start();
        QVERIFY(tapTab(u"configTab_raw"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!model()->rawBuilding(), 30000);
        whole = model()->rawText().size();
        QVERIFY(whole > 4 * TextFill::kAtOnce);
        QTRY_VERIFY_WITH_TIMEOUT(raw->property("length").toInt() == whole && !raw->property("readOnly").toBool(), 60000);
        ticker.stop();
        QVERIFY2(partial >= 3, qPrintable(u"the loop turned %1 times while the text filled"_qs.arg(partial)));
        QCOMPARE(raw->property("text").toString(), model()->rawText());
        QVERIFY(!raw->property("canUndo").toBool());
        QVERIFY(!model()->dirty());

        raw->setProperty("text", u"{\"schemaVersion\": 1, \"ttlSeconds\": 120}"_qs);
        QVERIFY(model()->dirty());
        QVERIFY(tapTab(u"configTab_form"_qs));
        QTRY_VERIFY(shown(u"configForm"_qs));
        QCOMPARE(fieldOf(u"ttlSeconds"_qs)->property("text").toString(), u"120"_qs);
    }

    // A failed load shows the error with Retry in place of the tabs.
    void loadFailureAndRetry()
    {
        server.script("GET", kAdminConfigPath, StandinResponse::json("{\"error\":\"<b>maintenance</b>\"}", 503));
        start();
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QString, u"/admin/config"_qs)));
        QTRY_COMPARE(text(u"configLoadErrorText"_qs), u"Could not load config: <b>maintenance</b>"_qs);
        QCOMPARE(shown(u"configLoadErrorText"_qs)->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(!shown(u"configTabStrip"_qs));
        QVERIFY(!shown(u"configSave"_qs)->isEnabled());
        QVERIFY(tap(shown(u"configRetry"_qs)));
        QTRY_VERIFY(shown(u"configForm"_qs));
        QVERIFY(!shown(u"configLoadError"_qs));
        QVERIFY(shown(u"configSave"_qs)->isEnabled());
    }

    // The editor from the keyboard alone: one round of Tab reaches the bar's buttons, both tabs and every
    // field and flag of the long form, each scrolled into view and marked, and Shift+Tab goes the same
    // way back. Space switches a flag, Enter on Save saves, Enter on the Raw JSON tab shows the text,
    // which Tab leaves again without typing into it, and Escape returns to the dashboard.
    void theEditorByKeyboard()
    {
        start();
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, u"/admin"_qs)));
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);
        QVERIFY(QMetaObject::invokeMethod(top(), "switchTo", Q_ARG(QString, u"/admin/config"_qs)));
        QTRY_COMPARE(top()->objectName(), u"clientConfigScreen"_qs);
        QTRY_VERIFY(model() && !model()->loading());
        QTRY_VERIFY(shown(u"configForm"_qs));
        QTRY_VERIFY(settled());

        shown(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        const KeyWalk walk = walkRound(window, false, 200);
        QVERIFY2(walk.ok(), qPrintable(walk.text()));
        const QString missing = walk.missing({u"backButton"_qs, u"adminSectionMenu"_qs, u"configTab_form"_qs,
                                              u"configTab_raw"_qs, u"configField"_qs, u"configArea"_qs,
                                              u"configFlag_podcasts"_qs, u"configFlag_alarms"_qs});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        // Every field of the form, not only the first.
        qsizetype fields = 0;
        for (QQuickItem *field : findItems(window->contentItem(), u"configField"_qs))
            fields += field->isVisible() ? 1 : 0;
        QCOMPARE(walk.names.count(u"configField"_qs), fields);
        const KeyWalk back = walkRound(window, true, 200);
        QVERIFY2(back.ok(), qPrintable(back.text()));
        QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));

        QVERIFY(tabUntil(window, u"configFlag_podcasts"_qs, false, 200));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(model()->dirty());
        QVERIFY(tabUntil(window, u"configSave"_qs, true, 200));
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(puts().size(), 1);
        QTRY_VERIFY(!model()->dirty());

        QVERIFY(tabUntil(window, u"configTab_raw"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"configRaw"_qs));
        QVERIFY(tabUntil(window, u"configRaw"_qs));
        const QString raw = shown(u"configRaw"_qs)->property("text").toString();
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY(focusedName(window) != u"configRaw"_qs);
        QCOMPARE(shown(u"configRaw"_qs)->property("text").toString(), raw);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_COMPARE(focusedName(window), u"configRaw"_qs);

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);
    }

    // The screen as a user sees it: the top of the form, a lower part, and the Raw JSON tab.
    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start();
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            account().setThemeMode(mode);
            const QString suffix = mode == ThemeMode::Dark ? u"-dark.png"_qs : u"-light.png"_qs;
            openEditor();
            QVERIFY(saveScreenshot(window, dir, u"admin-config-form"_qs + suffix, 600));
            scrollFormTo(u"configSection_Version gate"_qs);
            QVERIFY(saveScreenshot(window, dir, u"admin-config-version"_qs + suffix));
            scrollFormTo(u"configSection_Copy"_qs);
            QVERIFY(saveScreenshot(window, dir, u"admin-config-copy"_qs + suffix));
            scrollFormTo(u"configSection_Theme tokens"_qs);
            QVERIFY(saveScreenshot(window, dir, u"admin-config-theme"_qs + suffix));
            scrollFormTo(u"configSection_Navigation"_qs);
            QVERIFY(saveScreenshot(window, dir, u"admin-config-nav"_qs + suffix));
            QVERIFY(tapTab(u"configTab_raw"_qs));
            QTRY_VERIFY(shown(u"configRaw"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-config-raw"_qs + suffix));
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
        }
        // With the keyboard's focus on a flag, at the narrowest and the widest width.
        openEditor();
        QVERIFY(tabUntil(window, u"configFlag_podcasts"_qs, false, 200));
        const auto themed = [&](bool dark) {
            account().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-config-focus"_qs, themed));
    }
};

QTEST_MAIN(TestClientConfigScreen)
#include "tst_client_config_screen.moc"
