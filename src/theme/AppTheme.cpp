#include "theme/AppTheme.h"

#include "theme/ScriptFonts.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

namespace wavorly {

AppTheme::AppTheme(QObject *parent) : QObject(parent)
{
    systemIsDark_ = [] { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; };
    light_ = buildNeuTheme(tokens_, Brightness::Light);
    dark_ = buildNeuTheme(tokens_, Brightness::Dark);
    current_ = targetTheme();
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(animationMs);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        current_ = lerpTheme(from_, targetTheme(), value.toReal());
        Q_EMIT themeChanged();
    });
    connect(&animation_, &QVariantAnimation::stateChanged, this, [this] { Q_EMIT animatingChanged(); });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        current_ = targetTheme();
        Q_EMIT themeChanged();
    });
}

void AppTheme::setThemeMode(ThemeMode mode)
{
    if (mode_ == mode)
        return;
    const bool wasDark = isDark();
    mode_ = mode;
    Q_EMIT themeModeChanged();
    if (wasDark != isDark())
        retarget();
}

void AppTheme::setTokens(const NeuTokens &tokens)
{
    if (tokens_ == tokens)
        return;
    tokens_ = tokens;
    light_ = buildNeuTheme(tokens_, Brightness::Light);
    dark_ = buildNeuTheme(tokens_, Brightness::Dark);
    retarget();
}

void AppTheme::setSystemIsDark(std::function<bool()> systemIsDark)
{
    const bool wasDark = isDark();
    systemIsDark_ = std::move(systemIsDark);
    if (wasDark != isDark())
        retarget();
}

bool AppTheme::isDark() const
{
    switch (mode_) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        break;
    }
    return systemIsDark_ && systemIsDark_();
}

void AppTheme::retarget()
{
    Q_EMIT targetChanged();
    // From wherever the current theme stands, also in the middle of a transition.
    from_ = current_;
    animation_.stop();
    animation_.start();
}

void registerBundledFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    useInterfaceFamily();
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/qt/qml/Wavorly/fonts/LeagueSpartan-Black.otf"));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qWarning().noquote() << "[font] the bundled title font could not be registered";
        return;
    }
    QFont::insertSubstitution(NeuTokens::bundledTitleFamily, families.first());
}

QFont AppTheme::fontFor(const QString &text, const QFont &font) const { return fontForText(text, font); }

QString AppTheme::familyFor(const QString &text, const QString &family) const
{
    QFont font = QGuiApplication::font();
    if (!family.isEmpty())
        font.setFamilies({family});
    const QFont chosen = fontForText(text, font);
    return chosen.families().isEmpty() ? QFontInfo(font).family() : chosen.families().first();
}

} // namespace wavorly
