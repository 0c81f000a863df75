// The icon set: every icon a view names is shipped in the QML module's resources, every shipped one
// decodes, and an icon is drawn from its SVG in the colour it is given (the theme's ink by default).
#include "app/QmlTypes.h"
#include "theme/AppTheme.h"

#include "QmlScene.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQmlExtensionPlugin>
#include <QRegularExpression>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;

class TestIcons : public QObject
{
    Q_OBJECT

    // The colours of the drawn pixels, ignoring the transparent ones and the soft edges.
    static QSet<QRgb> solidColours(const QImage &image)
    {
        QSet<QRgb> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    out.insert(image.pixel(x, y) | 0xff000000);
        return out;
    }

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }

    // Names given as `iconName: "…"` (or either of a "cond ? a : b") in the views.
    void everyNamedIconIsShipped()
    {
        const QRegularExpression named(uR"(\biconName\s*:\s*([^\n]*))"_s);
        const QRegularExpression literal(uR"x("([a-z0-9_]+)")x"_s);
        QStringList missing;
        int found = 0;
        QDirIterator files(u":/qt/qml/Wavorly"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            if (!text.contains(u"Icon {"_s) && !text.contains(u"IconButton {"_s))
                continue;
            for (const auto &line : named.globalMatch(text)) {
                for (const auto &name : literal.globalMatch(line.captured(1))) {
                    ++found;
                    if (!QFile::exists(u":/qt/qml/Wavorly/icons/"_s + name.captured(1) + u".svg"_s))
                        missing << files.fileName() + u": "_s + name.captured(1);
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
        Q_UNUSED(found);
    }

    // Every shipped icon decodes (the SVG image format must be installed).
    void everyShippedIconLoads()
    {
        const QStringList names = QDir(u":/qt/qml/Wavorly/icons"_s).entryList({u"*.svg"_s}, QDir::Files);
        QVERIFY(names.size() >= 10);
        QmlScene scene(QSize(60, 60));
        QVERIFY(scene.load("import QtQuick\nimport Wavorly\nItem { Icon { objectName: \"one\" } }"));
        QQuickItem *icon = scene.item(u"one"_s);
        for (const QString &file : names) {
            icon->setProperty("iconName", QString(file).chopped(4));
            QTRY_VERIFY2(icon->property("status").toInt() == 1, qPrintable(file)); // Image.Ready
        }
    }

    // The SVG's black shape comes out in the given colour, and by default in the theme's ink.
    void drawnInItsColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void drawnInItsColour()
    {
        QFETCH(bool, dark);
        QmlScene scene(QSize(120, 60));
        QVERIFY(scene.load("import QtQuick\nimport Wavorly\nimport Wavorly.Core\n"
                           "Row { Icon { objectName: \"ink\"; iconName: \"folder\"; size: 48 }\n"
                           "      Icon { objectName: \"red\"; iconName: \"delete\"; size: 48; color: \"#ff0000\" } }"));
        auto *theme = scene.engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme->isAnimating());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QTRY_COMPARE(scene.item(u"ink"_s)->property("status").toInt(), 1); // Image.Ready
        QTest::qWait(100);
        const QImage shot = scene.window().grabWindow();
        const auto part = [&](const char *name) {
            QQuickItem *icon = scene.item(QLatin1String(name));
            const QRectF at = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
            return shot.copy(at.toRect().adjusted(2, 2, -2, -2));
        };
        // By default the theme's ink: dark on the light theme, light on the dark one.
        const QColor ink = scene.item(u"ink"_s)->property("color").value<QColor>();
        QCOMPARE(ink.lightness() > 128, dark);
        QVERIFY(solidColours(part("ink")).contains(ink.rgb() | 0xff000000));
        const QSet<QRgb> red = solidColours(part("red"));
        QVERIFY(red.contains(0xffff0000));
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
