// Feeds arbitrary bytes to every media record reader: a JsonError is the only allowed failure.
#include "core/Json.h"
#include "models/Podcast.h"
#include "models/PodcastEpisode.h"
#include "models/RadioStation.h"
#include "models/Recording.h"

#include <cstddef>
#include <cstdint>

using namespace wavorly;

namespace {

template <typename Read> void tryRead(Read read)
{
    try {
        read();
    } catch (const json::JsonError &) {
    }
}

// What a reader made, its writer writes, and reading that back writes the same bytes again.
template <typename Record> void readWriteRead(const QJsonObject &object)
{
    QByteArray written;
    try {
        written = Record::fromJson(object).toJson().toJson();
    } catch (const json::JsonError &) {
        return;
    }
    if (Record::fromJson(json::parseObject(written)).toJson().toJson() != written) __builtin_trap();
}

void readEverything(const QJsonObject &object)
{
    readWriteRead<RadioStation>(object);
    readWriteRead<Podcast>(object);
    readWriteRead<PodcastEpisode>(object);
    readWriteRead<TranscriptRef>(object);
    readWriteRead<Recording>(object);
    tryRead([&] {
        const RadioStation s = RadioStation::fromJson(object);
        s.playUrl();
        s.homepageLabel();
        s.placeLabelOmitting({s.country, s.name});
        s.tagList();
    });
    tryRead([&] { PodcastEpisode::fromJson(object).durationLabel(); });
    tryRead([&] { EpisodeProgress::fromJson(object).fraction(); });
    tryRead([&] { PodcastCategory::fromJson(object); });
    tryRead([&] { PodcastPreview::fromJson(object); });
    tryRead([&] {
        const Recording r = Recording::fromJson(object);
        r.displaySubtitle();
        r.duration();
    });
    tryRead([&] { RecordingSearchHit::fromJson(object); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonValue value;
    try {
        value = json::parseValue(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const json::JsonError &) {
        return 0;
    }
    if (value.isObject()) readEverything(value.toObject());
    // Lists of records arrive as arrays of objects.
    if (value.isArray())
        for (const QJsonValue &entry : value.toArray())
            if (entry.isObject()) readEverything(entry.toObject());
    return 0;
}
