#pragma once
// The complete theme built from the tokens for one brightness: what every standard component looks like.
// Qt Quick Controls' Material style of Qt 6.4 has no theme data of its own beyond a few colours, so the
// views read these values (through AppTheme) and the window hands the main colours to the Material style.

#include "theme/NeuColors.h"

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QString>

namespace wavorly {

struct NeuTextStyle
{
    Q_GADGET
    Q_PROPERTY(QString family MEMBER family)
    Q_PROPERTY(qreal pixelSize MEMBER pixelSize)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QFont font READ font)
public:
    QString family; // empty: the toolkit's default font
    qreal pixelSize = 14;
    int weight = 400; // one of the nine standard weights, 100..900
    QColor color;
    QFont font() const;
    bool operator==(const NeuTextStyle &) const = default;
};

// The type scale: Material's sizes; weights and colours from the tokens.
struct NeuTextTheme
{
    Q_GADGET
    Q_PROPERTY(wavorly::NeuTextStyle displayLarge MEMBER displayLarge)
    Q_PROPERTY(wavorly::NeuTextStyle displayMedium MEMBER displayMedium)
    Q_PROPERTY(wavorly::NeuTextStyle displaySmall MEMBER displaySmall)
    Q_PROPERTY(wavorly::NeuTextStyle headlineLarge MEMBER headlineLarge)
    Q_PROPERTY(wavorly::NeuTextStyle headlineMedium MEMBER headlineMedium)
    Q_PROPERTY(wavorly::NeuTextStyle headlineSmall MEMBER headlineSmall)
    Q_PROPERTY(wavorly::NeuTextStyle titleLarge MEMBER titleLarge)
    Q_PROPERTY(wavorly::NeuTextStyle titleMedium MEMBER titleMedium)
    Q_PROPERTY(wavorly::NeuTextStyle titleSmall MEMBER titleSmall)
    Q_PROPERTY(wavorly::NeuTextStyle bodyLarge MEMBER bodyLarge)
    Q_PROPERTY(wavorly::NeuTextStyle bodyMedium MEMBER bodyMedium)
    Q_PROPERTY(wavorly::NeuTextStyle bodySmall MEMBER bodySmall)
    Q_PROPERTY(wavorly::NeuTextStyle labelLarge MEMBER labelLarge)
    Q_PROPERTY(wavorly::NeuTextStyle labelMedium MEMBER labelMedium)
    Q_PROPERTY(wavorly::NeuTextStyle labelSmall MEMBER labelSmall)
public:
    NeuTextStyle displayLarge, displayMedium, displaySmall;
    NeuTextStyle headlineLarge, headlineMedium, headlineSmall;
    NeuTextStyle titleLarge, titleMedium, titleSmall;
    NeuTextStyle bodyLarge, bodyMedium, bodySmall;
    NeuTextStyle labelLarge, labelMedium, labelSmall;
    bool operator==(const NeuTextTheme &) const = default;
};

struct NeuColorScheme
{
    Q_GADGET
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor tertiary MEMBER tertiary)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor outline MEMBER outline)
public:
    QColor primary, onPrimary, secondary, tertiary, surface, onSurface, error, onError, outline;
    bool operator==(const NeuColorScheme &) const = default;
};

// A box-shaped surface: fill, outline, corners, elevation (always 0 in this look).
struct NeuSurfaceStyle
{
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(qreal elevation MEMBER elevation)
    Q_PROPERTY(wavorly::NeuTextStyle text MEMBER text)
public:
    QColor background;
    QColor foreground;
    QColor borderColor;
    qreal borderWidth = 0;
    qreal radius = 0;
    qreal elevation = 0;
    NeuTextStyle text;
    bool operator==(const NeuSurfaceStyle &) const = default;
};

struct NeuAppBarTheme
{
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(qreal elevation MEMBER elevation)
    Q_PROPERTY(qreal scrolledUnderElevation MEMBER scrolledUnderElevation)
    Q_PROPERTY(QColor ruleColor MEMBER ruleColor)
    Q_PROPERTY(qreal ruleWidth MEMBER ruleWidth)
    Q_PROPERTY(wavorly::NeuTextStyle title MEMBER title)
public:
    QColor background, foreground;
    qreal elevation = 0, scrolledUnderElevation = 0;
    QColor ruleColor; // the bottom rule
    qreal ruleWidth = 0;
    NeuTextStyle title;
    bool operator==(const NeuAppBarTheme &) const = default;
};

struct NeuNavigationBarTheme
{
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(qreal elevation MEMBER elevation)
    Q_PROPERTY(wavorly::NeuSurfaceStyle indicator MEMBER indicator)
    Q_PROPERTY(wavorly::NeuTextStyle selectedLabel MEMBER selectedLabel)
    Q_PROPERTY(wavorly::NeuTextStyle label MEMBER label)
    Q_PROPERTY(QColor selectedIcon MEMBER selectedIcon)
    Q_PROPERTY(QColor icon MEMBER icon)
public:
    QColor background;
    qreal elevation = 0;
    NeuSurfaceStyle indicator;
    NeuTextStyle selectedLabel, label;
    QColor selectedIcon, icon;
    bool operator==(const NeuNavigationBarTheme &) const = default;
};

struct NeuInputTheme
{
    Q_GADGET
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(wavorly::NeuBorder border MEMBER border)
    Q_PROPERTY(wavorly::NeuBorder enabledBorder MEMBER enabledBorder)
    Q_PROPERTY(wavorly::NeuBorder focusedBorder MEMBER focusedBorder)
    Q_PROPERTY(wavorly::NeuBorder errorBorder MEMBER errorBorder)
    Q_PROPERTY(wavorly::NeuBorder focusedErrorBorder MEMBER focusedErrorBorder)
    Q_PROPERTY(QColor labelColor MEMBER labelColor)
    Q_PROPERTY(QColor hintColor MEMBER hintColor)
public:
    qreal radius = 0;
    NeuBorder border, enabledBorder, focusedBorder, errorBorder, focusedErrorBorder;
    QColor labelColor, hintColor;
    bool operator==(const NeuInputTheme &) const = default;
};

struct NeuSliderTheme
{
    Q_GADGET
    Q_PROPERTY(qreal trackHeight MEMBER trackHeight)
    Q_PROPERTY(QColor activeTrack MEMBER activeTrack)
    Q_PROPERTY(QColor inactiveTrack MEMBER inactiveTrack)
    Q_PROPERTY(QColor thumb MEMBER thumb)
    Q_PROPERTY(QColor overlay MEMBER overlay)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth)
public:
    qreal trackHeight = 6;
    QColor activeTrack, inactiveTrack, thumb, overlay;
    QColor outline; // of the track and the thumb, also the thumb's hard shadow
    qreal outlineWidth = 0;
    bool operator==(const NeuSliderTheme &) const = default;
};

struct NeuListTileTheme
{
    Q_GADGET
    Q_PROPERTY(QColor iconColor MEMBER iconColor)
    Q_PROPERTY(QColor textColor MEMBER textColor)
    Q_PROPERTY(wavorly::NeuTextStyle title MEMBER title)
    Q_PROPERTY(wavorly::NeuTextStyle subtitle MEMBER subtitle)
public:
    QColor iconColor, textColor;
    NeuTextStyle title, subtitle;
    bool operator==(const NeuListTileTheme &) const = default;
};

struct NeuSwitchTheme
{
    Q_GADGET
    Q_PROPERTY(QColor thumb MEMBER thumb)
    Q_PROPERTY(QColor trackOn MEMBER trackOn)
    Q_PROPERTY(QColor trackOff MEMBER trackOff)
    Q_PROPERTY(wavorly::NeuBorder trackOutline MEMBER trackOutline)
public:
    QColor thumb, trackOn, trackOff;
    NeuBorder trackOutline;
    bool operator==(const NeuSwitchTheme &) const = default;
};

struct NeuTabBarTheme
{
    Q_GADGET
    Q_PROPERTY(QColor indicatorFill MEMBER indicatorFill)
    Q_PROPERTY(QColor indicatorStroke MEMBER indicatorStroke)
    Q_PROPERTY(qreal indicatorStrokeWidth MEMBER indicatorStrokeWidth)
    Q_PROPERTY(qreal indicatorRadius MEMBER indicatorRadius)
    Q_PROPERTY(QColor dividerColor MEMBER dividerColor)
    Q_PROPERTY(qreal dividerHeight MEMBER dividerHeight)
    Q_PROPERTY(wavorly::NeuTextStyle selectedLabel MEMBER selectedLabel)
    Q_PROPERTY(wavorly::NeuTextStyle unselectedLabel MEMBER unselectedLabel)
    Q_PROPERTY(QColor pressedOverlay MEMBER pressedOverlay)
    Q_PROPERTY(QColor hoveredOverlay MEMBER hoveredOverlay)
public:
    // The indicator covers the whole tab.
    QColor indicatorFill, indicatorStroke;
    qreal indicatorStrokeWidth = 0, indicatorRadius = 0;
    QColor dividerColor;
    qreal dividerHeight = 0;
    NeuTextStyle selectedLabel, unselectedLabel;
    QColor pressedOverlay, hoveredOverlay;
    bool operator==(const NeuTabBarTheme &) const = default;
};

struct NeuSegmentedButtonTheme
{
    Q_GADGET
    Q_PROPERTY(int textWeight MEMBER textWeight)
    Q_PROPERTY(QColor selectedBackground MEMBER selectedBackground)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor selectedForeground MEMBER selectedForeground)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(wavorly::NeuBorder side MEMBER side)
    Q_PROPERTY(qreal radius MEMBER radius)
public:
    int textWeight = 700;
    QColor selectedBackground, background, selectedForeground, foreground;
    NeuBorder side;
    qreal radius = 0;
    bool operator==(const NeuSegmentedButtonTheme &) const = default;
};

struct NeuTheme
{
    Q_GADGET
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily)
    Q_PROPERTY(wavorly::NeuColorScheme colorScheme MEMBER colorScheme)
    Q_PROPERTY(QColor scaffoldBackground MEMBER scaffoldBackground)
    Q_PROPERTY(wavorly::NeuColors extension MEMBER extension)
    Q_PROPERTY(QColor iconColor MEMBER iconColor)
    Q_PROPERTY(wavorly::NeuAppBarTheme appBar MEMBER appBar)
    Q_PROPERTY(wavorly::NeuNavigationBarTheme navigationBar MEMBER navigationBar)
    Q_PROPERTY(wavorly::NeuSurfaceStyle elevatedButton MEMBER elevatedButton)
    Q_PROPERTY(wavorly::NeuSurfaceStyle filledButton MEMBER filledButton)
    Q_PROPERTY(wavorly::NeuSurfaceStyle outlinedButton MEMBER outlinedButton)
    Q_PROPERTY(wavorly::NeuSurfaceStyle textButton MEMBER textButton)
    Q_PROPERTY(wavorly::NeuInputTheme input MEMBER input)
    Q_PROPERTY(wavorly::NeuSurfaceStyle chip MEMBER chip)
    Q_PROPERTY(wavorly::NeuSliderTheme slider MEMBER slider)
    Q_PROPERTY(wavorly::NeuSurfaceStyle card MEMBER card)
    Q_PROPERTY(wavorly::NeuListTileTheme listTile MEMBER listTile)
    Q_PROPERTY(wavorly::NeuBorder divider MEMBER divider)
    Q_PROPERTY(wavorly::NeuTextTheme text MEMBER text)
    Q_PROPERTY(wavorly::NeuSurfaceStyle bottomSheet MEMBER bottomSheet)
    Q_PROPERTY(wavorly::NeuSurfaceStyle dialog MEMBER dialog)
    Q_PROPERTY(wavorly::NeuTextStyle dialogTitle MEMBER dialogTitle)
    Q_PROPERTY(wavorly::NeuSurfaceStyle floatingActionButton MEMBER floatingActionButton)
    Q_PROPERTY(wavorly::NeuSwitchTheme switchTheme MEMBER switchTheme)
    Q_PROPERTY(wavorly::NeuSurfaceStyle snackBar MEMBER snackBar)
    Q_PROPERTY(bool snackBarFloating MEMBER snackBarFloating)
    Q_PROPERTY(wavorly::NeuSurfaceStyle popupMenu MEMBER popupMenu)
    Q_PROPERTY(wavorly::NeuTabBarTheme tabBar MEMBER tabBar)
    Q_PROPERTY(wavorly::NeuInputTheme dropdownMenu MEMBER dropdownMenu)
    Q_PROPERTY(QColor iconButtonForeground MEMBER iconButtonForeground)
    Q_PROPERTY(wavorly::NeuSegmentedButtonTheme segmentedButton MEMBER segmentedButton)
public:
    bool dark = false;
    QString fontFamily; // empty: the toolkit's default font
    NeuColorScheme colorScheme;
    QColor scaffoldBackground;
    NeuColors extension;
    QColor iconColor;
    NeuAppBarTheme appBar;
    NeuNavigationBarTheme navigationBar;
    NeuSurfaceStyle elevatedButton, filledButton, outlinedButton, textButton;
    NeuInputTheme input;
    NeuSurfaceStyle chip;
    NeuSliderTheme slider;
    NeuSurfaceStyle card;
    NeuListTileTheme listTile;
    NeuBorder divider;
    NeuTextTheme text;
    NeuSurfaceStyle bottomSheet; // the border is its top rule only
    NeuSurfaceStyle dialog;      // its text is the content style
    NeuTextStyle dialogTitle;
    NeuSurfaceStyle floatingActionButton;
    NeuSwitchTheme switchTheme;
    NeuSurfaceStyle snackBar;
    bool snackBarFloating = true;
    NeuSurfaceStyle popupMenu;
    NeuTabBarTheme tabBar;
    NeuInputTheme dropdownMenu;
    QColor iconButtonForeground;
    NeuSegmentedButtonTheme segmentedButton;

    bool operator==(const NeuTheme &) const = default;
};

// The nine standard weights: 450 becomes 400, 950 is 900, 50 is 100.
int standardWeight(int weight);

NeuTheme buildNeuTheme(const NeuTokens &tokens, Brightness brightness);
NeuSliderTheme neuSliderTheme(const NeuColors &colors, std::optional<QColor> inactiveTrack = std::nullopt);

// Colours and sizes interpolated by t; everything else (texts, weights, flags, the tokens) switches at
// t = 0.5. The app root's theme animation runs through it.
NeuTheme lerpTheme(const NeuTheme &a, const NeuTheme &b, qreal t);

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::NeuTextStyle)
Q_DECLARE_METATYPE(wavorly::NeuTextTheme)
Q_DECLARE_METATYPE(wavorly::NeuColorScheme)
Q_DECLARE_METATYPE(wavorly::NeuSurfaceStyle)
Q_DECLARE_METATYPE(wavorly::NeuAppBarTheme)
Q_DECLARE_METATYPE(wavorly::NeuNavigationBarTheme)
Q_DECLARE_METATYPE(wavorly::NeuInputTheme)
Q_DECLARE_METATYPE(wavorly::NeuSliderTheme)
Q_DECLARE_METATYPE(wavorly::NeuListTileTheme)
Q_DECLARE_METATYPE(wavorly::NeuSwitchTheme)
Q_DECLARE_METATYPE(wavorly::NeuTabBarTheme)
Q_DECLARE_METATYPE(wavorly::NeuSegmentedButtonTheme)
Q_DECLARE_METATYPE(wavorly::NeuTheme)
