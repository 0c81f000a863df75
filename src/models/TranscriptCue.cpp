/*
 * Wraps each optional of a cue in a QVariant, times as qint64 milliseconds; without a value the
 * QVariant is invalid.
 */
#include "models/TranscriptCue.h"

namespace wavorly {

QVariant TranscriptCue::startMsForQml() const
{
    return start ? QVariant(qint64(start->count())) : QVariant();
}

QVariant TranscriptCue::endMsForQml() const
{
    return end ? QVariant(qint64(end->count())) : QVariant();
}

QVariant TranscriptCue::speakerForQml() const
{
    return speaker ? QVariant(*speaker) : QVariant();
}

} // namespace wavorly
