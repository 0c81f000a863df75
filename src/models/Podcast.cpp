#include "models/Podcast.h"

namespace wavorly {

Podcast Podcast::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("Podcast"));
    Podcast p;
    p.showId = r.text(QStringLiteral("show_id"));
    p.feedUrl = r.text(QStringLiteral("feed_url"));
    p.title = r.text(QStringLiteral("title"));
    p.author = r.text(QStringLiteral("author"));
    p.description = r.text(QStringLiteral("description"));
    p.imageUrl = r.text(QStringLiteral("image_url"));
    p.homepage = r.text(QStringLiteral("homepage"));
    p.categories = r.text(QStringLiteral("categories"));
    p.episodeCount = r.number(QStringLiteral("episode_count"));
    p.lastPublishedAt = feedTime(r.lenientDateTime(QStringLiteral("last_published_at")));
    return p;
}

json::Value Podcast::toJson() const
{
    return json::Object()
        .add(QStringLiteral("show_id"), showId)
        .add(QStringLiteral("feed_url"), feedUrl)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("author"), author)
        .add(QStringLiteral("description"), description)
        .add(QStringLiteral("image_url"), imageUrl)
        .add(QStringLiteral("homepage"), homepage)
        .add(QStringLiteral("categories"), categories)
        .add(QStringLiteral("episode_count"), episodeCount)
        .add(QStringLiteral("last_published_at"),
             lastPublishedAt ? json::Value(json::formatDateTime(*lastPublishedAt)) : json::Value(nullptr))
        .value();
}

QVariant Podcast::lastPublishedAtForQml() const
{
    return lastPublishedAt ? QVariant(*lastPublishedAt) : QVariant();
}

PodcastCategory PodcastCategory::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("PodcastCategory"));
    // The id is checked but not kept; any number will do, so no range limit applies.
    if (!r.isAbsent(QStringLiteral("id")) && !object.value(QStringLiteral("id")).isDouble())
        r.fail(QStringLiteral("id"), QStringLiteral("a number"));
    return PodcastCategory{r.text(QStringLiteral("name"))};
}

PodcastPreview PodcastPreview::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("PodcastPreview"));
    PodcastPreview preview;
    preview.show = Podcast::fromJson(r.requiredObject(QStringLiteral("show")));
    for (const QJsonValue &entry : r.optionalArray(QStringLiteral("episodes")).value_or(QJsonArray())) {
        if (!entry.isObject()) r.fail(QStringLiteral("episodes"), QStringLiteral("an array of objects"));
        preview.episodes.append(PodcastEpisode::fromJson(entry.toObject()));
    }
    return preview;
}

} // namespace wavorly
