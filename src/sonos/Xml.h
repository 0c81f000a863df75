#pragma once
// A small XML tree read with QXmlStreamReader: no DTD is accepted and no entity other than the five
// predefined ones is expanded, so text from the network cannot pull in anything. Also the filter for
// characters that XML forbids and the pretty-printer used by logs.

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace wavorly::sonos {

struct XmlAttribute
{
    QString qualifiedName;
    QString localName;
    QString namespaceUri;
    QString value;
};

class XmlElement;

struct XmlNode
{
    enum class Kind { Element, Text, CData, Comment, ProcessingInstruction };
    Kind kind = Kind::Text;
    QString text; // text, CDATA or comment content; "target data" of a processing instruction
    std::unique_ptr<XmlElement> element;
};

class XmlElement
{
public:
    QString qualifiedName; // prefix included
    QString localName;
    QString namespaceUri;
    QList<std::pair<QString, QString>> namespaceDeclarations; // (prefix, uri) as declared on this element
    QList<XmlAttribute> attributes;
    std::vector<XmlNode> children;

    // Attribute by its full name (prefix included), or by local name in any namespace.
    std::optional<QString> attribute(const QString &qualifiedName) const;
    std::optional<QString> attributeByLocalName(const QString &localName) const;

    // Child elements by full name (prefix included), or by namespace and local name.
    const XmlElement *firstChild(const QString &qualifiedName) const;
    const XmlElement *firstChild(const QString &namespaceUri, const QString &localName) const;
    QList<const XmlElement *> childElements(const QString &qualifiedName) const;
    QList<const XmlElement *> childElements() const;

    // All text and CDATA below this element, in document order.
    QString innerText() const;

    // This element or the first element below it, in document order, with that namespace and local name.
    const XmlElement *findFirst(const QString &namespaceUri, const QString &localName) const;
};

// Well-formed XML 1.0 with namespaces; throws XmlException on any error, a DTD or a nesting past 256.
std::unique_ptr<XmlElement> parseXml(const QString &text);

// The element written again as compact XML, without a declaration or added whitespace.
QString writeXml(const XmlElement &element);

// The UTF-16 code units that XML 1.0 forbids or discourages (controls, C1 controls but NEL, surrogates,
// the noncharacters FDD0-FDDF, FFFE, FFFF).
bool isIllegalXmlCodeUnit(char16_t unit);
// Removes those code units, except that a well-formed surrogate pair stays: characters outside the
// Basic Multilingual Plane (emoji) survive, only lone surrogates go.
QString filterIllegalXmlChars(const QString &text);

// The XML parsed and written again with line breaks and an indent of two spaces; text that does not
// parse comes back unchanged. For logs only.
QString prettify(const QString &xml);

} // namespace wavorly::sonos
