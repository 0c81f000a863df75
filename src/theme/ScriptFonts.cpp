#include "theme/ScriptFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QGuiApplication>
#include <QHash>

namespace wavorly {

namespace {

bool installedFamily(const QString &family)
{
    static QHash<QString, bool> known;
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return *it;
    const bool installed = QFontDatabase::hasFamily(family);
    known.insert(family, installed);
    return installed;
}

// How many of the text's visible characters the family's own font has (no fallback counted).
qsizetype coveredBy(const QString &family, const QList<uint> &characters, const QFont &like)
{
    QFont font(like);
    font.setFamilies({family});
    // The one font file itself: QFontMetrics would count what the fallback fonts have too.
    const QRawFont raw = QRawFont::fromFont(font);
    qsizetype covered = 0;
    for (const uint c : characters)
        covered += raw.supportsCharacter(c) ? 1 : 0;
    return covered;
}

} // namespace

QFont fontForText(const QString &text, const QFont &font)
{
    QList<uint> characters;
    for (const uint c : text.toUcs4())
        if (!QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control && QChar::category(c) != QChar::Other_Format)
            characters.append(c);
    if (characters.isEmpty())
        return font;
    const QString own = QFontInfo(font).family();
    QStringList candidates{own};
    for (const QString &family : {kInterfaceFamily, kCjkFamily})
        if (family != own && installedFamily(family))
            candidates.append(family);
    QString best = own;
    qsizetype bestCovered = -1;
    for (const QString &family : candidates) {
        const qsizetype covered = coveredBy(family, characters, font);
        if (covered == characters.size()) {
            best = family;
            break;
        }
        if (covered > bestCovered) {
            best = family;
            bestCovered = covered;
        }
    }
    if (best == own)
        return font;
    QFont out(font);
    out.setFamilies({best});
    return out;
}

void useInterfaceFamily()
{
    if (!installedFamily(kInterfaceFamily))
        return;
    QFont font = QGuiApplication::font();
    font.setFamilies({kInterfaceFamily});
    QGuiApplication::setFont(font);
}

} // namespace wavorly
