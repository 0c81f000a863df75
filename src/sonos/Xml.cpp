/*
 * Builds an owned tree from XML text, writes it back and answers simple queries on it. parseXml
 * drives a stream reader and hangs each piece of content on the innermost open element. Elements
 * own their children, so pointers from the query methods last only as long as the tree. writeXml
 * walks the same tree through write(), escaping text and attribute values on the way.
 * filterIllegalXmlChars and prettify work on plain text without the tree.
 */
#include "sonos/Xml.h"

#include "sonos/SonosException.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace wavorly::sonos {

namespace {

// Writing, searching and freeing the tree recurse once per level, so this bounds their stack use
// as well.
constexpr int maxDepth = 256;

// Does not return, which is why the cases in parseXml that end in it need no break. The position
// reported is where the reader stands at the call.
[[noreturn]] void fail(const QXmlStreamReader &reader, const QString &what)
{
    throw XmlException(QStringLiteral("%1 (line %2, column %3)")
                           .arg(what)
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber()));
}

void appendText(XmlElement &element, XmlNode::Kind kind, const QString &text)
{
    XmlNode node;
    node.kind = kind;
    node.text = text;
    element.children.push_back(std::move(node));
}

// Escapes what a parser would otherwise change or misread. A literal carriage return would be read
// back as a line feed, and a tab or line feed inside an attribute as a space, so those go out as
// character references; in element text tab and line feed survive as they are. The > is escaped
// because ]]> may not appear in text.
QString escapeText(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"':
            out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        case u'\r': out += QStringLiteral("&#13;"); break;
        case u'\t':
            out += attribute ? QStringLiteral("&#9;") : QStringLiteral("\t");
            break;
        case u'\n':
            out += attribute ? QStringLiteral("&#10;") : QStringLiteral("\n");
            break;
        default: out += c;
        }
    }
    return out;
}

void write(const XmlElement &element, QString &out, int depth)
{
    out += u'<' + element.qualifiedName;
    // The reader reports namespace declarations apart from attributes, so both lists must be
    // written or prefixes would lose their binding. An empty prefix is the default namespace.
    for (const auto &[prefix, uri] : element.namespaceDeclarations)
        out += (prefix.isEmpty() ? QStringLiteral(" xmlns") : QStringLiteral(" xmlns:") + prefix) +
               QStringLiteral("=\"") + escapeText(uri, true) + u'"';
    for (const XmlAttribute &a : element.attributes)
        out += u' ' + a.qualifiedName + QStringLiteral("=\"") + escapeText(a.value, true) + u'"';
    // An element parsed from a start and an end tag with nothing between comes out the same as a
    // self-closing one.
    if (element.children.empty()) {
        out += QStringLiteral("/>");
        return;
    }
    out += u'>';
    for (const XmlNode &node : element.children) {
        switch (node.kind) {
        case XmlNode::Kind::Element: write(*node.element, out, depth + 1); break;
        case XmlNode::Kind::Text: out += escapeText(node.text, false); break;
        // CDATA, comments and processing instructions go out verbatim, since references are not
        // recognised inside them.
        case XmlNode::Kind::CData: out += QStringLiteral("<![CDATA[") + node.text + QStringLiteral("]]>"); break;
        case XmlNode::Kind::Comment: out += QStringLiteral("<!--") + node.text + QStringLiteral("-->"); break;
        case XmlNode::Kind::ProcessingInstruction: out += QStringLiteral("<?") + node.text + QStringLiteral("?>"); break;
        }
    }
    out += QStringLiteral("</") + element.qualifiedName + u'>';
}

} // namespace

std::optional<QString> XmlElement::attribute(const QString &name) const
{
    for (const XmlAttribute &a : attributes)
        if (a.qualifiedName == name)
            return a.value;
    return std::nullopt;
}

std::optional<QString> XmlElement::attributeByLocalName(const QString &name) const
{
    for (const XmlAttribute &a : attributes)
        if (a.localName == name)
            return a.value;
    return std::nullopt;
}

const XmlElement *XmlElement::firstChild(const QString &name) const
{
    for (const XmlNode &node : children)
        if (node.element && node.element->qualifiedName == name)
            return node.element.get();
    return nullptr;
}

// Matches by namespace, so the prefix the sender chose does not matter.
const XmlElement *XmlElement::firstChild(const QString &uri, const QString &local) const
{
    for (const XmlNode &node : children)
        if (node.element && node.element->localName == local && node.element->namespaceUri == uri)
            return node.element.get();
    return nullptr;
}

QList<const XmlElement *> XmlElement::childElements(const QString &name) const
{
    QList<const XmlElement *> out;
    for (const XmlNode &node : children)
        if (node.element && node.element->qualifiedName == name)
            out.append(node.element.get());
    return out;
}

QList<const XmlElement *> XmlElement::childElements() const
{
    QList<const XmlElement *> out;
    for (const XmlNode &node : children)
        if (node.element)
            out.append(node.element.get());
    return out;
}

QString XmlElement::innerText() const
{
    QString out;
    // Child elements contribute at their place: text a, an element holding c, then text d gives
    // acd. Comments and processing instructions add nothing.
    for (const XmlNode &node : children) {
        if (node.kind == XmlNode::Kind::Text || node.kind == XmlNode::Kind::CData)
            out += node.text;
        else if (node.element)
            out += node.element->innerText();
    }
    return out;
}

const XmlElement *XmlElement::findFirst(const QString &uri, const QString &local) const
{
    // Tests itself before descending and finishes one child's subtree before the next, so a deep
    // match under the first child beats a direct second child.
    if (localName == local && namespaceUri == uri)
        return this;
    for (const XmlNode &node : children)
        if (node.element)
            if (const XmlElement *found = node.element->findFirst(uri, local))
                return found;
    return nullptr;
}

std::unique_ptr<XmlElement> parseXml(const QString &text)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(true);
    std::unique_ptr<XmlElement> root;
    // The path from the root to the innermost open element. The raw pointers stay valid while
    // children vectors grow, because moving an XmlNode moves its unique_ptr and not the element.
    std::vector<XmlElement *> open;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD: fail(reader, QStringLiteral("A document type declaration is not accepted"));
        case QXmlStreamReader::EntityReference:
            fail(reader, QStringLiteral("Entity reference '%1' is not accepted").arg(reader.name()));
        case QXmlStreamReader::StartElement: {
            // 256 levels are accepted; with 256 elements open, the next start tag fails.
            if (open.size() >= maxDepth)
                fail(reader, QStringLiteral("Elements nested too deeply"));
            auto element = std::make_unique<XmlElement>();
            element->qualifiedName = reader.qualifiedName().toString();
            element->localName = reader.name().toString();
            element->namespaceUri = reader.namespaceUri().toString();
            for (const QXmlStreamNamespaceDeclaration &d : reader.namespaceDeclarations())
                element->namespaceDeclarations.append({d.prefix().toString(), d.namespaceUri().toString()});
            for (const QXmlStreamAttribute &a : reader.attributes())
                element->attributes.append({a.qualifiedName().toString(), a.name().toString(),
                                            a.namespaceUri().toString(), a.value().toString()});
            XmlElement *raw = element.get();
            if (open.empty()) {
                root = std::move(element);
            } else {
                XmlNode node;
                node.kind = XmlNode::Kind::Element;
                node.element = std::move(element);
                open.back()->children.push_back(std::move(node));
            }
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement: open.pop_back(); break;
        case QXmlStreamReader::Characters:
            // Outside the root nothing is open; white space, comments and processing instructions
            // there are dropped.
            if (!open.empty())
                appendText(*open.back(), reader.isCDATA() ? XmlNode::Kind::CData : XmlNode::Kind::Text,
                           reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            if (!open.empty())
                appendText(*open.back(), XmlNode::Kind::Comment, reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (!open.empty()) {
                const QString data = reader.processingInstructionData().toString();
                appendText(*open.back(), XmlNode::Kind::ProcessingInstruction,
                           reader.processingInstructionTarget().toString() +
                               (data.isEmpty() ? QString() : u' ' + data));
            }
            break;
        default: break;
        }
    }
    // A parse error ends the loop just as the normal end does, so the partial tree must be
    // rejected here.
    if (reader.hasError())
        fail(reader, reader.errorString());
    if (!root)
        throw XmlException(QStringLiteral("No root element"));
    return root;
}

QString writeXml(const XmlElement &element)
{
    QString out;
    write(element, out, 0);
    return out;
}

bool isIllegalXmlCodeUnit(char16_t c)
{
    // The gaps let through tab (09), line feed (0A), carriage return (0D) and NEL (85). Halves of
    // a valid pair count as illegal too, so a caller has to recognise pairs first, as
    // filterIllegalXmlChars does.
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x84) ||
           (c >= 0x86 && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDDF) ||
           c == 0xFFFE || c == 0xFFFF;
}

QString filterIllegalXmlChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Pairs are tested first and both halves consumed: D83D DE00 stays whole, while D83D
        // followed by the letter b loses the D83D and keeps the b.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(i + 1);
            ++i;
            continue;
        }
        if (!isIllegalXmlCodeUnit(c))
            out += text.at(i);
    }
    return out;
}

QString prettify(const QString &xml)
{
    QXmlStreamReader reader(xml);
    QString out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    while (!reader.atEnd()) {
        reader.readNext();
        // Gives up before the writer can copy a DTD or an unresolved entity; such input comes back
        // as it was.
        if (reader.tokenType() == QXmlStreamReader::DTD || reader.tokenType() == QXmlStreamReader::EntityReference)
            return xml;
        if (reader.hasError())
            break;
        if (reader.tokenType() == QXmlStreamReader::StartDocument && reader.documentVersion().isEmpty())
            continue; // no declaration of our own
        writer.writeCurrentToken(reader);
    }
    if (reader.hasError())
        return xml;
    // With no declaration written, auto-formatting starts the first element on a new line, which
    // is cut here.
    while (out.startsWith(u'\n'))
        out.remove(0, 1);
    return out;
}

} // namespace wavorly::sonos
