#include "app/Container.h"

#include "core/Errors.h"
#include "providers/podcasts/TranscriptCues.h"

namespace wavorly {

namespace {

// The podcast client does not read transcripts yet; until it does, every fetch fails and the screen
// says so with its Retry.
QCoro::Task<QString> noTranscriptText(QString)
{
    throw WavorlyException(QStringLiteral("Transcripts cannot be fetched in this build"));
    co_return QString();
}

} // namespace

TranscriptCuesProvider &Container::transcriptCues()
{
    if (!transcriptCues_)
        transcriptCues_ = new TranscriptCuesProvider(&noTranscriptText, this);
    return *transcriptCues_;
}

} // namespace wavorly
