#include "theme/NeuTokens.h"

namespace wavorly {

namespace {
template <typename T> void take(T &field, const std::optional<T> &value)
{
    if (value)
        field = *value;
}
} // namespace

NeuPalette NeuPalette::copyWith(const Changes &changes) const
{
    NeuPalette out = *this;
    take(out.ink, changes.ink);
    take(out.paper, changes.paper);
    take(out.tabStrip, changes.tabStrip);
    return out;
}

NeuTokens NeuTokens::copyWith(const Changes &c) const
{
    NeuTokens out = *this;
    take(out.accent, c.accent);
    take(out.accent2, c.accent2);
    take(out.accent3, c.accent3);
    take(out.error, c.error);
    take(out.onAccent, c.onAccent);
    take(out.playerBarBackground, c.playerBarBackground);
    take(out.borderWidth, c.borderWidth);
    take(out.shadowOffset, c.shadowOffset);
    take(out.radius, c.radius);
    take(out.radiusLarge, c.radiusLarge);
    take(out.light, c.light);
    take(out.dark, c.dark);
    take(out.fontFamily, c.fontFamily);
    take(out.titleFamily, c.titleFamily);
    take(out.bodyWeight, c.bodyWeight);
    take(out.titleWeight, c.titleWeight);
    take(out.labelWeight, c.labelWeight);
    return out;
}

namespace {

NeuPalette applyPalette(const NeuPalette &base, const QMap<QString, Argb> &given)
{
    auto colour = [&given](const char16_t *key) -> std::optional<QColor> {
        const auto it = given.constFind(QString::fromUtf16(key));
        return it == given.cend() ? std::nullopt : std::optional<QColor>(QColor::fromRgba(*it));
    };
    return base.copyWith({.ink = colour(u"ink"), .paper = colour(u"paper"), .tabStrip = colour(u"tabStrip")});
}

} // namespace

NeuTokens applyTo(const ThemeOverride &override)
{
    const NeuTokens defaults;
    if (override.isEmpty())
        return defaults;
    auto colour = [&override](const char16_t *token) -> std::optional<QColor> {
        const auto c = override.color(QString::fromUtf16(token));
        return c ? std::optional<QColor>(QColor::fromRgba(*c)) : std::nullopt;
    };
    auto size = [&override](const char16_t *token) { return override.size(QString::fromUtf16(token)); };
    auto weight = [&override](const char16_t *key) { return override.font.weight(QString::fromUtf16(key)); };
    NeuTokens::Changes changes{
        .accent = colour(u"accent"),
        .accent2 = colour(u"accent2"),
        .accent3 = colour(u"accent3"),
        .error = colour(u"error"),
        .onAccent = colour(u"onAccent"),
        .playerBarBackground = colour(u"playerBarBackground"),
        .borderWidth = size(u"borderWidth"),
        .shadowOffset = size(u"shadowOffset"),
        .radius = size(u"radius"),
        .radiusLarge = size(u"radiusLarge"),
        .light = applyPalette(defaults.light, override.light),
        .dark = applyPalette(defaults.dark, override.dark),
        .fontFamily = std::nullopt,
        .titleFamily = std::nullopt,
        .bodyWeight = weight(u"body"),
        .titleWeight = weight(u"title"),
        .labelWeight = weight(u"label"),
    };
    if (override.font.titleFamily)
        changes.titleFamily.emplace(override.font.titleFamily);
    return defaults.copyWith(changes);
}

} // namespace wavorly
