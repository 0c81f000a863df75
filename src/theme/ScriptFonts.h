#pragma once
// One family per text: Qt picks a fallback font glyph by glyph, so a Cyrillic name in the Latin-only
// title face, or a Japanese name with Latin letters in it, switches families mid-word. These pick,
// for the whole text, the first family that has every one of its characters: the style's own, then
// the interface family (Latin, Greek, Cyrillic), then the CJK family (Han, kana, Hangul, and Latin).

#include <QFont>
#include <QString>

namespace wavorly {

// Both come from Debian packages the install script names (fonts-dejavu-core, fonts-wqy-microhei).
inline const QString kInterfaceFamily = QStringLiteral("DejaVu Sans");
inline const QString kCjkFamily = QStringLiteral("WenQuanYi Micro Hei");

// `font` with its family replaced by the one that draws all of `text`; `font` itself when its own
// family does, or when no candidate is installed. With no family covering everything, the one that
// covers most (Qt still falls back for the rest, emoji say).
QFont fontForText(const QString &text, const QFont &font);

// Makes the interface family the application's default font, when it is installed.
void useInterfaceFamily();

} // namespace wavorly
