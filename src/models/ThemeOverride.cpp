/*
 * Turns the remote theme object into typed values and back, and hashes its font part. Reading
 * walks the fixed key lists of ThemeKeys instead of the object's own keys, so unknown names do not
 * enter the maps. A wrong value loses only its own entry, except that the font's url and digest
 * stand or fall with each other and with the family. Writing walks the same lists and leaves out
 * what is absent. Colours are text only at the JSON edge, through parseColor and colorToHex, and
 * numbers in between.
 */
#include "models/ThemeOverride.h"

#include <QRegularExpression>
#include <cmath>

namespace wavorly {

std::optional<Argb> parseColor(const QJsonValue &value)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})")));
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // The match must come before the conversion, since toUInt with base 16 would also take forms
    // such as a "0x" prefix.
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    QString digits = text.mid(1);
    // Six digits carry no alpha, so opaque is put in front: "#1A2B3C" becomes "FF1A2B3C" and then
    // 0xFF1A2B3C.
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    return ok ? std::optional<Argb>(argb) : std::nullopt;
}

// Alpha is written even when opaque, so "#1a2b3c" read by parseColor comes back as "#FF1A2B3C".
// The zero padding keeps eight digits for small numbers: 0x000000FF gives "#000000FF", which
// parseColor reads as the same colour.
QString colorToHex(Argb color)
{
    return u'#' + QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

namespace ThemeKeys {

QStringList colorTokens()
{
    return {QStringLiteral("accent"), QStringLiteral("accent2"), QStringLiteral("accent3"),
            QStringLiteral("error"), QStringLiteral("onAccent"), QStringLiteral("playerBarBackground")};
}

// Both bounds are inclusive where ThemeOverride::fromJson checks them: a radius of 40 is kept,
// 40.5 is dropped.
QList<SizeTokenRange> sizeTokens()
{
    return {{QStringLiteral("borderWidth"), 0.0, 8.0},
            {QStringLiteral("shadowOffset"), 0.0, 12.0},
            {QStringLiteral("radius"), 0.0, 40.0},
            {QStringLiteral("radiusLarge"), 0.0, 60.0}};
}

QStringList paletteKeys() { return {QStringLiteral("ink"), QStringLiteral("paper"), QStringLiteral("tabStrip")}; }

QStringList weightKeys() { return {QStringLiteral("body"), QStringLiteral("title"), QStringLiteral("label")}; }

} // namespace ThemeKeys

// ---- font

bool FontOverride::isFamilyName(const QString &text)
{
    // One to 64 characters, the first a letter or digit. Quotes, commas and other punctuation
    // fail, as does the empty text.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9 _-]{0,63}")));
    return pattern.match(text).hasMatch();
}

// Either case passes here; fromJson lowers it, so equal digests also compare and hash equal.
bool FontOverride::isDigestText(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    return pattern.match(text).hasMatch();
}

FontOverride FontOverride::fromJson(const QJsonValue &value)
{
    FontOverride font;
    if (!value.isObject())
        return font;
    const QJsonObject object = value.toObject();
    auto family = [&object](const QString &key) -> std::optional<QString> {
        const QJsonValue v = object.value(key);
        if (v.isString() && isFamilyName(v.toString()))
            return v.toString();
        return std::nullopt;
    };
    font.family = family(QStringLiteral("family"));
    const QJsonValue url = object.value(QStringLiteral("url"));
    if (url.isString() && url.toString().startsWith(QStringLiteral("https://")))
        font.url = url.toString();
    const QJsonValue digest = object.value(QStringLiteral("sha256"));
    if (digest.isString() && isDigestText(digest.toString()))
        font.sha256 = digest.toString().toLower();
    const QJsonValue weights = object.value(QStringLiteral("weights"));
    if (weights.isObject()) {
        const QJsonObject map = weights.toObject();
        for (const QString &key : ThemeKeys::weightKeys()) {
            const QJsonValue w = map.value(key);
            if (!json::isIntegerLiteral(w))
                continue;
            const qint64 n = w.toInteger();
            // The range is tested on the 64-bit number, before the cast to int, so a huge value
            // cannot wrap into it. 700 passes; 450 fails on the remainder of 50, and 1000 on the
            // upper bound.
            if (n >= 100 && n <= 900 && n % 100 == 0)
                font.weights.insert(key, int(n));
        }
    }
    // A download needs all three: the name, the address and the digest. If one is missing or was
    // rejected above, url and sha256 go together, while a valid family stays as a plain name.
    if (!font.family || !font.url || !font.sha256) {
        font.url.reset();
        font.sha256.reset();
    }
    // Read after that check because the title family does not depend on the url or the digest.
    font.titleFamily = family(QStringLiteral("titleFamily"));
    return font;
}

// Weights are looked up through weightKeys, so a key outside that list is not written even if it
// was put in the map by hand.
json::Value FontOverride::toJson() const
{
    std::vector<json::Value::Member> weightMembers;
    for (const QString &key : ThemeKeys::weightKeys())
        if (const auto w = weight(key))
            weightMembers.emplace_back(key, *w);
    return json::Object()
        .addIf(family.has_value(), QStringLiteral("family"), family)
        .addIf(url.has_value(), QStringLiteral("url"), url)
        .addIf(sha256.has_value(), QStringLiteral("sha256"), sha256)
        .addIf(titleFamily.has_value(), QStringLiteral("titleFamily"), titleFamily)
        .addIf(!weights.isEmpty(), QStringLiteral("weights"), json::Value::object(std::move(weightMembers)))
        .value();
}

std::optional<int> FontOverride::weight(const QString &key) const
{
    if (const auto it = weights.constFind(key); it != weights.cend())
        return *it;
    return std::nullopt;
}

// Must agree with operator==: equal fonts have to give equal hashes, so a new member that takes
// part in the comparison may be added here, but nothing that differs between equal fonts.
size_t qHash(const FontOverride &font, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // An absent text is hashed as a default QString, like an empty one. The two still differ under
    // operator==, so this costs at most a collision.
    seed = combine(seed, font.family.value_or(QString()));
    seed = combine(seed, font.url.value_or(QString()));
    seed = combine(seed, font.sha256.value_or(QString()));
    seed = combine(seed, font.titleFamily.value_or(QString()));
    // QMap iterates in key order, so equal maps feed the combiner the same sequence whatever order
    // they were filled in.
    for (auto it = font.weights.begin(); it != font.weights.end(); ++it) {
        seed = combine(seed, it.key());
        seed = combine(seed, it.value());
    }
    return seed;
}

// ---- theme

namespace {

QMap<QString, Argb> parsePalette(const QJsonValue &value)
{
    QMap<QString, Argb> palette;
    if (!value.isObject())
        return palette;
    const QJsonObject object = value.toObject();
    // A missing key yields an undefined value, which parseColor turns down because it is not a
    // string, so no separate test for presence is needed.
    for (const QString &key : ThemeKeys::paletteKeys())
        if (const auto color = parseColor(object.value(key)))
            palette.insert(key, *color);
    return palette;
}

json::Value paletteJson(const QMap<QString, Argb> &palette)
{
    json::Object out;
    for (const QString &key : ThemeKeys::paletteKeys())
        if (const auto it = palette.constFind(key); it != palette.cend())
            out.add(key, colorToHex(*it));
    return out;
}

} // namespace

ThemeOverride ThemeOverride::fromJson(const QJsonValue &value)
{
    ThemeOverride theme;
    if (!value.isObject())
        return theme;
    const QJsonObject object = value.toObject();
    const QJsonValue tokens = object.value(QStringLiteral("tokens"));
    if (tokens.isObject()) {
        const QJsonObject map = tokens.toObject();
        // The type stored decides the variant's alternative: a quint32 here, a double for the
        // sizes below. color() and size() rely on that.
        for (const QString &name : ThemeKeys::colorTokens())
            if (const auto color = parseColor(map.value(name)))
                theme.tokens.insert(name, *color);
        for (const SizeTokenRange &range : ThemeKeys::sizeTokens()) {
            const QJsonValue v = map.value(range.name);
            if (!v.isDouble())
                continue;
            // Minus zero would pass the range test, because it compares equal to 0.0. Adding 0.0
            // turns it into plain zero and changes no other number.
            const double d = json::realValue(v) + 0.0; // no negative zero
            if (std::isfinite(d) && d >= range.lowest && d <= range.highest)
                theme.tokens.insert(range.name, d);
        }
    }
    theme.light = parsePalette(object.value(QStringLiteral("light")));
    theme.dark = parsePalette(object.value(QStringLiteral("dark")));
    theme.font = FontOverride::fromJson(object.value(QStringLiteral("font")));
    return theme;
}

// Goes through color() and size(), so a token stored with the wrong alternative for its name is
// skipped. Empty parts add no member.
json::Value ThemeOverride::toJson() const
{
    json::Object tokenMembers;
    for (const QString &name : ThemeKeys::colorTokens())
        if (const auto c = color(name))
            tokenMembers.add(name, colorToHex(*c));
    for (const SizeTokenRange &range : ThemeKeys::sizeTokens())
        if (const auto s = size(range.name))
            tokenMembers.add(range.name, *s);
    return json::Object()
        .addIf(!tokens.isEmpty(), QStringLiteral("tokens"), tokenMembers)
        .addIf(!light.isEmpty(), QStringLiteral("light"), paletteJson(light))
        .addIf(!dark.isEmpty(), QStringLiteral("dark"), paletteJson(dark))
        .addIf(!font.isEmpty(), QStringLiteral("font"), font.toJson())
        .value();
}

// Asking for a size token, such as "radius", gives none. The alternative is tested first because
// std::get would throw on a mismatch.
std::optional<Argb> ThemeOverride::color(const QString &token) const
{
    const auto it = tokens.constFind(token);
    if (it == tokens.cend() || !std::holds_alternative<Argb>(*it))
        return std::nullopt;
    return std::get<Argb>(*it);
}

// The counterpart of color(): a token that holds an Argb gives none and is not converted to a
// number.
std::optional<double> ThemeOverride::size(const QString &token) const
{
    const auto it = tokens.constFind(token);
    if (it == tokens.cend() || !std::holds_alternative<double>(*it))
        return std::nullopt;
    return std::get<double>(*it);
}

} // namespace wavorly
