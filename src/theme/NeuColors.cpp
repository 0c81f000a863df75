#include "theme/NeuColors.h"

#include <cmath>

namespace wavorly {

NeuColors NeuColors::of(const NeuTokens &tokens, Brightness brightness)
{
    const NeuPalette &palette = brightness == Brightness::Dark ? tokens.dark : tokens.light;
    return {tokens, palette.ink, palette.paper, palette.tabStrip};
}

NeuColors NeuColors::copyWith(const Changes &changes) const
{
    NeuColors out = *this;
    if (changes.ink)
        out.ink = *changes.ink;
    if (changes.paper)
        out.paper = *changes.paper;
    if (changes.tabStrip)
        out.tabStrip = *changes.tabStrip;
    return out;
}

NeuColors NeuColors::on(const QColor &background) const
{
    return copyWith({.ink = tokens.onAccent, .paper = background, .tabStrip = background});
}

QColor lerpColor(const QColor &a, const QColor &b, qreal t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    const QRgb x = a.rgba();
    const QRgb y = b.rgba();
    auto mix = [t](int p, int q) { return int(std::lround(p + (q - p) * t)); };
    return QColor::fromRgba(qRgba(mix(qRed(x), qRed(y)), mix(qGreen(x), qGreen(y)), mix(qBlue(x), qBlue(y)),
                                  mix(qAlpha(x), qAlpha(y))));
}

QColor withAlpha(const QColor &color, int alpha)
{
    QColor out = QColor::fromRgba(color.rgba());
    out.setAlpha(alpha);
    return out;
}

NeuColors NeuColors::lerp(const NeuColors *other, qreal t) const
{
    if (!other)
        return *this;
    return {t < 0.5 ? tokens : other->tokens, lerpColor(ink, other->ink, t), lerpColor(paper, other->paper, t),
            lerpColor(tabStrip, other->tabStrip, t)};
}

NeuDecoration neuDecoration(const NeuColors &colors, std::optional<QColor> color, std::optional<qreal> borderRadius,
                            std::optional<qreal> offset)
{
    const qreal shift = offset.value_or(colors.tokens.shadowOffset);
    return {color.value_or(colors.paper), neuBorder(colors), borderRadius.value_or(colors.tokens.radius), colors.ink,
            QPointF(shift, shift)};
}

NeuBorder neuBorder(const NeuColors &colors, std::optional<qreal> width)
{
    return {colors.ink, width.value_or(colors.tokens.borderWidth)};
}

} // namespace wavorly
