// The real QML in both themes with a theme override from the configuration: the window follows the
// tokens and the mode, and a screenshot of each theme is saved for people to look at.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "theme/AppTheme.h"

#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QDir>
#include <QFontInfo>
#include <QRawFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;

namespace {

// A theme override as the server may send it: another accent, thicker borders, rounder corners and
// other papers for both palettes.
const QByteArray overrideDocument =
    "{\"schemaVersion\":1,\"ttlSeconds\":900,\"theme\":{"
    "\"tokens\":{\"accent\":\"#4FC3F7\",\"accent3\":\"#FFAB91\",\"borderWidth\":3,\"radius\":10,\"radiusLarge\":16,"
    "\"shadowOffset\":4},"
    "\"light\":{\"paper\":\"#FFF8E7\"},\"dark\":{\"paper\":\"#14161C\",\"ink\":\"#F2EEE4\"}}}";

const char *showcaseQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

ApplicationWindow {
    id: window
    title: "Wavorly"
    width: 900
    height: 620
    visible: true
    color: Neu.theme.scaffoldBackground
    font: Neu.theme.text.bodyMedium.font
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.primary: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink

    header: NeuAppBar { objectName: "appBar"; title: "Wavorly" }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 0

        NeuTabBar {
            id: tabs
            Layout.preferredWidth: 420
            NeuTabButton { text: "Browse" }
            NeuTabButton { text: "My stations" }
            NeuTabButton { text: "Recordings" }
        }
        NeuCard {
            objectName: "card"
            Layout.fillWidth: true
            Layout.preferredHeight: 250
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 20
                spacing: 14
                Label { text: "Top Voted"; font: Neu.theme.text.headlineSmall.font }
                RowLayout {
                    spacing: 12
                    NeuButton { objectName: "filledButton"; text: "Play" }
                    NeuButton { text: "Add to my stations"; variant: "outlined" }
                    NeuButton { text: "Details"; variant: "text" }
                    NeuChip { text: "jazz" }
                    NeuChip { text: "news" }
                }
                RowLayout {
                    spacing: 16
                    NeuSlider { Layout.preferredWidth: 260; value: 0.6 }
                    NeuSwitch { text: "Remote control"; checked: true }
                    NeuSwitch { text: "Alarms" }
                }
                NeuTextField { Layout.preferredWidth: 320; placeholderText: "Search stations" }
            }
        }
        Item { Layout.preferredHeight: 24 }
        RowLayout {
            spacing: 24
            NeuBox {
                objectName: "box"
                Layout.preferredWidth: 300
                Layout.preferredHeight: 120
                Label { anchors.centerIn: parent; text: "A standard box" }
            }
            NeuBox {
                Layout.preferredWidth: 380
                Layout.preferredHeight: 120
                color: Neu.colors.tokens.accent
                OnAccentTheme {
                    anchors.fill: parent
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 16
                        Label { text: "On the accent"; font: Neu.theme.text.titleMedium.font }
                        NeuSlider { Layout.fillWidth: true; value: 0.3; inactiveTrack: Neu.colors.paper }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
)";

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
}

} // namespace

class TestThemeScreens : public QObject
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    QString screenshots = qEnvironmentVariable("WAVORLY_SCREENSHOT_DIR", QDir::currentPath() + u"/screenshots"_s);

    QQuickWindow *load(QQmlApplicationEngine &engine, const QByteArray &qml, const QUrl &url)
    {
        engine.addImportPath(u"qrc:/qt/qml"_s);
        engine.rootContext()->setContextProperty(u"appContainer"_s, container.get());
        if (qml.isEmpty())
            engine.load(url);
        else
            engine.loadData(qml, url);
        if (engine.rootObjects().isEmpty())
            return nullptr;
        return qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    }
    void settle(AppTheme &theme)
    {
        QTRY_VERIFY(!theme.isAnimating());
        QTest::qWait(50); // one more frame with the final colours
    }

private Q_SLOTS:
    // Each test's engine and window are its own, gone by now.
    void cleanup() { flushSceneGraph(); }

    void initTestCase()
    {
        QVERIFY(server.start());
        installConfigRoutes(server, overrideDocument);
        registerQmlTypes();
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_s));
        o.clock = std::make_shared<ManualClock>();
        container = std::make_unique<Container>(std::move(o));
        QVERIFY(QDir().mkpath(screenshots));
    }

    void mainWindowFollowsTheTheme()
    {
        AppTheme &theme = container->appTheme();
        theme.setThemeMode(AppTheme::ThemeMode::Light);
        QQmlApplicationEngine engine;
        QQuickWindow *window = load(engine, {}, QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_s));
        QVERIFY(window);
        QCOMPARE(window->objectName(), u"appWindow"_s);
        QCOMPARE(window->title(), u"Wavorly"_s);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle(theme);
        QCOMPARE(window->color(), theme.lightTheme().scaffoldBackground);
        QQuickItem *title = findItem(window->contentItem(), u"appBarTitle"_s);
        QVERIFY(title);
        // The bundled title font answers to "GoblinOne".
        QCOMPARE(QFontInfo(title->property("font").value<QFont>()).family(), u"League Spartan"_s);
    }

    // The veil behind a modal dialog or sheet darkens the screen in both themes: in the dark theme Qt's
    // own is a light grey wash that turns the dark screen pale.
    void theVeilBehindPopupsDarkensTheScreen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("popup");
        for (const bool dark : {false, true})
            for (const char *popup : {"dialog", "the app drawer"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", popup) << dark << QString::fromLatin1(popup);
    }
    void theVeilBehindPopupsDarkensTheScreen()
    {
        QFETCH(bool, dark);
        QFETCH(QString, popup);
        AppTheme &theme = container->appTheme();
        theme.setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        // A dialog of ours over the showcase, or the app's drawer over the real window.
        const bool dialog = popup == u"dialog";
        QByteArray qml;
        if (dialog) {
            qml = showcaseQml;
            qml.insert(qml.lastIndexOf('}'), QByteArrayLiteral(
                "    PlainDialog { objectName: \"aDialog\"; modal: true; anchors.centerIn: Overlay.overlay\n"
                "        width: 200; height: 120; title: \"A question\" }\n"));
        }
        QQmlApplicationEngine engine;
        QQuickWindow *window = load(engine, qml, dialog ? QUrl(u"qrc:/veil.qml"_s) : QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_s));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle(theme);
        // Away from the popup: the dialog is centred, the drawer opens from the left.
        const QPoint spot(window->width() - 40, window->height() / 2);
        const QColor before = window->grabWindow().pixelColor(spot);
        QObject *shown = window->findChild<QObject *>(dialog ? u"aDialog"_s : u"appDrawer"_s);
        QVERIFY(shown);
        QVERIFY(QMetaObject::invokeMethod(shown, "open"));
        QTRY_VERIFY(shown->property("opened").toBool());
        QTest::qWait(50);
        const QColor after = window->grabWindow().pixelColor(spot);
        QVERIFY2(after.lightnessF() < before.lightnessF() - 0.05,
                 qPrintable(u"%1 behind the veil, %2 without"_s.arg(after.name(), before.name())));
        theme.setThemeMode(AppTheme::ThemeMode::Light);
    }

    // Station, show and recording names drawn in one family each, whatever their script: the title face
    // (Latin only) gives way to the interface family for Cyrillic and Greek, and a name with CJK in it
    // is drawn whole in the CJK family, its Latin letters and digits too. Real station names.
    void namesInOneFamilyPerScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("titleFamily"); // the app bar's title
        QTest::addColumn<QString>("rowFamily");   // a list row's title
        QTest::newRow("Latin") << u"Radio Paradise"_s << u"League Spartan"_s << u"DejaVu Sans"_s;
        QTest::newRow("Cyrillic") << u"Радио Рекорд"_s << u"DejaVu Sans"_s << u"DejaVu Sans"_s;
        QTest::newRow("Greek") << u"ΕΡΤ Ράδιο Κρήτη"_s << u"DejaVu Sans"_s << u"DejaVu Sans"_s;
        QTest::newRow("Japanese") << u"NHKラジオ第1"_s << u"WenQuanYi Micro Hei"_s << u"WenQuanYi Micro Hei"_s;
        QTest::newRow("Japanese and Latin") << u"J-WAVE 81.3 東京"_s << u"WenQuanYi Micro Hei"_s
                                            << u"WenQuanYi Micro Hei"_s;
    }
    void namesInOneFamilyPerScript()
    {
        QFETCH(QString, name);
        QFETCH(QString, titleFamily);
        QFETCH(QString, rowFamily);
        QQmlApplicationEngine engine;
        engine.setInitialProperties({{u"name"_s, name}});
        QQuickWindow *window = load(engine, R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core
ApplicationWindow {
    property string name
    width: 600; height: 400; visible: true
    font: Neu.theme.text.bodyMedium.font
    header: NeuAppBar { title: name }
    ColumnLayout {
        anchors.fill: parent
        ScreenBar { Layout.fillWidth: true; title: name }
        RecordingRow { Layout.fillWidth: true; title: name }
        EpisodeRow { Layout.fillWidth: true; title: name }
        PodcastShowRow { Layout.fillWidth: true; show: ({ title: name, imageUrl: "" }) }
    }
}
)", QUrl(u"qrc:/fonts-test.qml"_s));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *root = window->contentItem();
        while (root->parentItem())
            root = root->parentItem(); // the header lies beside the content
        const auto check = [&](const QString &label, const QString &family) {
            QQuickItem *item = findItem(root, label);
            QVERIFY2(item, qPrintable(label));
            QCOMPARE(item->property("text").toString(), name);
            const QFont font = item->property("font").value<QFont>();
            QCOMPARE(QFontInfo(font).family(), family);
            // That family's own font has every character: nothing falls back mid-name.
            const QRawFont raw = QRawFont::fromFont(font);
            for (const uint c : name.toUcs4())
                QVERIFY2(c == u' ' || raw.supportsCharacter(c),
                         qPrintable(u"%1: U+%2 not in %3"_s.arg(label).arg(c, 4, 16, QLatin1Char('0')).arg(family)));
        };
        check(u"appBarTitle"_s, titleFamily);
        check(u"placeTitle"_s, titleFamily); // a pushed screen's bar
        check(u"recordingTitle"_s, rowFamily);
        check(u"episodeTitle"_s, rowFamily);
        check(u"podcastRowTitle"_s, rowFamily);
        if (QGuiApplication::platformName() != u"offscreen") {
            QTest::qWait(200);
            QVERIFY(window->grabWindow().save(screenshots + u"/names-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') + u".png"_s));
        }
    }

    // A button's or a chip's label is cut only when the control is too narrow for it: sized by its own
    // label, it shows the whole of it. Real labels, whose widths have fractions of a pixel.
    void labelsFitTheirButtonsAndChips_data()
    {
        QTest::addColumn<QString>("control");
        const QString controls[] = {u"NeuButton { variant: \"text\"; leftPadding: 10; rightPadding: 10"_s,
                                    u"NeuButton { variant: \"filled\""_s, u"NeuButton { iconName: \"mail\""_s,
                                    u"NeuChip { checked: false"_s, u"NeuChip { checked: true"_s};
        const QString names[] = {u"text button"_s, u"filled button"_s, u"button with icon"_s, u"chip"_s,
                                 u"chosen chip"_s};
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(names[i])) << controls[i];
    }
    void labelsFitTheirButtonsAndChips()
    {
        QFETCH(QString, control);
        const QStringList labels{u"All"_s, u"Arts"_s, u"Fiction"_s, u"Leisure"_s, u"Science"_s, u"Technology"_s,
                                 u"Health & Fitness"_s, u"Terms of Service"_s, u"Privacy Policy"_s, u"Comedy"_s};
        QQmlApplicationEngine engine;
        engine.setInitialProperties({{u"labels"_s, labels}});
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls\nimport Wavorly\nimport Wavorly.Core\n"
                               "ApplicationWindow {\n property var labels: []\n width: 600; height: 700; visible: true\n"
                               " font: Neu.theme.text.bodyMedium.font\n"
                               " Column { Repeater { model: labels\n " +
                               control.toUtf8() + "; required property string modelData; text: modelData } } }\n}\n";
        QQuickWindow *window = load(engine, qml, QUrl(u"qrc:/labels-test.qml"_s));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QList<QQuickItem *> texts;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->inherits("QQuickText") && labels.contains(item->property("text").toString()))
                texts << item;
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        QTRY_VERIFY((texts.clear(), collect(window->contentItem()), texts.size() == labels.size()));
        for (QQuickItem *text : std::as_const(texts))
            QVERIFY2(!text->property("truncated").toBool(), qPrintable(text->property("text").toString()));
    }

    void bothThemesWithAnOverride()
    {
        AppTheme &theme = container->appTheme();
        theme.setThemeMode(AppTheme::ThemeMode::Light);
        QQmlApplicationEngine engine;
        QQuickWindow *window = load(engine, showcaseQml, QUrl(u"qrc:/test/Showcase.qml"_s));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        await(container->remoteConfig().refresh());
        QCOMPARE(theme.tokens().accent, QColor::fromRgba(0xFF4FC3F7));
        settle(theme);

        for (const bool dark : {false, true}) {
            theme.setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            settle(theme);
            const NeuTheme &built = dark ? theme.darkTheme() : theme.lightTheme();
            QCOMPARE(window->color(), built.scaffoldBackground);
            const QImage shot = window->grabWindow();
            QVERIFY(!shot.isNull());
            const QString path = screenshots + (dark ? u"/theme-dark.png"_s : u"/theme-light.png"_s);
            QVERIFY(shot.save(path));
            qInfo().noquote() << "screenshot:" << path;
            const qreal dpr = shot.devicePixelRatio();
            // The app bar in the override's accent, the page in the palette's paper.
            QVERIFY(near(shot.pixelColor(int(450 * dpr), int(10 * dpr)), QColor::fromRgba(0xFF4FC3F7)));
            QVERIFY(near(shot.pixelColor(int(890 * dpr), int(610 * dpr)), built.scaffoldBackground));
        }
        theme.setThemeMode(AppTheme::ThemeMode::Light);
        settle(theme);
    }
};

QTEST_MAIN(TestThemeScreens)
#include "tst_theme_screens.moc"
