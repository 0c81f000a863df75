#include "providers/playback/SkipLists.h"

namespace wavorly {

namespace {

// Where `item` stands in the list a start came from, by its id; -1 when it is not there or there is none.
template <typename T, typename Id>
int indexIn(const std::optional<QList<T>> &context, Id T::*id, const T &item)
{
    if (!context)
        return -1;
    for (qsizetype i = 0; i < context->size(); ++i)
        if (context->at(i).*id == item.*id)
            return int(i);
    return -1;
}

template <typename T>
std::optional<QList<T>> unlessEmpty(const QList<T> &list)
{
    return list.isEmpty() ? std::nullopt : std::optional<QList<T>>(list);
}

int wrap(qsizetype i, qsizetype n) { return int(((i % n) + n) % n); }

} // namespace

void SkipLists::setStations(const std::optional<QList<RadioStation>> &context, const RadioStation &station)
{
    clear();
    if (const int i = indexIn(context, &RadioStation::stationUuid, station); i >= 0) {
        stations_ = *context;
        stationIndex_ = i;
    }
}

void SkipLists::setEpisodes(const std::optional<QList<PodcastEpisode>> &context, const PodcastEpisode &episode,
                            const Podcast &podcast)
{
    clear();
    if (const int i = indexIn(context, &PodcastEpisode::episodeId, episode); i >= 0) {
        episodes_ = *context;
        episodeIndex_ = i;
        podcast_ = podcast;
    }
}

void SkipLists::setRecordings(const std::optional<QList<Recording>> &context, const Recording &recording)
{
    clear();
    if (const int i = indexIn(context, &Recording::id, recording); i >= 0) {
        recordings_ = *context;
        recordingIndex_ = i;
    }
}

void SkipLists::clear() { *this = SkipLists(); }

bool SkipLists::canSkip() const { return stations_.size() > 1 || episodes_.size() > 1 || recordings_.size() > 1; }

std::optional<QList<RadioStation>> SkipLists::stations() const { return unlessEmpty(stations_); }
std::optional<QList<PodcastEpisode>> SkipLists::episodes() const { return unlessEmpty(episodes_); }
std::optional<QList<Recording>> SkipLists::recordings() const { return unlessEmpty(recordings_); }

QStringList SkipLists::neighbourUrls() const
{
    const auto n = stations_.size();
    QStringList urls;
    if (n <= 1 || stationIndex_ < 0)
        return urls;
    for (const qsizetype index : {(stationIndex_ + 1) % n, (stationIndex_ - 1 + n) % n}) {
        const QString url = stations_.at(index).playUrl();
        if (!url.isEmpty() && !urls.contains(url))
            urls << url;
    }
    return urls;
}

SkipLists::Step SkipLists::step(int delta) const
{
    Step next;
    if (stations_.size() >= 2 && stationIndex_ >= 0)
        next.station = stations_[wrap(stationIndex_ + delta, stations_.size())];
    else if (episodes_.size() > 1 && episodeIndex_ >= 0 && podcast_) {
        next.episode = episodes_[wrap(episodeIndex_ - delta, episodes_.size())];
        next.podcast = podcast_;
    } else if (recordings_.size() > 1 && recordingIndex_ >= 0)
        next.recording = recordings_[wrap(recordingIndex_ - delta, recordings_.size())];
    return next;
}

} // namespace wavorly
