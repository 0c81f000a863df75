#pragma once
// The "theme" member of the remote configuration: colour and size tokens, palette colours for the light
// and the dark theme, and a font to load at run time. Read leniently: each entry that fails its check is
// dropped on its own.

#include "core/Json.h"

#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace wavorly {

// A colour as one 32-bit alpha-red-green-blue number.
using Argb = quint32;

// "#RRGGBB" (alpha FF) or "#AARRGGBB", either case; anything else, blanks included, is none.
std::optional<Argb> parseColor(const QJsonValue &value);
// "#AARRGGBB", upper case, zero-padded.
QString colorToHex(Argb color);

struct SizeTokenRange
{
    QString name;
    double lowest;
    double highest;
};

namespace ThemeKeys {
QStringList colorTokens();             // "accent", "accent2", "accent3", "error", "onAccent", "playerBarBackground"
QList<SizeTokenRange> sizeTokens();    // "borderWidth", "shadowOffset", "radius", "radiusLarge" with their ranges
QStringList paletteKeys();             // "ink", "paper", "tabStrip"
QStringList weightKeys();              // "body", "title", "label"
} // namespace ThemeKeys

struct FontOverride
{
    std::optional<QString> family;
    std::optional<QString> url;    // https only; present only together with sha256 and family
    std::optional<QString> sha256; // 64 lower-case hexadecimal digits
    std::optional<QString> titleFamily;
    QMap<QString, int> weights;    // "body", "title", "label" -> 100..900 in steps of 100

    static FontOverride fromJson(const QJsonValue &value);
    json::Value toJson() const;
    bool isEmpty() const { return !family && !titleFamily && weights.isEmpty(); }
    std::optional<int> weight(const QString &key) const;

    static bool isFamilyName(const QString &text);
    static bool isDigestText(const QString &text);

    bool operator==(const FontOverride &) const = default;
};

size_t qHash(const FontOverride &font, size_t seed = 0);

struct ThemeOverride
{
    using TokenValue = std::variant<Argb, double>;

    QMap<QString, TokenValue> tokens; // colour tokens hold Argb, size tokens double
    QMap<QString, Argb> light;
    QMap<QString, Argb> dark;
    FontOverride font;

    static ThemeOverride fromJson(const QJsonValue &value);
    json::Value toJson() const;
    bool isEmpty() const { return tokens.isEmpty() && light.isEmpty() && dark.isEmpty() && font.isEmpty(); }

    std::optional<Argb> color(const QString &token) const;
    std::optional<double> size(const QString &token) const;

    // Not part of the document's meaning (it has no value equality); derived values use it to notify only
    // on a real change.
    bool operator==(const ThemeOverride &) const = default;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::FontOverride)
Q_DECLARE_METATYPE(wavorly::ThemeOverride)
