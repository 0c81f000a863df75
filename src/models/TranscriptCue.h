#pragma once
// One timed paragraph of a podcast transcript.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

namespace wavorly {

struct TranscriptCue
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QVariant startMs READ startMsForQml CONSTANT)
    Q_PROPERTY(QVariant endMs READ endMsForQml CONSTANT)
    Q_PROPERTY(QVariant speaker READ speakerForQml CONSTANT)

public:
    std::optional<std::chrono::milliseconds> start;
    std::optional<std::chrono::milliseconds> end;
    QString text;
    std::optional<QString> speaker;

    friend bool operator==(const TranscriptCue &, const TranscriptCue &) = default;

private:
    // QML has no optional: absent values reach it as undefined.
    QVariant startMsForQml() const;
    QVariant endMsForQml() const;
    QVariant speakerForQml() const;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::TranscriptCue)
