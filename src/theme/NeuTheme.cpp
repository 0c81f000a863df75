#include "theme/NeuTheme.h"

#include <QMetaProperty>
#include <algorithm>

namespace wavorly {

QFont NeuTextStyle::font() const
{
    QFont f;
    if (!family.isEmpty())
        f.setFamilies({family});
    f.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    f.setWeight(QFont::Weight(standardWeight(weight)));
    // Set explicitly, so Material's upper-case button and tab labels keep the theme's case.
    f.setCapitalization(QFont::MixedCase);
    return f;
}

int standardWeight(int weight) { return std::clamp(weight / 100, 1, 9) * 100; }

namespace {

NeuTextStyle style(const QString &family, qreal size, int weight, const QColor &color)
{
    return {family, size, standardWeight(weight), color};
}

NeuSurfaceStyle surface(const QColor &background, const QColor &foreground, const NeuBorder &border, qreal radius,
                        const NeuTextStyle &text = {})
{
    return {background, foreground, border.color, border.width, radius, 0, text};
}

NeuTextTheme textTheme(const NeuTokens &tokens, const QString &family, const QColor &ink)
{
    // Material's type scale in logical pixels.
    auto s = [&](qreal size, int weight) { return style(family, size, weight, ink); };
    NeuTextTheme t;
    t.displayLarge = s(57, 900);
    t.displayMedium = s(45, 900);
    t.displaySmall = s(36, 900);
    t.headlineLarge = s(32, 800);
    t.headlineMedium = s(28, 800);
    t.headlineSmall = s(24, 800);
    t.titleLarge = s(22, tokens.titleWeight);
    t.titleMedium = s(16, tokens.titleWeight);
    t.titleSmall = s(14, tokens.titleWeight);
    t.bodyLarge = s(16, tokens.bodyWeight);
    t.bodyMedium = s(14, tokens.bodyWeight);
    t.bodySmall = s(12, tokens.bodyWeight);
    t.labelLarge = s(14, tokens.labelWeight);
    t.labelMedium = s(12, tokens.labelWeight);
    t.labelSmall = s(11, tokens.labelWeight);
    return t;
}

} // namespace

NeuSliderTheme neuSliderTheme(const NeuColors &colors, std::optional<QColor> inactiveTrack)
{
    NeuSliderTheme slider;
    slider.trackHeight = 6;
    slider.activeTrack = colors.tokens.accent;
    slider.thumb = colors.tokens.accent;
    slider.inactiveTrack = inactiveTrack.value_or(colors.paper);
    slider.overlay = withAlpha(colors.tokens.accent, 40);
    slider.outline = colors.ink;
    slider.outlineWidth = colors.tokens.borderWidth;
    return slider;
}

NeuTheme buildNeuTheme(const NeuTokens &tokens, Brightness brightness)
{
    const NeuColors colors = NeuColors::of(tokens, brightness);
    const QColor &ink = colors.ink;
    const QColor &paper = colors.paper;
    const QColor &accent = tokens.accent;
    const QColor &onAccent = tokens.onAccent;
    const qreal bw = tokens.borderWidth;
    const qreal radius = tokens.radius;
    const QString family = tokens.fontFamily.value_or(QString());
    const NeuBorder inkBorder{ink, bw};
    const bool dark = brightness == Brightness::Dark;

    NeuTheme t;
    t.dark = dark;
    t.fontFamily = family;
    // The accent is the seed: it is the primary colour; the surface is paper, the error the token's.
    t.colorScheme = {accent, onAccent, tokens.accent2, tokens.accent3, paper, ink, tokens.error,
                     dark ? QColor::fromRgba(0xFF000000) : QColor::fromRgba(0xFFFFFFFF), ink};
    t.scaffoldBackground = paper;
    t.extension = colors;
    t.iconColor = ink;

    t.appBar = {accent, onAccent, 0, 0, ink, bw,
                style(tokens.titleFamily.value_or(family), 20, 400, onAccent)};

    t.navigationBar.background = paper;
    t.navigationBar.elevation = 0;
    t.navigationBar.indicator = surface(accent, onAccent, inkBorder, radius + 2);
    t.navigationBar.selectedLabel = style(family, 12, 800, ink);
    t.navigationBar.label = style(family, 12, 600, ink);
    t.navigationBar.selectedIcon = onAccent;
    t.navigationBar.icon = ink;

    const NeuTextStyle buttonText = style(family, 16, 700, onAccent);
    t.elevatedButton = surface(accent, onAccent, inkBorder, radius, buttonText);
    t.filledButton = t.elevatedButton;
    t.outlinedButton = surface(paper, ink, inkBorder, radius, style(family, 16, 700, ink));
    t.textButton = surface(Qt::transparent, ink, {Qt::transparent, 0}, radius, style(family, 16, 700, ink));

    t.input.radius = radius;
    t.input.border = inkBorder;
    t.input.enabledBorder = inkBorder;
    t.input.focusedBorder = {ink, bw + 0.5};
    t.input.errorBorder = {tokens.error, bw};
    t.input.focusedErrorBorder = {tokens.error, bw + 0.5};
    t.input.labelColor = ink;
    t.input.hintColor = withAlpha(ink, 140);

    t.chip = surface(tokens.accent3, onAccent, inkBorder, radius, style(family, 14, 600, onAccent));
    t.slider = neuSliderTheme(colors);
    t.card = surface(paper, ink, inkBorder, radius);

    t.listTile = {ink, ink, style(family, 16, 600, ink), style(family, 14, tokens.bodyWeight, ink)};
    t.divider = {ink, 2};
    t.text = textTheme(tokens, family, ink);

    t.bottomSheet = surface(paper, ink, inkBorder, 0);
    t.dialog = surface(paper, ink, inkBorder, radius, style(family, 16, tokens.bodyWeight, ink));
    t.dialogTitle = style(family, 20, 800, ink);
    t.floatingActionButton = surface(accent, onAccent, inkBorder, tokens.radiusLarge);
    t.switchTheme = {paper, tokens.accent3, paper, inkBorder};
    t.snackBar = surface(accent, onAccent, inkBorder, radius, style(family, 14, 600, onAccent));
    t.snackBarFloating = true;
    t.popupMenu = surface(paper, ink, inkBorder, radius, style(family, 14, 600, ink));

    t.tabBar.indicatorFill = paper;
    t.tabBar.indicatorStroke = ink;
    t.tabBar.indicatorStrokeWidth = bw;
    t.tabBar.indicatorRadius = tokens.radiusLarge;
    t.tabBar.dividerColor = Qt::transparent;
    t.tabBar.dividerHeight = 0;
    t.tabBar.selectedLabel = style(family, 14, 800, ink);
    t.tabBar.unselectedLabel = style(family, 14, 500, ink);
    t.tabBar.pressedOverlay = withAlpha(ink, 52);
    t.tabBar.hoveredOverlay = withAlpha(ink, dark ? 38 : 22);

    t.dropdownMenu = t.input;
    t.iconButtonForeground = ink;
    t.segmentedButton = {700, accent, paper, onAccent, ink, inkBorder, radius};
    return t;
}

// ---- interpolation over the gadgets' properties

namespace {

void lerpGadget(const QMetaObject *meta, void *out, const void *a, const void *b, qreal t);

QVariant lerpValue(const QVariant &a, const QVariant &b, qreal t)
{
    const QMetaType type = a.metaType();
    if (type == QMetaType::fromType<QColor>())
        return lerpColor(a.value<QColor>(), b.value<QColor>(), t);
    if (type == QMetaType::fromType<qreal>())
        return a.toReal() + (b.toReal() - a.toReal()) * t;
    if (type == QMetaType::fromType<QPointF>())
        return a.toPointF() + (b.toPointF() - a.toPointF()) * t;
    if (type == QMetaType::fromType<NeuColors>()) {
        const NeuColors other = b.value<NeuColors>();
        return QVariant::fromValue(a.value<NeuColors>().lerp(&other, t));
    }
    if (type.flags().testFlag(QMetaType::IsGadget) && type != QMetaType::fromType<NeuTokens>()) {
        QVariant out = a;
        lerpGadget(type.metaObject(), out.data(), a.constData(), b.constData(), t);
        return out;
    }
    return t < 0.5 ? a : b;
}

void lerpGadget(const QMetaObject *meta, void *out, const void *a, const void *b, qreal t)
{
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (!p.isWritable())
            continue;
        p.writeOnGadget(out, lerpValue(p.readOnGadget(a), p.readOnGadget(b), t));
    }
}

} // namespace

NeuTheme lerpTheme(const NeuTheme &a, const NeuTheme &b, qreal t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    NeuTheme out = a;
    lerpGadget(&NeuTheme::staticMetaObject, &out, &a, &b, t);
    return out;
}

} // namespace wavorly
