// The icon set: every icon a view names is shipped in the QML module's resources, every shipped one
// decodes, no view draws a symbol character as an icon, and an icon is drawn from its SVG in the colour
// of where it sits (the theme's ink, the on-accent ink on an accent bar) or the one it is given.
#include "app/QmlTypes.h"
#include "providers/shell/AppDrawerModel.h"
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

    static QStringList viewFiles()
    {
        QStringList out;
        QDirIterator files(u":/qt/qml/Wavorly"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            out << files.next();
        return out;
    }
    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static bool shipped(const QString &name) { return QFile::exists(u":/qt/qml/Wavorly/icons/"_s + name + u".svg"_s); }

    // The code points of a view's text, its \uXXXX and \u{XXXXX} escapes decoded, each with its line.
    static QList<std::pair<char32_t, int>> codePoints(const QString &text)
    {
        QList<std::pair<char32_t, int>> out;
        const QList<uint> ucs4 = text.toUcs4();
        int line = 1;
        for (qsizetype i = 0; i < ucs4.size(); ++i) {
            if (ucs4[i] == u'\n')
                ++line;
            if (ucs4[i] != u'\\' || i + 1 >= ucs4.size() || ucs4[i + 1] != u'u') {
                out.append({char32_t(ucs4[i]), line});
                continue;
            }
            const bool braced = i + 2 < ucs4.size() && ucs4[i + 2] == u'{';
            qsizetype end = i + 2 + (braced ? 1 : 0);
            QString hex;
            while (end < ucs4.size() && hex.size() < (braced ? 6 : 4) && QChar(ucs4[end]).isLetterOrNumber())
                hex += QChar(ucs4[end++]);
            char32_t cp = char32_t(hex.toUInt(nullptr, 16));
            // A surrogate pair written as two escapes.
            if (cp >= 0xD800 && cp < 0xDC00 && end + 5 < ucs4.size() && ucs4[end] == u'\\' && ucs4[end + 1] == u'u') {
                const QString low = QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs4.constData()) + end + 2, 4);
                cp = QChar::surrogateToUcs4(char16_t(cp), char16_t(low.toUInt(nullptr, 16)));
                end += 6;
            }
            out.append({cp, line});
            i = end - (braced ? 0 : 1);
        }
        return out;
    }
    // Angle quotes, arrows, operators, technical and geometric shapes, dingbats, the symbol blocks and
    // the emoji planes: what a glyph drawn as an icon is made of.
    static bool symbol(char32_t c)
    {
        return (c >= 0x2039 && c <= 0x203A) || (c >= 0x2190 && c <= 0x27BF) || (c >= 0x27F0 && c <= 0x2BFF)
            || (c >= 0x1F000 && c <= 0x1FAFF);
    }

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }

    // Names a view gives an icon (`iconName:`, either side of a "cond ? a : b", a control's own
    // `icon.source` of the set, an `icon:` in a list of entries) and the drawer's entries are all shipped.
    void everyNamedIconIsShipped()
    {
        const QRegularExpression named(uR"(\biconName\s*:\s*([^\n]*))"_s);
        const QRegularExpression entry(uR"x(\bicon\s*:\s*"([a-z0-9_]+)")x"_s);
        const QRegularExpression literal(uR"x((?<![=!]==\s)"([a-z0-9_]+)")x"_s);
        const QRegularExpression source(uR"(icons/([a-z0-9_]+)\.svg)"_s);
        QStringList missing;
        QSet<QString> names;
        for (const QString &path : viewFiles()) {
            const QString text = read(path);
            QVERIFY(!text.isEmpty());
            for (const auto &line : named.globalMatch(text))
                for (const auto &name : literal.globalMatch(line.captured(1)))
                    if (!shipped(name.captured(1)))
                        missing << path + u": "_s + name.captured(1);
            for (const auto &name : entry.globalMatch(text))
                if (!shipped(name.captured(1)))
                    missing << path + u": "_s + name.captured(1);
            for (const auto &name : source.globalMatch(text)) {
                names.insert(name.captured(1));
                if (!shipped(name.captured(1)))
                    missing << path + u": "_s + name.captured(1);
            }
        }
        const auto entries = AppDrawerModel::entriesFor({u"radio"_s, u"podcasts"_s, u"settings"_s, u"about"_s}, true,
                                                        true, true, u"radio"_s, true)
                             + AppDrawerModel::entriesFor({}, false, false, false, {}, false);
        QVERIFY(entries.size() >= 8);
        for (const auto &entry : entries)
            if (!shipped(entry.icon))
                missing << u"drawer: "_s + entry.icon;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
        // The pattern still finds the icons the views name through a control's own icon.
        QVERIFY(names.contains(u"speed"_s));
    }

    // No view draws a symbol character as an icon: the only ones left are in running text, listed here.
    void noGlyphDrawnAsAnIcon()
    {
        // File, character: each a piece of text, not an icon.
        const QList<std::pair<QString, char32_t>> allowed{
            {u"admin/CandidateStatesHelp.qml"_s, 0x2192}, // "Not yet tried → resolver → ..."
            {u"places/RegionBody.qml"_s, 0x203A},         // the names above, joined by " › "
            {u"widgets/RecordingsBody.qml"_s, 0x203A},    // the breadcrumb's folders, joined by " › "
        };
        QStringList found;
        for (const QString &path : viewFiles()) {
            for (const auto &[point, line] : codePoints(read(path))) {
                const char32_t c = point;
                if (!symbol(c))
                    continue;
                const bool ok = std::any_of(allowed.begin(), allowed.end(),
                                            [&](const auto &a) { return path.endsWith(a.first) && a.second == c; });
                if (!ok)
                    found << u"%1:%2 U+%3"_s.arg(path).arg(line).arg(uint(c), 4, 16, QChar(u'0')).toUpper();
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u", "_s)));
        // The scan sees escapes, both forms of them and plain characters alike.
        const auto decoded = codePoints(uR"(a "\u2715" "\u{1F5D1}" "\uD83D\uDCC5" ⋮)"_s);
        QList<char32_t> symbols;
        for (const auto &[c, line] : decoded)
            if (symbol(c))
                symbols << c;
        QCOMPARE(symbols, (QList<char32_t>{0x2715, 0x1F5D1, 0x1F4C5, 0x22EE}));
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

    // The SVG's black shape comes out in the colour of where it sits: the theme's ink as the window sets
    // it, the on-accent ink inside an accent area, the skip arrows too; or in the colour it is given.
    void drawnInItsColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void drawnInItsColour()
    {
        QFETCH(bool, dark);
        QmlScene scene(QSize(240, 60));
        QVERIFY(scene.load("import QtQuick\nimport QtQuick.Controls.Material\nimport Wavorly\nimport Wavorly.Core\n"
                           "Row { Material.foreground: Neu.colors.ink\n"
                           "      Icon { objectName: \"ink\"; iconName: \"folder\"; size: 48 }\n"
                           "      Icon { objectName: \"red\"; iconName: \"delete\"; size: 48; color: \"#ff0000\" }\n"
                           "      OnAccentTheme { width: 48; height: 48\n"
                           "          Icon { objectName: \"onAccent\"; iconName: \"mic\"; size: 48 } }\n"
                           "      SkipButton { seconds: 15 } }"));
        auto *theme = scene.engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme->isAnimating());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QTRY_COMPARE(scene.item(u"ink"_s)->property("status").toInt(), 1); // Image.Ready
        QTest::qWait(100);
        const QImage shot = scene.window().grabWindow();
        const auto part = [&](const QString &name) {
            QQuickItem *icon = scene.item(name);
            const QRectF at = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
            return shot.copy(at.toRect().adjusted(2, 2, -2, -2));
        };
        const auto colour = [&](const QString &name) { return scene.item(name)->property("color").value<QColor>(); };
        // The ink: dark on the light theme, light on the dark one; the skip arrow in it as well.
        const QColor ink = colour(u"ink"_s);
        QCOMPARE(ink.lightness() > 128, dark);
        QVERIFY(solidColours(part(u"ink"_s)).contains(ink.rgb() | 0xff000000));
        QCOMPARE(colour(u"skipArrow"_s), ink);
        QVERIFY(solidColours(part(u"skipArrow"_s)).contains(ink.rgb() | 0xff000000));
        // Inside an accent area the on-accent ink, which differs from the ink on the dark theme.
        const QColor onAccent = colour(u"onAccent"_s);
        QCOMPARE(onAccent, theme->onAccent().ink);
        if (dark)
            QVERIFY(onAccent != ink);
        QVERIFY(solidColours(part(u"onAccent"_s)).contains(onAccent.rgb() | 0xff000000));
        QVERIFY(solidColours(part(u"red"_s)).contains(0xffff0000));
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
