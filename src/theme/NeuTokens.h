#pragma once
// The values that define the app's look: flat paper surfaces, ink outlines and text, strong accents,
// thick borders and hard offset shadows. The compiled defaults can be overridden by the remote
// configuration's theme override and by a font loaded at run time.

#include "models/ThemeOverride.h"

#include <QColor>
#include <QMetaType>
#include <QString>
#include <optional>

namespace wavorly {

struct NeuPalette
{
    Q_GADGET
    Q_PROPERTY(QColor ink MEMBER ink)
    Q_PROPERTY(QColor paper MEMBER paper)
    Q_PROPERTY(QColor tabStrip MEMBER tabStrip)

public:
    QColor ink;      // text, icons, outlines, shadows
    QColor paper;    // screens and surfaces
    QColor tabStrip; // carried in the theme; nothing in this build draws with it

    struct Changes
    {
        std::optional<QColor> ink, paper, tabStrip;
    };
    NeuPalette copyWith(const Changes &changes) const;
    bool operator==(const NeuPalette &) const = default;
};

struct NeuTokens
{
    Q_GADGET
    Q_PROPERTY(QColor accent MEMBER accent)
    Q_PROPERTY(QColor accent2 MEMBER accent2)
    Q_PROPERTY(QColor accent3 MEMBER accent3)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onAccent MEMBER onAccent)
    Q_PROPERTY(QColor playerBarBackground MEMBER playerBarBackground)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth)
    Q_PROPERTY(qreal shadowOffset MEMBER shadowOffset)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(qreal radiusLarge MEMBER radiusLarge)
    Q_PROPERTY(wavorly::NeuPalette light MEMBER light)
    Q_PROPERTY(wavorly::NeuPalette dark MEMBER dark)
    Q_PROPERTY(QString fontFamily READ fontFamilyText)
    Q_PROPERTY(QString titleFamily READ titleFamilyText)
    Q_PROPERTY(int bodyWeight MEMBER bodyWeight)
    Q_PROPERTY(int titleWeight MEMBER titleWeight)
    Q_PROPERTY(int labelWeight MEMBER labelWeight)

public:
    static inline const QString bundledTitleFamily = QStringLiteral("GoblinOne");

    QColor accent = QColor::fromRgba(0xFFFFD54F);
    QColor accent2 = QColor::fromRgba(0xFFFF8A80);
    QColor accent3 = QColor::fromRgba(0xFFA5D6A7);
    QColor error = QColor::fromRgba(0xFFEF5350);
    QColor onAccent = QColor::fromRgba(0xFF000000);
    QColor playerBarBackground = QColor::fromRgba(0xFFFFD54F);
    qreal borderWidth = 2.5;
    qreal shadowOffset = 3.0;
    qreal radius = 6.0;
    qreal radiusLarge = 12.0;
    NeuPalette light{QColor::fromRgba(0xFF000000), QColor::fromRgba(0xFFFFFDF5), QColor::fromRgba(0xFFEAE8E0)};
    NeuPalette dark{QColor::fromRgba(0xFFF4F0E6), QColor::fromRgba(0xFF1B1B1F), QColor::fromRgba(0xFF383840)};
    std::optional<QString> fontFamily;                 // none: the toolkit's default font
    std::optional<QString> titleFamily = bundledTitleFamily;
    int bodyWeight = 500;
    int titleWeight = 700;
    int labelWeight = 700;

    struct Changes
    {
        std::optional<QColor> accent, accent2, accent3, error, onAccent, playerBarBackground;
        std::optional<qreal> borderWidth, shadowOffset, radius, radiusLarge;
        std::optional<NeuPalette> light, dark;
        std::optional<std::optional<QString>> fontFamily, titleFamily;
        std::optional<int> bodyWeight, titleWeight, labelWeight;
    };
    NeuTokens copyWith(const Changes &changes) const;

    QString fontFamilyText() const { return fontFamily.value_or(QString()); }
    QString titleFamilyText() const { return titleFamily.value_or(QString()); }

    bool operator==(const NeuTokens &) const = default;
};

// The effective tokens of an override: the compiled defaults with each given value replaced. The font's
// family is not applied here: the text family comes only from the runtime font.
NeuTokens applyTo(const ThemeOverride &override);

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::NeuPalette)
Q_DECLARE_METATYPE(wavorly::NeuTokens)
