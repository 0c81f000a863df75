#include "services/TranscriptParser.h"

#include "services/TranscriptText.h"

#include "core/Async.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <memory>

namespace wavorly::transcript {

namespace {

// Seconds given as a JSON number or as a text holding one.
Time jsonSeconds(const QJsonValue &value)
{
    std::optional<double> seconds;
    if (value.isDouble())
        seconds = value.toDouble();
    else if (value.isString())
        seconds = decimal(value.toString(), false);
    return seconds ? fromMilliseconds(*seconds * 1000) : std::nullopt;
}

// The first of the keys that is present and not null.
QJsonValue firstOf(const QJsonObject &object, QLatin1StringView key, QLatin1StringView fallback)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() ? object.value(fallback) : value;
}

QString jsonText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isString())
        return value.toString();
    // Numbers, booleans, arrays and objects as their JSON text.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.sliced(1, json.size() - 2));
}

// Empty when the text is no JSON segment list, or one without a usable segment.
QList<TranscriptCue> jsonSegments(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    QJsonArray segments;
    if (document.isObject()) {
        const QJsonValue member = document.object().value(QLatin1StringView("segments"));
        if (!member.isArray())
            return {};
        segments = member.toArray();
    } else if (document.isArray()) {
        segments = document.array();
    } else {
        return {};
    }
    QList<TranscriptCue> cues;
    for (const QJsonValue &element : std::as_const(segments)) {
        if (!element.isObject())
            continue;
        const QJsonObject segment = element.toObject();
        const QJsonValue body = firstOf(segment, QLatin1StringView("body"), QLatin1StringView("text"));
        const QString words = trimmed(withoutControls(jsonText(body))).toString();
        if (words.isEmpty())
            continue;
        const QJsonValue speaker = segment.value(QLatin1StringView("speaker"));
        if (!speaker.isString() && !speaker.isNull() && !speaker.isUndefined())
            return {}; // a document with speakers of another shape is not one we know
        TranscriptCue cue;
        cue.start = jsonSeconds(firstOf(segment, QLatin1StringView("startTime"), QLatin1StringView("start")));
        cue.end = jsonSeconds(firstOf(segment, QLatin1StringView("endTime"), QLatin1StringView("end")));
        cue.text = words;
        if (speaker.isString())
            cue.speaker = trimmed(withoutControls(speaker.toString())).toString();
        if (cue.speaker && cue.speaker->isEmpty())
            cue.speaker.reset();
        cues.append(std::move(cue));
    }
    return cues;
}

enum class Reading { Json, Other };

// The cues of the text in the first format that reads it, and which format that was.
QList<TranscriptCue> readCues(const QString &text, const QString &typeText, Reading &reading)
{
    const QString type = typeText.toLower();
    const QStringView head = trimmedLeft(text);
    reading = Reading::Other;
    if (type.contains(QLatin1StringView("json")) || head.startsWith(u'{') || head.startsWith(u'[')) {
        QList<TranscriptCue> cues = jsonSegments(text);
        if (!cues.isEmpty()) {
            reading = Reading::Json;
            return cues;
        }
    }
    if (type.contains(QLatin1StringView("vtt")) || head.startsWith(QLatin1StringView("WEBVTT"))
        || type.contains(QLatin1StringView("srt")) || type.contains(QLatin1StringView("subrip"))
        || looksLikeSubRip(head))
        return cueBlocks(text);
    if (type.contains(QLatin1StringView("html")) || head.startsWith(u'<'))
        return htmlCues(text);
    return plainCues(text);
}

// Qt's pattern engine matches nothing at all in a text holding a lone surrogate; one U+FFFD for each
// keeps every offset and every match as it would be. NUL becomes U+FFFD too, as WebVTT reads it, so that
// a time stamp holding one is no time stamp.
QString readable(const QString &source)
{
    QString text = source;
    if (text.contains(QChar(0)))
        text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    if (!text.isValidUtf16()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
    }
    return text;
}

int rank(const QString &type)
{
    const QString t = type.toLower();
    if (t.contains(QLatin1StringView("json")))
        return 0;
    if (t.contains(QLatin1StringView("vtt")))
        return 1;
    if (t.contains(QLatin1StringView("srt")) || t.contains(QLatin1StringView("subrip")))
        return 2;
    if (t.contains(QLatin1StringView("html")))
        return 4;
    return 3;
}

} // namespace

} // namespace wavorly::transcript

namespace wavorly {

std::optional<TranscriptRef> pickTranscript(const QList<TranscriptRef> &refs)
{
    auto better = [](const TranscriptRef &a, const TranscriptRef &b) {
        return transcript::rank(a.type) < transcript::rank(b.type);
    };
    const auto best = std::min_element(refs.cbegin(), refs.cend(), better); // the first of the best
    if (best == refs.cend())
        return std::nullopt;
    return *best;
}

QList<TranscriptCue> readTranscriptCues(const QString &text, const QString &type)
{
    transcript::Reading reading;
    return transcript::readCues(transcript::readable(text), type, reading);
}

QList<TranscriptCue> parseTranscript(const QString &text, const QString &type)
{
    transcript::Reading reading;
    QList<TranscriptCue> cues = transcript::readCues(transcript::readable(text), type, reading);
    return transcript::merged(std::move(cues), reading == transcript::Reading::Json);
}

QCoro::Task<QList<TranscriptCue>> parseTranscriptAsync(QString text, QString type)
{
    // Out of memory there is rethrown to the awaiting caller.
    return onWorkerThread([text = std::move(text), type = std::move(type)] { return parseTranscript(text, type); });
}

} // namespace wavorly
