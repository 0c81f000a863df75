/*
 * Turns the server's overview snapshot into the text of the admin home screen. Small readers check
 * the JSON shape and throw json::JsonError, while count() and age() take whatever they get and
 * fall back to 0 or "never". build() first gathers totals from the snapshot's arrays, then lays
 * out the cards from them; it holds no state and takes the time as an argument. AdminHomeModel
 * watches the single overview entry, runs build() again at each change of that entry, and hands
 * the result to QML as variant maps or as one error text.
 */
#include "providers/admin/AdminDashboard.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "models/DupGroup.h"
#include "models/StationCandidate.h"
#include "providers/admin/AdminProviders.h"

#include <QJsonArray>
#include <QMap>
#include <algorithm>
#include <cmath>

namespace wavorly {

namespace dashboard {

namespace {

// Missing or null: empty; another type: the build fails.
QJsonObject objectAt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined())
        return {};
    if (!v.isObject())
        throw json::JsonError(u"Overview: \""_qs + key + u"\" must be an object"_qs);
    return v.toObject();
}

// Missing or null reads as an empty list. The elements are stricter: a null or a plain value
// inside the array fails the build, so the loops in build() can read keys without checking.
QList<QJsonObject> arrayAt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined())
        return {};
    if (!v.isArray())
        throw json::JsonError(u"Overview: \""_qs + key + u"\" must be an array"_qs);
    QList<QJsonObject> out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isObject())
            throw json::JsonError(u"Overview: \""_qs + key + u"\" must hold objects"_qs);
        out.append(e.toObject());
    }
    return out;
}

// For keys a row makes no sense without: here a missing or null key throws as well, unlike
// optionalText(). An empty string passes.
QString requiredText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw json::JsonError(u"Overview: \""_qs + key + u"\" must be a text"_qs);
    return v.toString();
}

// A text or null where the key is optional; other types fail.
QString optionalText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isNull() || v.isUndefined())
        return {};
    if (!v.isString())
        throw json::JsonError(u"Overview: \""_qs + key + u"\" must be a text"_qs);
    return v.toString();
}

QString plain(qint64 n) { return QString::number(n); }

// Sources without a label of their own show under the server's raw name, so a new source still
// gets a line.
QString sourceLabel(const QString &source)
{
    if (source == u"us-seed")
        return QStringLiteral("Wikidata / FCC seed");
    if (source == u"local")
        return QStringLiteral("promoted user stations");
    return source;
}

} // namespace

// Does not throw, so an odd number in the snapshot costs one figure and not the whole dashboard. A
// string " 42 " gives 42, while "4.5" and true give 0.
qint64 count(const QJsonValue &value)
{
    if (value.isDouble()) {
        if (json::isIntegerLiteral(value))
            return value.toInteger();
        // Cuts toward zero: 12.9 gives 12 and -3.7 gives -3. The bound stays below the qint64
        // limit of about 9.22e18, because casting a larger or non-finite double is undefined.
        const double d = std::trunc(json::realValue(value));
        return std::isfinite(d) && std::fabs(d) < 9e18 ? qint64(d) : 0;
    }
    if (value.isNull() || value.isUndefined())
        return 0;
    bool ok = false;
    const qint64 n = (value.isString() ? value.toString() : value.toVariant().toString()).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// Commas go in from the right, so the positions still to come do not shift: 1234567 has 7 digits,
// a comma at 4 gives 1234,567 and one at 1 gives 1,234,567. The sign is set aside first, or
// -123456 would get a comma right after its minus.
QString grouped(qint64 number)
{
    const bool negative = number < 0;
    QString digits = QString::number(negative ? -number : number);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return negative ? u'-' + digits : digits;
}

// Only a string that parses as a date counts as a time; a bare number gives "never". Each unit is
// cut down, not rounded: 5400 seconds are 90 minutes, too many for the first form, and show as "1
// h ago"; exactly 48 hours show as "2 days ago".
QString age(const QJsonValue &value, const QDateTime &now)
{
    const std::optional<QDateTime> at = value.isString() ? json::parseDateTime(value.toString()) : std::nullopt;
    if (!at)
        return QStringLiteral("never");
    const qint64 seconds = at->secsTo(now);
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min ago");
    const qint64 hours = seconds / 3600;
    if (hours < 48)
        return QString::number(hours) + QStringLiteral(" h ago");
    return QString::number(seconds / 86400) + QStringLiteral(" days ago");
}

// Totals are collected before the first card is made, since the cards mix figures from several
// arrays. The order of the appended cards and lines is the order on the screen. A JsonError from
// anywhere in here leaves the caller without a partial body.
Body build(const QJsonObject &o, const QDateTime &now)
{
    const QJsonObject catalog = objectAt(o, u"catalog"_qs);
    const QJsonObject health = objectAt(o, u"health"_qs);
    const QJsonObject candidates = objectAt(o, u"candidates"_qs);
    const QJsonObject overrides = objectAt(o, u"overrides"_qs);
    const QList<QJsonObject> sources = arrayAt(catalog, u"sources"_qs);
    const QList<QJsonObject> unlistedBy = arrayAt(catalog, u"unlisted_by"_qs);
    const QList<QJsonObject> byHealth = arrayAt(health, u"by_status"_qs);
    const QJsonObject icy = objectAt(health, u"icy"_qs);
    const QList<QJsonObject> dups = arrayAt(o, u"dups"_qs);
    const QList<QJsonObject> byCandidate = arrayAt(candidates, u"by_status"_qs);

    // Counts of the same reason add up. Reasons that begin with "health:" are also kept apart
    // without that prefix of 7 characters: "health:timeout" with 12 adds 12 to healthFailed and
    // lists "timeout".
    QMap<QString, qint64> reasons;
    QList<std::pair<QString, qint64>> failedProbes;
    qint64 healthFailed = 0;
    for (const QJsonObject &e : unlistedBy) {
        const QString reason = requiredText(e, u"reason"_qs);
        const qint64 n = count(e.value(u"count"));
        reasons[reason] += n;
        if (reason.startsWith(u"health:")) {
            failedProbes.append({reason.mid(7), n});
            healthFailed += n;
        }
    }
    // Largest first, because only the first four are shown further down. The stable sort keeps the
    // server's order among equal counts, so the text does not jump between refreshes.
    std::stable_sort(failedProbes.begin(), failedProbes.end(), [](const auto &a, const auto &b) { return a.second > b.second; });

    // The hash has no order of its own, so pendingOrder remembers the classes as they first
    // appear. Rows that are not pending are skipped before their class is read, so a missing class
    // there does not fail the build. A class that comes twice keeps its first place and takes the
    // later count.
    QStringList pendingOrder;
    QHash<QString, qint64> pendingByClass;
    for (const QJsonObject &e : dups) {
        const QString status = optionalText(e, u"status"_qs);
        if (status != u"pending")
            continue;
        const QString dupClass = requiredText(e, u"class"_qs);
        if (!pendingByClass.contains(dupClass))
            pendingOrder.append(dupClass);
        pendingByClass[dupClass] = count(e.value(u"groups"));
    }
    qint64 pendingTotal = 0;
    QStringList pendingParts;
    for (const QString &c : std::as_const(pendingOrder)) {
        pendingTotal += pendingByClass.value(c);
        pendingParts.append(dupClassLabel(c) + u": "_qs + plain(pendingByClass.value(c)));
    }

    // A status that is absent from the snapshot reads as 0 later through value().
    QHash<QString, qint64> candidateCounts;
    for (const QJsonObject &e : byCandidate)
        candidateCounts[requiredText(e, u"status"_qs)] = count(e.value(u"count"));

    // Anything but "ok" counts as not OK, a missing status included. Only the first six such
    // statuses get a line, in the server's order, but notOkTotal still takes in the rest, so the
    // lines shown can add up to less than the total.
    qint64 okTotal = 0, notOkTotal = 0;
    QList<Line> notOkLines;
    for (const QJsonObject &e : byHealth) {
        const QString status = optionalText(e, u"status"_qs);
        const qint64 n = count(e.value(u"count"));
        if (status == u"ok") {
            okTotal += n;
        } else {
            notOkTotal += n;
            if (notOkLines.size() < 6)
                notOkLines.append({u"  "_qs + status, grouped(n), {}, {}, false, true});
        }
    }

    Body body;
    // Candidates in status "resolved" are the ones that wait for a person, so this one count feeds
    // the review card and its highlight.
    const qint64 held = candidateCounts.value(u"resolved"_qs);
    // The two review lines carry routes of their own and the card has none. A line is highlighted
    // only while something is waiting.
    body.cards.append({u"To review"_qs, u"review"_qs, {},
                       {{u"Catalog duplicates"_qs, plain(pendingTotal), u"groups pending · "_qs + pendingParts.join(u" · "_qs),
                         u"/admin/dups"_qs, pendingTotal > 0, false},
                        {u"FCC wikidata"_qs, plain(held), u"held for review · stream found, identity unconfirmed"_qs,
                         u"/admin/candidates"_qs, held > 0, false}}});

    Card catalogCard{u"Catalog"_qs, u"library"_qs, u"/admin/stations"_qs, {}};
    const qint64 total = count(catalog.value(u"total"));
    const qint64 listed = count(catalog.value(u"listed"));
    catalogCard.lines.append({u"Rows"_qs, grouped(total), u"everything the app knows about"_qs});
    for (const QJsonObject &s : sources)
        catalogCard.lines.append({u"  "_qs + sourceLabel(optionalText(s, u"source"_qs)), grouped(count(s.value(u"total"))),
                                  grouped(count(s.value(u"listed"))) + u" listed"_qs, {}, false, true});
    // Worked out from the two totals and not from the reasons: 1,200 rows with 900 listed show 300
    // here. The sub-lines below come from unlisted_by, so a reason without a line of its own
    // leaves them short of this number.
    catalogCard.lines.append({u"Unlisted"_qs, u"\u2212 "_qs + grouped(total - listed), u"kept but not shown; one reason each"_qs});
    catalogCard.lines.append({u"  Hidden by an admin"_qs, grouped(reasons.value(u"hidden"_qs)), {}, {}, false, true});
    catalogCard.lines.append({u"  Merged into a canonical"_qs, grouped(reasons.value(u"merged"_qs)), {}, {}, false, true});
    // Names the four most frequent probe failures as detail; the line's value is the sum of them
    // all.
    QStringList probeParts;
    for (qsizetype i = 0; i < failedProbes.size() && i < 4; ++i)
        probeParts.append(failedProbes[i].first + u' ' + grouped(failedProbes[i].second));
    catalogCard.lines.append({u"  Failed our health probe"_qs, grouped(healthFailed), probeParts.join(u" · "_qs), {}, false, true});
    catalogCard.lines.append({u"  Failed upstream's check"_qs,
                              grouped(reasons.value(u"upstream:unknown"_qs) + reasons.value(u"upstream:failed"_qs)),
                              u"never probed by us"_qs, {}, false, true});
    catalogCard.lines.append({u"Listed stations"_qs, grouped(listed), u"what listeners can find"_qs});
    catalogCard.lines.append({u"Overrides"_qs, grouped(count(overrides.value(u"count"))),
                              u"last change "_qs + age(overrides.value(u"updated_at"), now)});
    body.cards.append(catalogCard);

    Card healthCard{u"Health sweep"_qs, u"health"_qs, {}, {}};
    healthCard.lines.append({u"Streams OK"_qs, grouped(okTotal), grouped(notOkTotal) + u" not OK"_qs});
    healthCard.lines.append(notOkLines);
    // Without ICY figures the line is left out, where the other lines would show zeros.
    if (!icy.isEmpty())
        healthCard.lines.append({u"ICY titles"_qs, grouped(count(icy.value(u"yes"))),
                                 grouped(count(icy.value(u"no"))) + u" without · "_qs + grouped(count(icy.value(u"unknown"))) +
                                     u" unprobed · of listed OK streams"_qs});
    healthCard.lines.append({u"Last probe"_qs, age(health.value(u"last_checked_at"), now),
                             grouped(count(health.value(u"checked_24h"))) + u" probed in the last 24 h"_qs});
    body.cards.append(healthCard);

    Card resolverCard{u"FCC wikidata (nightly resolver)"_qs, u"radio"_qs, u"/admin/candidates"_qs, {}};
    resolverCard.lines.append({u"Last 24 h"_qs, plain(count(candidates.value(u"promoted_24h"))) + u" added"_qs,
                               plain(count(candidates.value(u"matched_24h"))) + u" matched · "_qs +
                                   plain(count(candidates.value(u"held_24h"))) + u" held · last activity "_qs +
                                   age(candidates.value(u"last_activity"), now)});
    // A fixed list sets the order and keeps each of these lines present at 0. A status the server
    // adds later does not appear until it is listed here.
    for (const char16_t *status : {u"resolved", u"new", u"unresolved", u"promoted", u"matched", u"rejected"}) {
        const QString s = QString::fromUtf16(status);
        resolverCard.lines.append({u"  "_qs + StationCandidate::statusLabel(s), grouped(candidateCounts.value(s)), {}, {}, false, true});
    }
    body.cards.append(resolverCard);
    body.footer = u"snapshot "_qs + age(o.value(u"generated_at"), now);
    return body;
}

} // namespace dashboard

// The watch exists before the signal is connected, so the entry it already holds has to be picked
// up by calling follow() directly.
AdminHomeModel::AdminHomeModel(AdminProviders *providers, std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), providers_(providers), now_(std::move(now))
{
    watch_ = providers_->overview().watch(AdminProviders::kOnly, this);
    connect(watch_, &FamilyWatch::entryChanged, this, &AdminHomeModel::follow);
    follow();
}

bool AdminHomeModel::isLoading() const
{
    auto *entry = watch_ ? watch_->entryAs<FutureValueBase>() : nullptr;
    return entry && entry->isLoading();
}

// The old entry is disconnected first, or a replaced entry could go on triggering rebuilds. The
// view is rebuilt even when there is no entry, which clears what the old one showed.
void AdminHomeModel::follow()
{
    disconnect(entryConnection_);
    if (auto *entry = watch_->entryAs<FutureValueBase>())
        entryConnection_ = connect(entry, &FutureValueBase::stateChanged, this, &AdminHomeModel::rebuildView);
    rebuildView();
}

// The providers are held by a QPointer, so a call after they are destroyed does nothing.
void AdminHomeModel::refresh()
{
    if (providers_)
        providers_->overview().rebuild(AdminProviders::kOnly);
}

void AdminHomeModel::rebuildView()
{
    // Clearing first means that a state with neither value nor error shows nothing old.
    cards_.clear();
    footer_.clear();
    errorText_.clear();
    // The cast relies on the overview family making FutureValue<QJsonObject> entries; change both
    // together.
    auto *entry = static_cast<FutureValue<QJsonObject> *>(watch_->entryAs<FutureValueBase>());
    // An error wins over a value, so the two are not shown together.
    if (entry && entry->hasError()) {
        errorText_ = u"Could not load overview: "_qs + entry->errorText();
    } else if (entry && entry->value()) {
        try {
            // build() finishes or throws before the first card is appended, so a malformed
            // snapshot shows only the error text. Without a clock function the current UTC time is
            // used.
            const dashboard::Body body = dashboard::build(*entry->value(), now_ ? now_() : QDateTime::currentDateTimeUtc());
            for (const dashboard::Card &card : body.cards) {
                QVariantList lines;
                for (const dashboard::Line &l : card.lines)
                    lines.append(QVariantMap{{u"label"_qs, l.label}, {u"value"_qs, l.value}, {u"detail"_qs, l.detail},
                                             {u"route"_qs, l.route}, {u"highlight"_qs, l.highlight}, {u"sub"_qs, l.sub}});
                cards_.append(QVariantMap{{u"title"_qs, card.title}, {u"icon"_qs, card.icon},
                                          {u"route"_qs, card.route}, {u"lines"_qs, lines}});
            }
            footer_ = body.footer;
        } catch (const json::JsonError &e) {
            errorText_ = u"Could not load overview: "_qs + e.message();
        }
    }
    // Sent in each case, even when the texts are the same: isLoading() reads straight from the
    // entry, and this is its only notification.
    Q_EMIT changed();
}

} // namespace wavorly
