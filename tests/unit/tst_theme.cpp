// The theme tokens, what the builder makes of them, the painted shapes and the 200 ms transition.
#include "core/Clock.h"
#include "core/Json.h"
#include "core/Preferences.h"
#include "providers/shell/NeuTokensValue.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "providers/shell/RuntimeFontNotifier.h"
#include "services/RuntimeFontLoader.h"
#include "theme/AppTheme.h"
#include "theme/NeuShapes.h"
#include "theme/NeuTheme.h"

#include "TestAwait.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

// fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor ignores, so expected
// colours are written as 0xAARRGGBB and a missing FF would make them transparent.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

// Goes through the JSON parser and fromJson, so each test states its override as a document would
// and covers the reading as well as applyTo.
ThemeOverride themeOverride(const QByteArray &json) { return ThemeOverride::fromJson(json::parseValue(json)); }

// True when the pixel is (close to) the colour: antialiasing softens edges only.
bool near(const QImage &image, int x, int y, const QColor &color)
{
    // Alpha is compared as well as the three colour channels: opaque black and Qt::transparent
    // share red, green and blue at 0 and differ in alpha alone.
    const QColor p = image.pixelColor(x, y);
    return std::abs(p.red() - color.red()) < 8 && std::abs(p.green() - color.green()) < 8 &&
           std::abs(p.blue() - color.blue()) < 8 && std::abs(p.alpha() - color.alpha()) < 8;
}

} // namespace

// The tests follow a theme from its source to the screen. JSON becomes an override, applyTo lays
// that over the default tokens, buildNeuTheme turns tokens and a brightness into a full theme, and
// lerpTheme blends two of them. After that come the shapes, sampled pixel by pixel from small
// images, and the two live objects, AppTheme and the derived tokens value, which need a running
// event loop. Each slot builds its own objects, so they can run alone or in another order.
class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The two families differ when nothing is set: the text family stays an empty optional, while
    // the title family already has a value.
    void emptyOverrideGivesTheDefaults()
    {
        const NeuTokens tokens = applyTo(ThemeOverride());
        QCOMPARE(tokens, NeuTokens());
        QVERIFY(!tokens.fontFamily);
        QCOMPARE(tokens.titleFamily, std::optional(u"GoblinOne"_s));
    }

    // Checks a neighbour at each level: other colours of the same dark group, the whole light
    // group and a token outside both. The six-digit #202024 comes out opaque, as 0xFF202024.
    void overrideReplacesOnlyWhatItNames()
    {
        const NeuTokens tokens = applyTo(themeOverride("{\"dark\":{\"paper\":\"#202024\"}}"));
        QCOMPARE(tokens.dark.paper, argb(0xFF202024));
        QCOMPARE(tokens.dark.ink, NeuTokens().dark.ink);
        QCOMPARE(tokens.dark.tabStrip, NeuTokens().dark.tabStrip);
        QCOMPARE(tokens.light, NeuTokens().light);
        QCOMPARE(tokens.accent, NeuTokens().accent);
    }

    void fontOverrideInTokens()
    {
        // The family reaches the tokens only through the runtime font; the title family and weights do.
        const NeuTokens tokens = applyTo(
            themeOverride(R"({"font":{"family":"Brand","titleFamily":"Display One","weights":{"title":900,"body":400}}})"));
        QVERIFY(!tokens.fontFamily);
        QCOMPARE(tokens.titleFamily, std::optional(u"Display One"_s));
        QCOMPARE(tokens.titleWeight, 900);
        QCOMPARE(tokens.bodyWeight, 400);
        // The label weight is not in the document, so it keeps its default of 700 although two
        // other weights of the same object are replaced.
        QCOMPARE(tokens.labelWeight, 700);
        // Carries the title settings on into the built theme: 900 is the numeric value of
        // QFont::Black, and the app bar takes the same title family as the tokens.
        const NeuTheme theme = buildNeuTheme(tokens, Brightness::Light);
        for (const NeuTextStyle &s : {theme.text.titleLarge, theme.text.titleMedium, theme.text.titleSmall})
            QCOMPARE(s.font().weight(), QFont::Black);
        QCOMPARE(theme.appBar.title.family, u"Display One"_s);
    }

    void colorsOfTheExtension()
    {
        const NeuTokens tokens;
        const NeuColors light = NeuColors::of(tokens, Brightness::Light);
        const NeuColors dark = NeuColors::of(tokens, Brightness::Dark);
        QCOMPARE(light.paper, argb(0xFFFFFDF5));
        QCOMPARE(dark.ink, argb(0xFFF4F0E6));
        QCOMPARE(NeuColors::fallback(), light);
        // on() gives the colours for content lying on a coloured surface. That surface becomes
        // both paper and tab strip, and the ink changes to the one meant for the accent.
        const NeuColors on = light.on(tokens.accent);
        QCOMPARE(on.ink, tokens.onAccent);
        QCOMPARE(on.paper, tokens.accent);
        QCOMPARE(on.tabStrip, tokens.accent);

        // Differs from the light side in brightness and in radius, so one lerp shows both
        // behaviours: colours blend gradually, while the tokens are taken whole from one side.
        NeuColors other = NeuColors::of(tokens.copyWith({.radius = 20.0}), Brightness::Dark);
        const NeuColors mid = light.lerp(&other, 0.5);
        QCOMPARE(mid.tokens.radius, 20.0); // from 0.5 on, the other side's tokens
        // Just under the midpoint the tokens are still this side's: radius 6, not a blend such as
        // 12.86.
        QCOMPARE(light.lerp(&other, 0.49).tokens.radius, 6.0);
        QCOMPARE(mid.paper, lerpColor(light.paper, other.paper, 0.5));
        // Without another side there is nothing to blend towards, so the result is the unchanged
        // original, even at 0.7.
        QCOMPARE(light.lerp(nullptr, 0.7), light);
    }

    void standardBoxAndBorder()
    {
        const NeuDecoration box = neuDecoration(NeuColors::fallback());
        QCOMPARE(box.color, argb(0xFFFFFDF5));
        QCOMPARE(box.border.color, argb(0xFF000000));
        QCOMPARE(box.border.width, 2.5);
        QCOMPARE(box.radius, 6.0);
        QCOMPARE(box.shadowColor, argb(0xFF000000));
        QCOMPARE(box.shadowOffset, QPointF(3, 3));
        // The zero radius is passed on purpose: it must count as a given value and not fall back
        // to the default of 6. The single shadow number is used for both axes, so 8 gives an
        // offset of (8, 8).
        const NeuDecoration custom = neuDecoration(NeuColors::fallback(), argb(0xFFFF0000), 0.0, 8.0);
        QCOMPARE(custom.color, argb(0xFFFF0000));
        QCOMPARE(custom.radius, 0.0);
        QCOMPARE(custom.shadowOffset, QPointF(8, 8));
        QCOMPARE(neuBorder(NeuColors::fallback(), 1.0), (NeuBorder{argb(0xFF000000), 1.0}));
    }

    // Both rows run through the same checks, which shows which parts depend on the brightness and
    // which, such as the accent, do not.
    void builderWithTheDefaultTokens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void builderWithTheDefaultTokens()
    {
        QFETCH(bool, dark);
        const NeuTheme t = buildNeuTheme(NeuTokens(), dark ? Brightness::Dark : Brightness::Light);
        // Ink and paper are the expected values that change with the brightness. They are written
        // out here and not read from the tokens, so a changed default makes the test fail.
        const QColor ink = dark ? argb(0xFFF4F0E6) : argb(0xFF000000);
        const QColor paper = dark ? argb(0xFF1B1B1F) : argb(0xFFFFFDF5);
        const QColor accent = argb(0xFFFFD54F);
        QCOMPARE(t.dark, dark);
        QCOMPARE(t.scaffoldBackground, paper);
        QCOMPARE(t.colorScheme.surface, paper);
        QCOMPARE(t.colorScheme.primary, accent);
        QCOMPARE(t.colorScheme.error, argb(0xFFEF5350));
        QCOMPARE(t.extension, NeuColors::of(NeuTokens(), dark ? Brightness::Dark : Brightness::Light));
        // Both app bars: accent with black title text in the bundled title family, 20 px, weight 400.
        QCOMPARE(t.appBar.background, accent);
        QCOMPARE(t.appBar.title.color, argb(0xFF000000));
        QCOMPARE(t.appBar.title.family, u"GoblinOne"_s);
        QCOMPARE(t.appBar.title.pixelSize, 20.0);
        QCOMPARE(t.appBar.title.weight, 400);
        QCOMPARE(t.appBar.elevation, 0.0);
        QCOMPARE(t.appBar.ruleColor, ink);
        QCOMPARE(t.appBar.ruleWidth, 2.5);
        // Two more than the default radius of 6. The override test confirms the sum with a radius
        // of 0, which gives 2.
        QCOMPARE(t.navigationBar.indicator.radius, 8.0);
        QCOMPARE(t.navigationBar.selectedLabel.weight, 800);
        QCOMPARE(t.navigationBar.label.weight, 600);
        QCOMPARE(t.filledButton.background, accent);
        QCOMPARE(t.filledButton.borderColor, ink);
        QCOMPARE(t.filledButton.text.pixelSize, 16.0);
        QCOMPARE(t.filledButton.text.weight, 700);
        QCOMPARE(t.outlinedButton.background, paper);
        QCOMPARE(t.outlinedButton.foreground, ink);
        QCOMPARE(t.textButton.foreground, ink);
        QCOMPARE(t.input.enabledBorder, (NeuBorder{ink, 2.5}));
        // The focused border is half a pixel wider than the normal one: 2.5 becomes 3 here, and 4
        // becomes 4.5 in the override test.
        QCOMPARE(t.input.focusedBorder, (NeuBorder{ink, 3.0}));
        QCOMPARE(t.input.errorBorder, (NeuBorder{argb(0xFFEF5350), 2.5}));
        QCOMPARE(t.input.hintColor.alpha(), 140);
        QCOMPARE(t.chip.background, argb(0xFFA5D6A7));
        QCOMPARE(t.chip.text.weight, 600);
        QCOMPARE(t.slider.trackHeight, 6.0);
        QCOMPARE(t.slider.inactiveTrack, paper);
        QCOMPARE(t.slider.overlay, withAlpha(accent, 40));
        QCOMPARE(t.card.borderWidth, 2.5);
        // The divider has its own width of 2 and does not take the 2.5 of the borders.
        QCOMPARE(t.divider, (NeuBorder{ink, 2}));
        QCOMPARE(t.text.displayLarge.weight, 900);
        QCOMPARE(t.text.headlineSmall.weight, 800);
        QCOMPARE(t.text.titleMedium.weight, 700);
        QCOMPARE(t.text.bodyMedium.weight, 500);
        QCOMPARE(t.text.labelLarge.weight, 700);
        QCOMPARE(t.text.bodyMedium.color, ink);
        QCOMPARE(t.text.bodyMedium.family, QString()); // no text family: the toolkit's default
        QCOMPARE(t.dialogTitle.weight, 800);
        QCOMPARE(t.floatingActionButton.radius, 12.0);
        QCOMPARE(t.switchTheme.trackOn, argb(0xFFA5D6A7));
        QCOMPARE(t.switchTheme.trackOff, paper);
        QCOMPARE(t.snackBar.background, accent);
        QVERIFY(t.snackBarFloating);
        QCOMPARE(t.tabBar.indicatorFill, paper);
        QCOMPARE(t.tabBar.indicatorRadius, 12.0);
        QCOMPARE(t.tabBar.dividerHeight, 0.0);
        QCOMPARE(t.tabBar.selectedLabel.weight, 800);
        QCOMPARE(t.tabBar.unselectedLabel.weight, 500);
        QCOMPARE(t.tabBar.pressedOverlay.alpha(), 52);
        // The hover overlay is stronger on dark paper. The interpolation test relies on these two
        // numbers for its midpoint.
        QCOMPARE(t.tabBar.hoveredOverlay.alpha(), dark ? 38 : 22);
        QCOMPARE(t.segmentedButton.selectedBackground, accent);
        QCOMPARE(t.segmentedButton.background, paper);
    }

    void builderWithAnOverride()
    {
        // Picks values far from the defaults, so every check below shows which token a component
        // reads: accent3 reaches the chip, radiusLarge the tab indicator and the floating button,
        // and the light ink the rule under the app bar.
        NeuTokens tokens = applyTo(themeOverride(
            "{\"tokens\":{\"accent\":\"#00AAFF\",\"accent3\":\"#ff00ff\",\"onAccent\":\"#ffffff\",\"borderWidth\":4,\"radius\":0,\"radiusLarge\":20},"
            "\"light\":{\"ink\":\"#102030\"},\"font\":{\"weights\":{\"label\":300}}}"));
        // Set by hand because applyTo leaves the text family empty even when a document names one.
        // The app bar title must still keep its own family.
        tokens.fontFamily = u"Brand"_s; // as the runtime font gives it
        const NeuTheme t = buildNeuTheme(tokens, Brightness::Light);
        QCOMPARE(t.appBar.background, argb(0xFF00AAFF));
        QCOMPARE(t.appBar.title.color, argb(0xFFFFFFFF));
        QCOMPARE(t.appBar.ruleColor, argb(0xFF102030));
        QCOMPARE(t.appBar.ruleWidth, 4.0);
        QCOMPARE(t.filledButton.radius, 0.0);
        QCOMPARE(t.input.focusedBorder.width, 4.5);
        QCOMPARE(t.navigationBar.indicator.radius, 2.0);
        QCOMPARE(t.chip.background, argb(0xFFFF00FF));
        QCOMPARE(t.tabBar.indicatorRadius, 20.0);
        QCOMPARE(t.floatingActionButton.radius, 20.0);
        QCOMPARE(t.text.labelSmall.weight, 300);
        QCOMPARE(t.text.bodyMedium.family, u"Brand"_s);
        QCOMPARE(t.appBar.title.family, u"GoblinOne"_s);
        QCOMPARE(t.scaffoldBackground, argb(0xFFFFFDF5)); // not overridden
    }

    void standardWeights()
    {
        // Weights end up on the hundreds from 100 to 900. The halfway value 450 goes down to 400,
        // and values outside the range land on its nearer end.
        QCOMPARE(standardWeight(500), 500);
        QCOMPARE(standardWeight(450), 400);
        QCOMPARE(standardWeight(50), 100);
        QCOMPARE(standardWeight(950), 900);
    }

    void themeInterpolation()
    {
        const NeuTheme light = buildNeuTheme(NeuTokens(), Brightness::Light);
        const NeuTheme dark = buildNeuTheme(NeuTokens(), Brightness::Dark);
        // At 0 and 1 the result must equal the end themes exactly, with no rounding left over,
        // because equality of whole themes is what the transition test compares.
        QCOMPARE(lerpTheme(light, dark, 0), light);
        QCOMPARE(lerpTheme(light, dark, 1), dark);
        const NeuTheme mid = lerpTheme(light, dark, 0.5);
        QCOMPARE(mid.scaffoldBackground, lerpColor(light.scaffoldBackground, dark.scaffoldBackground, 0.5));
        QCOMPARE(mid.outlinedButton.foreground, lerpColor(light.outlinedButton.foreground, dark.outlinedButton.foreground, 0.5));
        QCOMPARE(mid.extension.ink, lerpColor(light.extension.ink, dark.extension.ink, 0.5));
        // Halfway between the hover alphas of 22 in light and 38 in dark.
        QCOMPARE(mid.tabBar.hoveredOverlay.alpha(), 30);
        QVERIFY(mid.dark); // flags switch at the midpoint
        QCOMPARE(lerpTheme(light, dark, 0.25).dark, false);
    }

    void connectedTabIndicator()
    {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared before painting; otherwise
        // the checks for transparent spots would read leftovers.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The tab is 30 px high in an image of 40, which leaves ten rows below it to see how far
        // the fill runs past the bottom edge.
        const QRectF tab(0, 0, 60, 30);
        shapes::paintConnectedTab(painter, tab, Qt::white, Qt::black, 4, 8);
        painter.end();
        QVERIFY(near(image, 1, 20, Qt::black));  // left side stroked
        QVERIFY(near(image, 58, 20, Qt::black)); // right side stroked
        QVERIFY(near(image, 30, 1, Qt::black));  // top stroked
        QVERIFY(near(image, 30, 20, Qt::white)); // inside filled
        QVERIFY(near(image, 30, 32, Qt::white)); // the fill reaches borderWidth below the tab, unstroked
        // With a border width of 4 the fill covers rows 30 to 33. Row 32 is therefore white and
        // row 36 must be untouched.
        QVERIFY(near(image, 30, 36, Qt::transparent));
        QVERIFY(near(image, 0, 0, Qt::transparent)); // rounded top corner
    }

    void trackWithTheThumbAtTheLeftEnd()
    {
        QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The arguments are the full width, the vertical centre and the height. The inset of 10 on
        // both sides leaves 200 - 20 = 180, and the top is 10 - 3 = 7.
        const QRectF track = shapes::trackRect(200, 10, 6);
        QCOMPARE(track, QRectF(10, 7, 180, 6));
        // The thumb stands on the track's left edge, so the active part has no length. Red is the
        // active colour and would show up in the samples below if any of it were painted.
        shapes::paintTrack(painter, track, track.left(), Qt::white, Qt::red, Qt::black, 2);
        painter.end();
        // Starts at 12 to clear the 2 px outline at the left end and samples the middle row, away
        // from the outline above and below.
        for (int x = 12; x < 188; x += 20)
            QVERIFY2(near(image, x, 10, Qt::white), qPrintable(QString::number(x))); // no active fill
        QVERIFY(near(image, 100, 7, Qt::black));  // outline along the whole track
        // The track ends at 10 + 180 = 190, so 189 is its last column and belongs to the outline.
        QVERIFY(near(image, 189, 10, Qt::black));
        QVERIFY(near(image, 5, 10, Qt::transparent)); // 10 px inset
    }

    void thumbWithItsHardShadow()
    {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // An invalid QColor stands for "no colour given" and selects the default thumb colour.
        shapes::paintThumb(painter, QPointF(10, 10), QColor(), Qt::black, 2);
        painter.end();
        QVERIFY(near(image, 10, 10, shapes::defaultThumbColor));
        QVERIFY(near(image, 19, 14, Qt::black)); // the shadow, 2 px right and down
        QVERIFY(near(image, 1, 10, Qt::black));  // the outline
        QVERIFY(near(image, 1, 1, Qt::transparent));
    }

    void windowThemeTransition()
    {
        AppTheme theme;
        // Fixes the system's answer to light, so the starting theme does not depend on the desktop
        // the test runs on.
        theme.setSystemIsDark([] { return false; });
        QCOMPARE(theme.theme(), theme.lightTheme());
        QSignalSpy changed(&theme, &AppTheme::themeChanged);
        QElapsedTimer elapsed;
        elapsed.start();
        // isDark() answers for the mode just chosen, while theme() is still on its way there. Both
        // states have to be visible right after the call, before the event loop runs.
        theme.setThemeMode(AppTheme::ThemeMode::Dark);
        QVERIFY(theme.isDark());
        QVERIFY(theme.isAnimating());
        // QTRY_VERIFY keeps the event loop turning while it waits. The animation gets its frames
        // from that loop and would stand still in a plain blocking wait.
        QTRY_VERIFY(!theme.isAnimating());
        QCOMPARE(theme.theme(), theme.darkTheme());
        // Allows 20 ms of slack, since a timer's end and the elapsed clock need not agree to the
        // millisecond.
        QVERIFY(elapsed.elapsed() >= AppTheme::animationMs - 20);
        QVERIFY(changed.size() > 2); // frames in between, not one jump

        // New tokens rebuild both themes and move to them the same way.
        theme.setTokens(applyTo(themeOverride("{\"tokens\":{\"accent\":\"#00aaff\"}}")));
        // darkTheme() is the target and has the new accent at once; theme() reaches it when the
        // animation is done.
        QCOMPARE(theme.darkTheme().appBar.background, argb(0xFF00AAFF));
        QVERIFY(theme.isAnimating());
        QTRY_COMPARE(theme.theme().appBar.background, argb(0xFF00AAFF));
        QCOMPARE(theme.onAccent().paper, argb(0xFF00AAFF));
    }

    void effectiveTokensNotifyOnlyWhenTheyDiffer()
    {
        QTemporaryDir dir;
        auto prefs = std::make_shared<Preferences>(dir.filePath(u"p.ini"_s));
        auto clock = std::make_shared<ManualClock>();
        // Puts a complete document into the cache before the notifier exists, so init() finds it
        // there.
        prefs->setText(RemoteConfigNotifier::cacheKey,
                       u"{\"theme\":{\"tokens\":{\"accent\":\"#00aaff\"},\"font\":{\"family\":\"DejaVu Sans\"}}}"_s);
        // The fetch time is the manual clock's present, which makes the cache zero milliseconds
        // old. That lets the test pass null for the two dependencies it does not set up.
        prefs->setInteger(RemoteConfigNotifier::fetchedAtKey, clock->now().toMSecsSinceEpoch());
        RemoteConfigNotifier config({prefs, nullptr, nullptr, clock, u"linux"_s});
        RuntimeFontLoader loader;
        // The objects are declared in the order they point to each other: the font notifier uses
        // config and loader, and the tokens value uses config and font. Destruction runs
        // backwards, so each goes before what it points to.
        RuntimeFontNotifier font(&config, &loader);
        std::unique_ptr<DerivedValue<NeuTokens>> tokens(makeNeuTokensValue(&config, &font, nullptr));
        QSignalSpy spy(tokens.get(), &DerivedValueBase::changed);
        test::await(config.init()); // fresh cache: no fetch
        QCOMPARE(tokens->value().accent, argb(0xFF00AAFF));
        // A family without a download names a font the app already has; it arrives from the loader.
        QTRY_COMPARE(tokens->value().fontFamily, std::optional(u"DejaVu Sans"_s));
        // Taken after the font has arrived, because both the accent and the family may have
        // notified by then. From here on, an equal result must add nothing.
        const qsizetype notified = spy.size();
        test::await(config.init()); // the same document applied again
        QCOMPARE(spy.size(), notified);
    }
};

// Fonts and painting need a GUI application object, so this is not the guiless variant that the
// transcript tests use.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
