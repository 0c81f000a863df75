/*
 * Turns podcast data into what the screens display: rows, chips, subtitles, marks, messages and
 * plain text. The functions keep no state between calls and work from their arguments;
 * readOpmlFile() alone also touches the disk. defaultLeadingRows() and directorySection() build
 * typed rows, and toVariant() turns these into maps for the view. A show is recognised by its feed
 * URL when a list must leave out what another one already has, so the order in which sections are
 * built decides where it appears.
 */
#include "providers/podcasts/PodcastScreenRules.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace wavorly {

QVariantMap CategoryChip::toVariant() const
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("category"), category},
            {QStringLiteral("selected"), selected}};
}

QVariantMap PodcastListRow::toVariant() const
{
    // Indexed by the numeric value of kind, so the order here must match the order of the Kind
    // enumerators.
    static const char *const kinds[] = {"header", "show", "directory", "chips", "spinner", "text"};
    QVariantMap out{{QStringLiteral("kind"), QString::fromLatin1(kinds[int(kind)])}, {QStringLiteral("text"), text}};
    if (kind == Kind::Show || kind == Kind::Directory) {
        out.insert(QStringLiteral("show"), QVariant::fromValue(show));
        out.insert(QStringLiteral("subtitle"), podcastrules::showSubtitle(show));
    }
    if (kind == Kind::Chips) {
        QVariantList list;
        for (const CategoryChip &chip : chips)
            list << chip.toVariant();
        out.insert(QStringLiteral("chips"), list);
    }
    return out;
}

namespace podcastrules {

namespace {
const QString kDot = QStringLiteral(" \u2022 ");

PodcastListRow header(const QString &text) { return {PodcastListRow::Kind::Header, text, {}, {}}; }
PodcastListRow showRow(PodcastListRow::Kind kind, const Podcast &show) { return {kind, {}, show, {}}; }

QSet<QString> feedsOf(const QList<Podcast> &shows)
{
    QSet<QString> out;
    for (const Podcast &show : shows)
        out.insert(show.feedUrl);
    return out;
}

QList<Podcast> withoutFeeds(const QList<Podcast> &shows, const QSet<QString> &feeds)
{
    QList<Podcast> out;
    for (const Podcast &show : shows)
        if (!feeds.contains(show.feedUrl))
            out << show;
    return out;
}
} // namespace

QString episodeCountLabel(qint64 count)
{
    return count > 0 ? QStringLiteral("%1 episodes").arg(count) : QString();
}

QString showSubtitle(const Podcast &show)
{
    // Joining a list of parts avoids a stray separator when the author or the count is missing.
    QStringList parts;
    if (!show.author.isEmpty())
        parts << show.author;
    if (show.episodeCount > 0)
        parts << episodeCountLabel(show.episodeCount);
    return parts.join(kDot);
}

QList<CategoryChip> categoryChips(const QList<PodcastCategory> &categories, const QString &chosen)
{
    QList<CategoryChip> out{{QStringLiteral("All"), QString(), chosen.isEmpty()}};
    // The test for an empty choice keeps a category with an empty name from being selected
    // together with "All".
    for (const PodcastCategory &category : categories)
        out << CategoryChip{category.name, category.name, !chosen.isEmpty() && category.name == chosen};
    return out;
}

QString categoryAfterTap(const QString &chosen, const QString &tapped)
{
    return tapped == chosen ? QString() : tapped;
}

QList<PodcastListRow> defaultLeadingRows(const DefaultViewInputs &in)
{
    QList<PodcastListRow> rows;
    // Subscriptions still present after signing out are ignored here, and so they do not hide
    // charting shows either.
    const QList<Podcast> subscribed = in.signedIn ? in.subscriptions : QList<Podcast>();
    if (!subscribed.isEmpty()) {
        rows << header(QStringLiteral("Subscribed"));
        for (const Podcast &show : subscribed)
            rows << showRow(PodcastListRow::Kind::Show, show);
    }

    // A show the user follows is listed under "Subscribed" only.
    const QList<Podcast> charting = withoutFeeds(in.trending, feedsOf(subscribed));
    // A chosen category keeps the section even with nothing charting. Otherwise the chips would
    // vanish along with it, and the user could not pick another category.
    const bool trendingSection = !charting.isEmpty() || !in.chosenCategory.isEmpty() || in.trendingLoading;
    if (trendingSection) {
        rows << header(QStringLiteral("Top podcasts"));
        if (!in.categories.isEmpty())
            rows << PodcastListRow{PodcastListRow::Kind::Chips, {}, {}, categoryChips(in.categories, in.chosenCategory)};
        if (in.trendingLoading)
            rows << PodcastListRow{PodcastListRow::Kind::Spinner, {}, {}, {}};
        else if (charting.isEmpty())
            rows << PodcastListRow{PodcastListRow::Kind::Text, QStringLiteral("Nothing charting here right now"), {}, {}};
        else
            for (const Podcast &show : charting)
                rows << showRow(PodcastListRow::Kind::Directory, show);
    }

    // The heading separates the catalogue from the sections above it, so it is left out when there
    // are none.
    if (!rows.isEmpty())
        rows << header(QStringLiteral("Browse"));
    return rows;
}

QList<PodcastListRow> directorySection(const QList<Podcast> &results, bool searching,
                                       const QList<Podcast> &catalogMatches)
{
    // Shows already matched in the catalogue are not repeated. If that leaves nothing, a running
    // search shows a spinner and a finished one adds no rows, not even the heading.
    const QList<Podcast> remaining = withoutFeeds(results, feedsOf(catalogMatches));
    QList<PodcastListRow> rows;
    if (!remaining.isEmpty()) {
        rows << header(QStringLiteral("Discover"));
        for (const Podcast &show : remaining)
            rows << showRow(PodcastListRow::Kind::Directory, show);
    } else if (searching) {
        rows << PodcastListRow{PodcastListRow::Kind::Spinner, {}, {}, {}};
    }
    return rows;
}

std::optional<QString> feedUrlProblem(const QString &text)
{
    if (text.startsWith(u"http://", Qt::CaseInsensitive) || text.startsWith(u"https://", Qt::CaseInsensitive))
        return std::nullopt;
    return kBadUrl;
}

QString importSummary(const QJsonObject &answer)
{
    const QJsonValue added = answer.value(u"added");
    // A missing or non-numeric count reads as 0. With added 3 and failed 1 the result is "Imported
    // 3 podcast(s), 1 failed"; a failed value of 1.5 adds nothing.
    const qint64 addedCount = added.isDouble() ? qint64(added.toDouble()) : 0;
    QString out = QStringLiteral("Imported %1 podcast(s)").arg(addedCount);
    // Only a whole number above 0 counts as failures.
    const QJsonValue failed = answer.value(u"failed");
    if (failed.isDouble()) {
        const double n = failed.toDouble();
        if (n > 0 && std::isfinite(n) && n == std::floor(n))
            out += QStringLiteral(", %1 failed").arg(qint64(n));
    }
    return out;
}

// There are three outcomes: the text, a message for the user, or neither of them when the file is
// empty. Callers have to handle the last one themselves.
OpmlFile readOpmlFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("Could not read that file")};
    // Whole MiB, rounded down: a cap of 5242880 reads "5 MiB", while a cap of 1000 gives 0 here
    // and falls back to "1000 bytes".
    const qint64 mib = maxBytes / (1024 * 1024);
    const QString limit = mib > 0 ? QStringLiteral("%1 MiB").arg(mib) : QStringLiteral("%1 bytes").arg(maxBytes);
    const QString tooLarge = QStringLiteral("That file is too large to import (over %1)").arg(limit);
    // The size as seen now, and a read that stops one byte past the cap in case the file grows.
    if (file.size() > maxBytes)
        return {std::nullopt, tooLarge};
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return {std::nullopt, tooLarge};
    if (bytes.isEmpty())
        return {};
    return {QString::fromUtf8(bytes), {}};
}

QString publicationDate(const QDateTime &at)
{
    // The day is that of UTC, whatever zone the value carries: 01:00 at two hours ahead of UTC
    // shows the day before.
    const QDate date = at.toUTC().date();
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month(), 2, 10, QChar(u'0')).arg(date.day(), 2, 10, QChar(u'0'));
}

QString episodeSubtitle(const PodcastEpisode &episode)
{
    QStringList parts;
    if (episode.publishedAt && episode.publishedAt->isValid())
        parts << publicationDate(*episode.publishedAt);
    if (const std::optional<QString> duration = episode.durationLabel())
        parts << *duration;
    return parts.join(kDot);
}

EpisodeMark episodeMark(bool held, bool completed)
{
    if (held)
        return EpisodeMark::Held;
    // An episode that is part way through is NotStarted as well; its position shows through
    // progressBarFraction() instead.
    return completed ? EpisodeMark::Completed : EpisodeMark::NotStarted;
}

QString markName(EpisodeMark mark)
{
    switch (mark) {
    case EpisodeMark::Held:
        return QStringLiteral("held");
    case EpisodeMark::Completed:
        return QStringLiteral("completed");
    case EpisodeMark::NotStarted:
        break;
    }
    return QStringLiteral("play");
}

std::optional<double> progressBarFraction(const std::optional<EpisodeProgress> &progress)
{
    if (!progress || progress->completed)
        return std::nullopt;
    const std::optional<double> fraction = progress->fraction();
    // The finite check is needed because NaN fails the comparison and would reach the clamp. 0.01
    // gives no bar, 0.02 gives one, and 1.2 is drawn as 1.0.
    if (!fraction || !std::isfinite(*fraction) || *fraction <= 0.01)
        return std::nullopt;
    return std::clamp(*fraction, 0.0, 1.0);
}

// Strips markup in a fixed order: hidden content, line breaks, list bullets, remaining tags, then
// entities and whitespace. Breaks and bullets must be replaced before the general tag pattern,
// which would otherwise remove them without a trace.
QString plainDescription(const QString &html)
{
    // Text without markup is only trimmed at its ends; double spaces and blank lines inside it
    // stay.
    if (!html.contains(u'<') && !html.contains(u'&'))
        return html.trimmed();
    using RE = QRegularExpression;
    // Removes the content along with the tags. The general tag pattern would take the tags alone
    // and leave script or style text in the description.
    static const RE hidden(QStringLiteral(R"(<(script|style)\b[^>]*>.*?</\1\s*>|<!--.*?-->)"),
                           RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption);
    static const RE breaks(QStringLiteral(R"(<\s*(br|/p|/div|/li|/h[1-6]|/tr)\b[^>]*>)"), RE::CaseInsensitiveOption);
    static const RE item(QStringLiteral(R"(<\s*li\b[^>]*>)"), RE::CaseInsensitiveOption);
    // Only what reads as a tag: "<" then a letter, "/" or "!"; a lone "<" in a sentence stays.
    static const RE tag(QStringLiteral(R"(<[/!]?[A-Za-z][^>]*>)"));
    // At most 6 hexadecimal or 7 decimal digits, so the number cannot overflow when converted
    // below.
    static const RE numeric(QStringLiteral(R"(&#(x[0-9A-Fa-f]{1,6}|[0-9]{1,7});)"));
    static const RE blankLines(QStringLiteral(R"(\n[ \t]*\n(?:[ \t]*\n)+)"));
    static const RE spaces(QStringLiteral(R"([ \t]+)"));
    QString text = html;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.remove(hidden);
    text.replace(breaks, QStringLiteral("\n"));
    text.replace(item, QStringLiteral("\u2022 "));
    text.remove(tag);
    // Entities are decoded after the tags are gone, so an escaped angle bracket ends up as text
    // and is not taken for the start of a tag.
    QString decoded;
    qsizetype from = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        decoded += text.mid(from, m.capturedStart() - from);
        const QString digits = m.captured(1);
        bool ok = false;
        const uint code = digits.startsWith(u'x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
        // Zero, surrogates and values above the Unicode range are no characters, so such an entity
        // is dropped from the text. 8226 passes and becomes a bullet.
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            decoded += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        from = m.capturedEnd();
    }
    decoded += text.mid(from);
    // The ampersand comes last. Decoded earlier, "&amp;lt;" would first become "&lt;" and then an
    // angle bracket; this way it stays "&lt;".
    static const std::pair<const char *, const char *> named[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"},
        {"&ndash;", "\u2013"}, {"&mdash;", "\u2014"}, {"&hellip;", "\u2026"}, {"&rsquo;", "\u2019"},
        {"&lsquo;", "\u2018"}, {"&ldquo;", "\u201C"}, {"&rdquo;", "\u201D"}, {"&amp;", "&"}};
    for (const auto &[entity, character] : named)
        decoded.replace(QString::fromLatin1(entity), QString::fromUtf8(character), Qt::CaseInsensitive);
    QStringList lines = decoded.split(u'\n');
    for (QString &line : lines)
        line = line.replace(spaces, QStringLiteral(" ")).trimmed();
    // The lines were trimmed first, so those holding only spaces are empty by now. Three or more
    // line breaks in a row become two, which leaves one blank line.
    return lines.join(u'\n').replace(blankLines, QStringLiteral("\n\n")).trimmed();
}

} // namespace podcastrules
} // namespace wavorly
