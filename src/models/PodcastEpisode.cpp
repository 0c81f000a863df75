#include "models/PodcastEpisode.h"


#include <algorithm>

namespace wavorly {

std::optional<QDateTime> feedTime(const std::optional<QDateTime> &parsed)
{
    if (!parsed || parsed->timeSpec() != Qt::LocalTime)
        return parsed;
    return QDateTime(parsed->date(), parsed->time(), Qt::UTC);
}

TranscriptRef TranscriptRef::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("TranscriptRef"));
    return TranscriptRef{r.text(QStringLiteral("url")), r.text(QStringLiteral("type")),
                         r.text(QStringLiteral("language"))};
}

json::Value TranscriptRef::toJson() const
{
    return json::Object()
        .add(QStringLiteral("url"), url)
        .addIf(!type.isEmpty(), QStringLiteral("type"), type)
        .addIf(!language.isEmpty(), QStringLiteral("language"), language)
        .value();
}

PodcastEpisode PodcastEpisode::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("PodcastEpisode"));
    PodcastEpisode e;
    e.episodeId = r.text(QStringLiteral("episode_id"));
    e.showId = r.text(QStringLiteral("show_id"));
    e.title = r.text(QStringLiteral("title"));
    e.description = r.text(QStringLiteral("description"));
    e.audioUrl = r.text(QStringLiteral("audio_url"));
    e.durationSeconds = r.optionalNumber(QStringLiteral("duration_seconds"));
    e.imageUrl = r.text(QStringLiteral("image_url"));
    e.publishedAt = feedTime(r.lenientDateTime(QStringLiteral("published_at")));
    // Feeds carry stray entries; only objects count, and a ref without a url is useless.
    for (const QJsonValue &entry : r.optionalArray(QStringLiteral("transcripts")).value_or(QJsonArray())) {
        if (!entry.isObject()) continue;
        TranscriptRef ref = TranscriptRef::fromJson(entry.toObject());
        if (!ref.url.isEmpty()) e.transcripts.append(std::move(ref));
    }
    return e;
}

json::Value PodcastEpisode::toJson() const
{
    std::vector<json::Value> refs;
    refs.reserve(transcripts.size());
    for (const TranscriptRef &ref : transcripts)
        refs.push_back(ref.toJson());
    return json::Object()
        .add(QStringLiteral("episode_id"), episodeId)
        .add(QStringLiteral("show_id"), showId)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("audio_url"), audioUrl)
        .add(QStringLiteral("description"), description)
        .add(QStringLiteral("duration_seconds"), durationSeconds)
        .add(QStringLiteral("image_url"), imageUrl)
        .addIf(!transcripts.isEmpty(), QStringLiteral("transcripts"), json::Value::array(std::move(refs)))
        .add(QStringLiteral("published_at"),
             publishedAt ? json::Value(json::formatDateTime(*publishedAt)) : json::Value(nullptr))
        .value();
}

std::optional<QString> PodcastEpisode::durationLabel() const
{
    if (!durationSeconds || *durationSeconds <= 0) return std::nullopt;
    const qint64 hours = *durationSeconds / 3600;
    const qint64 minutes = (*durationSeconds % 3600) / 60;
    if (hours == 0) return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes, 2, 10, QChar(u'0'));
}

QVariant PodcastEpisode::durationSecondsForQml() const
{
    return durationSeconds ? QVariant(*durationSeconds) : QVariant();
}

QVariant PodcastEpisode::publishedAtForQml() const
{
    return publishedAt ? QVariant(*publishedAt) : QVariant();
}

QVariant PodcastEpisode::durationLabelForQml() const
{
    const auto label = durationLabel();
    return label ? QVariant(*label) : QVariant();
}

EpisodeProgress EpisodeProgress::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("EpisodeProgress"));
    EpisodeProgress p;
    p.episodeId = r.text(QStringLiteral("episode_id"));
    p.positionSeconds = r.number(QStringLiteral("position_seconds"));
    p.durationSeconds = r.optionalNumber(QStringLiteral("duration_seconds"));
    // Anything but the literal true (the text "true", 1, ...) means not completed.
    const QJsonValue completed = object.value(QStringLiteral("completed"));
    p.completed = completed.isBool() && completed.toBool();
    return p;
}

std::optional<double> EpisodeProgress::fraction() const
{
    if (!durationSeconds || *durationSeconds <= 0) return std::nullopt;
    return std::clamp(double(positionSeconds) / double(*durationSeconds), 0.0, 1.0);
}

QVariant EpisodeProgress::fractionForQml() const
{
    const auto f = fraction();
    return f ? QVariant(*f) : QVariant();
}

} // namespace wavorly
