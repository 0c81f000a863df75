#pragma once
// The stand-in's podcasts: a demo catalogue made in code (the same on every run) and a few shows that
// only the directory knows until somebody adds their feed, served under "/api/podcasts/..." (shows and
// their episodes, feed previews, categories, the trending chart, the directory search, adding feeds,
// the OPML import, subscriptions, listening progress, transcripts). The episodes' audio, artwork and
// transcript files come from the stand-in itself under "/media/podcasts/...". Episode positions and the
// now-playing record stay StandinMedia's and StandinRelay's.

#include "StandinMedia.h"

#include <QString>

#include <optional>

namespace wavorly::test {

class StandinServer;

// Facts about the demo data that tests lean on.
struct DemoPodcasts
{
    // A catalogue show with more episodes than one page of 50.
    static constexpr const char *longShowId = "loopback-hour";
    static constexpr int longShowEpisodes = 60;
    // A show the catalogue lacks until its feed is added (the directory and the chart know it).
    static constexpr const char *directoryShowId = "signal-and-noise";
    // Shows in the catalogue before anything is added.
    static constexpr int catalogueShows = 5;
    // The OPML import refuses a larger text with 413.
    static constexpr qsizetype maxOpmlBytes = 1024 * 1024;
    // Every episode's audio lasts one of these, and its transcript stays within it.
    static int episodeSeconds(int episodeNumber) { return 20 + 10 * (episodeNumber % 3); }
};

// The catalogue and the subscriptions live for the server's life; subscriptions belong to the caller
// (caller(): a token's subject, or a made-up token), and the routes that need one answer 401 without it. Adding a feed or
// importing one adds its show to the catalogue and subscribes the caller; only feeds the stand-in knows
// can be added, since it never fetches anything. With `media`, a show's progress lists the positions
// saved through it.
void installPodcastRoutes(StandinServer &server, const std::optional<StandinMedia> &media = std::nullopt);

} // namespace wavorly::test
