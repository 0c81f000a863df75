#pragma once
// The theme of the window: the light and the dark theme built from the effective tokens, the user's
// theme mode, and the current theme that QML reads. A change of tokens or mode moves the current theme
// to the new one over 200 ms.

#include "theme/NeuTheme.h"

#include <QObject>
#include <QVariantAnimation>

namespace wavorly {

class AppTheme : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ThemeMode themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY targetChanged)
    Q_PROPERTY(wavorly::NeuTokens tokens READ tokens NOTIFY targetChanged)
    Q_PROPERTY(wavorly::NeuTheme lightTheme READ lightTheme NOTIFY targetChanged)
    Q_PROPERTY(wavorly::NeuTheme darkTheme READ darkTheme NOTIFY targetChanged)
    Q_PROPERTY(wavorly::NeuTheme theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(wavorly::NeuColors colors READ colors NOTIFY themeChanged)
    Q_PROPERTY(wavorly::NeuColors onAccent READ onAccent NOTIFY themeChanged)
    Q_PROPERTY(wavorly::NeuDecoration decoration READ decoration NOTIFY themeChanged)
    Q_PROPERTY(bool animating READ isAnimating NOTIFY animatingChanged)
    // The widest a screen's content grows; wider windows centre it (app bars and backgrounds span).
    Q_PROPERTY(qreal maxContentWidth READ maxContentWidth CONSTANT)

public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    static constexpr int animationMs = 200;
    // Lines of body text stay readable up to about this width (Material's wide layouts: 840-1040).
    static constexpr qreal readableWidth = 960;

    explicit AppTheme(QObject *parent = nullptr);

    ThemeMode themeMode() const { return mode_; }
    void setThemeMode(ThemeMode mode);
    void setTokens(const NeuTokens &tokens);
    // Where "system" looks; by default the platform palette's window colour.
    void setSystemIsDark(std::function<bool()> systemIsDark);

    bool isDark() const;
    const NeuTokens &tokens() const { return tokens_; }
    const NeuTheme &lightTheme() const { return light_; }
    const NeuTheme &darkTheme() const { return dark_; }
    const NeuTheme &targetTheme() const { return isDark() ? dark_ : light_; }
    const NeuTheme &theme() const { return current_; }
    NeuColors colors() const { return current_.extension; }
    NeuColors onAccent() const { return current_.extension.on(current_.extension.tokens.accent); }
    NeuDecoration decoration() const { return neuDecoration(current_.extension); }
    bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

    // The colours on a surface of `background`, for content drawn on it.
    Q_INVOKABLE wavorly::NeuColors on(const QColor &background) const { return current_.extension.on(background); }
    // `font` in the one family that draws all of `text` (names in any script: see ScriptFonts.h).
    Q_INVOKABLE QFont fontFor(const QString &text, const QFont &font) const;
    // The same as a family name, for labels that set only their family ("": the default font's).
    Q_INVOKABLE QString familyFor(const QString &text, const QString &family) const;
    // The margin on each side that centres content of at most maxContentWidth in `width`.
    Q_INVOKABLE qreal sideInset(qreal width) const { return width > readableWidth ? (width - readableWidth) / 2 : 0; }
    qreal maxContentWidth() const { return readableWidth; }

Q_SIGNALS:
    void themeModeChanged();
    void targetChanged();
    void themeChanged();
    void animatingChanged();

private:
    void retarget();

    ThemeMode mode_ = ThemeMode::System;
    NeuTokens tokens_;
    NeuTheme light_;
    NeuTheme dark_;
    NeuTheme from_;
    NeuTheme current_;
    std::function<bool()> systemIsDark_;
    QVariantAnimation animation_;
};

// Registers the fonts that ship with the app; "GoblinOne" among them; and makes the interface family
// the default font. Safe to call more than once.
void registerBundledFonts();

} // namespace wavorly
