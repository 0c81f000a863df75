#pragma once
// Song titles from ICY (SHOUTcast) metadata: the framing of metadata blocks within the audio bytes, the
// StreamTitle of a block, and the cleaning that drops placeholders and ad-break markers.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace wavorly {

// Station titles are often not UTF-8: bytes that are not valid UTF-8 are read as Windows-1252 (the
// superset of Latin-1 that such stations actually send) instead of turning into replacement characters.
QString decodeIcyText(const QByteArray &bytes);

// "&#22338;" and "&#x5742;" as the characters they name: on a Latin-1 mount Icecast sends every character
// outside Latin-1 so. References to control characters or to no character stay as they are.
QString decodeNumericCharacterReferences(const QString &text);

// Numeric character references decoded, trimmed title, the attribute form of some station networks turned into "artist - title", or none
// for a title nobody should see.
std::optional<QString> cleanIcyTitle(const QString &raw);
bool isUsableIcyTitle(const QString &title);

// The StreamTitle of one metadata block (trailing zero bytes allowed), cleaned; none without one.
std::optional<QString> parseIcyTitleBlock(const QByteArray &block);

// Follows the interleaving of audio bytes and metadata blocks on one connection.
class IcyMetadataParser
{
public:
    explicit IcyMetadataParser(qint64 metaint) : metaint_(metaint) {}

    // Feeds body bytes; returns the distinct titles completed by them, in order.
    QStringList feed(const QByteArray &bytes);
    qint64 metaint() const { return metaint_; }

private:
    qint64 metaint_;
    qint64 audioCount_ = 0;
    bool inBlock_ = false;
    int blockLength_ = 0;
    QByteArray block_;
    std::optional<QString> lastTitle_;
};

} // namespace wavorly
