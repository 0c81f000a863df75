#include "app/Container.h"

#include "providers/podcasts/TranscriptCues.h"
#include "services/PodcastApi.h"

namespace wavorly {

namespace {

// Holds the client for the whole fetch: a new token may replace the container's client meanwhile.
QCoro::Task<QString> fetchTranscript(std::shared_ptr<PodcastApi> api, QString url)
{
    co_return co_await api->transcriptText(std::move(url));
}

} // namespace

TranscriptCuesProvider &Container::transcriptCues()
{
    if (!transcriptCues_)
        transcriptCues_ = new TranscriptCuesProvider(
            [this](QString url) { return fetchTranscript(podcastApi(), std::move(url)); }, this);
    return *transcriptCues_;
}

} // namespace wavorly
