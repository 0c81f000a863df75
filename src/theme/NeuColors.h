#pragma once
// The theme extension every screen reads: the effective tokens plus the current palette's colours, and
// the standard box and border drawn from them.

#include "theme/NeuTokens.h"

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <optional>

namespace wavorly {

enum class Brightness { Light, Dark };

struct NeuColors
{
    Q_GADGET
    Q_PROPERTY(wavorly::NeuTokens tokens MEMBER tokens)
    Q_PROPERTY(QColor ink MEMBER ink)
    Q_PROPERTY(QColor paper MEMBER paper)
    Q_PROPERTY(QColor tabStrip MEMBER tabStrip)

public:
    NeuTokens tokens;
    QColor ink;
    QColor paper;
    QColor tabStrip;

    static NeuColors of(const NeuTokens &tokens, Brightness brightness);
    // What a place in the tree gets when its theme carries no extension: the light default colours.
    static NeuColors fallback() { return of(NeuTokens{}, Brightness::Light); }

    struct Changes
    {
        std::optional<QColor> ink, paper, tabStrip;
    };
    NeuColors copyWith(const Changes &changes) const;
    // Content on a surface of `background` (the accent, the player bar): ink is onAccent.
    NeuColors on(const QColor &background) const;
    // Colours interpolated; the tokens are this side's below t = 0.5, the other's from there. Without
    // another extension, this one.
    NeuColors lerp(const NeuColors *other, qreal t) const;

    bool operator==(const NeuColors &) const = default;
};

QColor lerpColor(const QColor &a, const QColor &b, qreal t);
QColor withAlpha(const QColor &color, int alpha);

struct NeuBorder
{
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(qreal width MEMBER width)
public:
    QColor color;
    qreal width = 0;
    bool operator==(const NeuBorder &) const = default;
};

// The standard box: a fill, a uniform ink border, rounded corners and one hard ink shadow.
struct NeuDecoration
{
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(wavorly::NeuBorder border MEMBER border)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(QColor shadowColor MEMBER shadowColor)
    Q_PROPERTY(QPointF shadowOffset MEMBER shadowOffset)
public:
    QColor color;
    NeuBorder border;
    qreal radius = 0;
    QColor shadowColor;
    QPointF shadowOffset; // right and down; no blur, no spread
    bool operator==(const NeuDecoration &) const = default;
};

NeuDecoration neuDecoration(const NeuColors &colors, std::optional<QColor> color = std::nullopt,
                            std::optional<qreal> borderRadius = std::nullopt,
                            std::optional<qreal> offset = std::nullopt);
NeuBorder neuBorder(const NeuColors &colors, std::optional<qreal> width = std::nullopt);

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::NeuColors)
Q_DECLARE_METATYPE(wavorly::NeuBorder)
Q_DECLARE_METATYPE(wavorly::NeuDecoration)
