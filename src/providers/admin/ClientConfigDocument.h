#pragma once
// The client configuration document as the admin console edits it: paths into it, the values that a
// field's typed text stores, the texts that fields show, and its JSON forms. Numbers keep their form: a
// whole real read as 40.0 is shown and written again as 40.0, other numbers in their shortest form.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace wavorly::clientconfig {

// Sets the member at `path` (keys, outermost first; not empty) to `value`, or removes it when there is
// none. Every object on the way is copied (a value of another kind there becomes an empty object), and
// objects that a removal leaves empty go too, up to but not including `root`.
void setDocPath(QJsonObject &root, const QStringList &path, const std::optional<QJsonValue> &value);
// The value at `path`, undefined when absent; a value on the way that is not an object counts as an
// empty object.
QJsonValue valueAt(const QJsonObject &root, const QStringList &path);

// What a field's text stores; none removes the key. All trim the text first.
// Text fields: the trimmed string.
std::optional<QJsonValue> textValue(const QString &text);
// Number fields: an integer when the text reads as one, else a finite decimal, else the trimmed string
// itself ("12px", "nan" and "inf" are kept as strings).
std::optional<QJsonValue> numberValue(const QString &text);
// Id-list fields: the pieces between commas, trimmed, empty ones dropped, in typed order.
std::optional<QJsonValue> idListValue(const QString &text);

// The text a field shows for a document value: strings as they are, numbers as the document writes them,
// other values as compact JSON; empty for absent and null.
QString fieldText(const QJsonValue &value);
// An id-list field's text: the list's items joined with ", ", empty when the value is not a list.
QString idListText(const QJsonValue &value);

// The document with two blanks of indent per level.
QString pretty(const QJsonObject &document);
// Whether the document holds more than `limit` values, members and array items at every depth counted;
// stops counting past the limit, so asking costs little for any document.
bool hasMoreValuesThan(const QJsonObject &document, qsizetype limit);
// The Raw JSON tab's text as a document; throws json::JsonError with the parser's message, or "top level
// must be an object".
QJsonObject parseRaw(const QString &text);

struct Answer
{
    QJsonObject doc;
    std::optional<QJsonObject> meta;
};
// A load or save answer {"doc", "meta"}; throws FormatException when "doc" is not an object, so a
// broken answer can never become an empty working copy.
Answer readAnswer(const QJsonObject &answer);
// "Never saved — clients run on compiled defaults." or "Last saved <updatedAt> by <updatedBy>".
QString metaLine(const std::optional<QJsonObject> &meta);

} // namespace wavorly::clientconfig
