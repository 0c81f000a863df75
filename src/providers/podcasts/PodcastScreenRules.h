#pragma once
// The rules of the podcast screens as plain functions: the rows of the podcasts list (subscribed shows,
// the chart with its category chips, the directory results beside the catalogue matches), the texts
// of show and episode rows, the add-by-URL check, the OPML import's summary and file read, and what an
// episode row marks.

#include "models/Podcast.h"
#include "models/PodcastEpisode.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace wavorly {

struct CategoryChip
{
    QString label;
    QString category; // empty: "All"
    bool selected = false;

    QVariantMap toVariant() const;
    bool operator==(const CategoryChip &) const = default;
};

struct PodcastListRow
{
    enum class Kind { Header, Show, Directory, Chips, Spinner, Text };
    Kind kind = Kind::Text;
    QString text;       // a header's or a text row's
    Podcast show;       // a show or directory row's
    QList<CategoryChip> chips;

    QVariantMap toVariant() const;
};

struct DefaultViewInputs
{
    bool signedIn = false;
    QList<Podcast> subscriptions;
    QList<Podcast> trending;
    bool trendingLoading = false;
    QString chosenCategory; // empty: all
    QList<PodcastCategory> categories;
};

namespace podcastrules {

inline const QString kNoPodcasts = QStringLiteral("No podcasts yet \u2014 add one with +");
inline const QString kNoMatches = QStringLiteral("No matches");
inline const QString kBadUrl = QStringLiteral("Enter a valid http(s) URL");
// An OPML list of a few thousand feeds stays far below this; anything larger is not one.
constexpr qint64 kMaxOpmlFileBytes = 4 * 1024 * 1024;

// Author and "<n> episodes" (when above 0) joined by " • "; empty when neither is there.
QString showSubtitle(const Podcast &show);
// "<n> episodes" when the count is above 0, else empty.
QString episodeCountLabel(qint64 count);

// What leads the catalogue in the default view: the subscribed shows, the chart, and "Browse" above
// the catalogue when either of them is there.
QList<PodcastListRow> defaultLeadingRows(const DefaultViewInputs &in);
// "All" first, then one chip per category.
QList<CategoryChip> categoryChips(const QList<PodcastCategory> &categories, const QString &chosen);
// The category chosen after a tap on the chip of `tapped` (empty: "All"): tapping the chosen one clears it.
QString categoryAfterTap(const QString &chosen, const QString &tapped);
// The directory results that are not among the catalogue matches (by feed URL): "Discover" and their
// rows, else a spinner while the search runs, else nothing.
QList<PodcastListRow> directorySection(const QList<Podcast> &results, bool searching,
                                       const QList<Podcast> &catalogMatches);

// The error text for an address the add-by-URL dialog refuses, none for one it sends.
std::optional<QString> feedUrlProblem(const QString &text);
// "Imported <added> podcast(s)" and ", <failed> failed" for an integer count above 0.
QString importSummary(const QJsonObject &answer);

struct OpmlFile
{
    std::optional<QString> text; // none: nothing to import (cancelled, empty or refused)
    QString problem;             // why it was refused; empty when it was not
};
// Reads the picked file as UTF-8, malformed bytes replaced; a file over the cap is refused unread.
OpmlFile readOpmlFile(const QString &path, qint64 maxBytes = kMaxOpmlFileBytes);

// "2024-03-07" of the UTC date.
QString publicationDate(const QDateTime &at);
// The date and the duration label, each when present, joined by " • ".
QString episodeSubtitle(const PodcastEpisode &episode);

enum class EpisodeMark { Held, Completed, NotStarted };
EpisodeMark episodeMark(bool held, bool completed);
QString markName(EpisodeMark mark);

// A feed's description as plain text: feeds send HTML ("<b>", "<br/>", "&amp;"); the screens show its
// words without the tags, line breaks where the markup had them, and never load anything it names.
QString plainDescription(const QString &html);
// The fill of the thin bar under an episode: none when completed or at 1 % or less.
std::optional<double> progressBarFraction(const std::optional<EpisodeProgress> &progress);

} // namespace podcastrules
} // namespace wavorly
