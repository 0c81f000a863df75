#pragma once
// The list an item was started from, for next and previous: stations, episodes of one show, or
// recordings; at most one kind at a time, and only when the item is in its list.

#include "models/Podcast.h"
#include "models/PodcastEpisode.h"
#include "models/RadioStation.h"
#include "models/Recording.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace wavorly {

class SkipLists
{
public:
    void setStations(const std::optional<QList<RadioStation>> &context, const RadioStation &station);
    void setEpisodes(const std::optional<QList<PodcastEpisode>> &context, const PodcastEpisode &episode,
                     const Podcast &podcast);
    void setRecordings(const std::optional<QList<Recording>> &context, const Recording &recording);
    void clear();

    bool canSkip() const;
    // The lists as a replay or a change of output hands them on; none when empty.
    std::optional<QList<RadioStation>> stations() const;
    std::optional<QList<PodcastEpisode>> episodes() const;
    std::optional<QList<Recording>> recordings() const;
    // The stream URLs of the stations after and before the one playing, for the relay's prefetch.
    QStringList neighbourUrls() const;

    // What `delta` steps from the item playing lead to. "Next" walks episode and recording lists
    // towards their start: they are listed newest first.
    struct Step
    {
        std::optional<RadioStation> station;
        std::optional<PodcastEpisode> episode;
        std::optional<Podcast> podcast;
        std::optional<Recording> recording;
    };
    Step step(int delta) const;

private:
    QList<RadioStation> stations_;
    int stationIndex_ = -1;
    QList<PodcastEpisode> episodes_;
    int episodeIndex_ = -1;
    std::optional<Podcast> podcast_;
    QList<Recording> recordings_;
    int recordingIndex_ = -1;
};

} // namespace wavorly
