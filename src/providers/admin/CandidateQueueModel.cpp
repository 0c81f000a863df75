#include "providers/admin/CandidateQueueModel.h"

#include "core/Async.h"
#include "core/DateTimeText.h"
#include "core/Errors.h"
#include "providers/admin/AdminProviders.h"
#include "services/AdminApi.h"

#include <algorithm>

namespace wavorly {

namespace {
QString stamp(const std::optional<QDateTime> &at)
{
    return at ? localMinuteStampText(*at) : QString();
}

QVariantMap link(const QString &text, const std::optional<QString> &url)
{
    const std::optional<QUrl> openable = url ? openableUrl(*url) : std::nullopt;
    return {{u"text"_qs, text}, {u"url"_qs, openable ? *url : QString()}};
}
} // namespace

RadioStation candidateStation(const StationCandidate &c)
{
    RadioStation s;
    s.stationUuid = u"candidate-"_qs + QString::number(c.fccFacilityId);
    s.name = c.icyName.value_or(c.title());
    s.url = c.streamUrl.value_or(QString());
    s.urlResolved = s.url;
    s.homepage = c.website.value_or(QString());
    s.country = u"The United States Of America"_qs;
    s.countryCode = u"US"_qs;
    s.city = c.city.value_or(QString());
    s.region = c.state.value_or(QString());
    s.codec = c.codec.value_or(QString());
    s.bitrate = c.bitrate;
    return s;
}

QString candidateWhen(const StationCandidate &c)
{
    if (c.status == u"unresolved" && c.nextAttemptAt)
        return QString::number(c.attempts) + u" attempt"_qs + (c.attempts == 1 ? QString() : u"s"_qs) + u" · next "_qs +
               stamp(c.nextAttemptAt);
    if (c.resolvedAt)
        return u"resolved "_qs + stamp(c.resolvedAt);
    if (c.seededAt)
        return u"seeded "_qs + stamp(c.seededAt);
    return {};
}

std::optional<QUrl> openableUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// ---- the card ----

CandidateCardModel::CandidateCardModel(CandidateQueueModel *queue, QObject *parent) : QObject(parent), queue_(queue)
{
    connect(queue, &CandidateQueueModel::selectionChanged, this, &CandidateCardModel::changed);
}

void CandidateCardModel::setCandidate(const QVariant &candidate)
{
    if (candidate.canConvert<StationCandidate>())
        setCandidateValue(candidate.value<StationCandidate>());
}

void CandidateCardModel::setCandidateValue(const StationCandidate &candidate)
{
    if (hasCandidate_ && candidate == candidate_)
        return;
    const bool first = !hasCandidate_;
    const bool statusChanged = hasCandidate_ && candidate.status != candidate_.status;
    candidate_ = candidate;
    hasCandidate_ = true;
    if (first && queue_)
        queue_->registerCard(this);
    if (statusChanged && historyShown_)
        detach(loadLog(), u"candidate history"_qs);
    Q_EMIT changed();
}

QVariantMap CandidateCardModel::view() const
{
    const StationCandidate &c = candidate_;
    QVariantList info;
    if (!c.place().isEmpty())
        info.append(link(c.place(), std::nullopt));
    if (!c.formats.isEmpty())
        info.append(link(c.formats.join(u" · "_qs), std::nullopt));
    if (c.owner)
        info.append(link(*c.owner, std::nullopt));
    info.append(link(u"FCC "_qs + QString::number(c.fccFacilityId), c.fccPublicFileUrl()));
    info.append(link(c.wikidataQid, c.wikidataUrl()));

    QStringList streamParts;
    if (c.resolver)
        streamParts.append(u"via "_qs + *c.resolver);
    if (c.codec)
        streamParts.append(*c.codec);
    if (c.bitrate > 0)
        streamParts.append(QString::number(c.bitrate) + u'k');

    const bool listened = queue_ && queue_->listenedTo(c.fccFacilityId);
    QString warning;
    if (c.isHeld() && !listened)
        warning = u"Listen before adding: the stream does not name "_qs + c.baseCall().value_or(c.label) + u'.';
    QString linked;
    if (c.isLinked()) {
        linked = (c.status == u"matched" ? u"Matched"_qs : u"Added"_qs) + u": "_qs +
                 c.stationName.value_or(c.stationuuid.value_or(u"?"_qs));
        if (c.stationSource)
            linked += u" ("_qs + *c.stationSource + u')';
        if (c.stationListed == false)
            linked += u" · unlisted"_qs;
    }
    QVariantList hints;
    for (const CandidateHint &h : c.hints())
        hints.append(QVariantMap{{u"url"_qs, h.url},
                                 {u"openable"_qs, openableUrl(h.url).has_value()},
                                 {u"note"_qs, u"lead: "_qs + h.lead + u" — find the stream there, then Set stream"_qs}});
    QVariantList listenUuids{u"candidate-"_qs + QString::number(c.fccFacilityId)};
    if (c.stationuuid)
        listenUuids.append(*c.stationuuid);
    return {
        {u"title"_qs, c.title()},
        {u"status"_qs, c.status},
        {u"statusLabel"_qs, StationCandidate::statusLabel(c.status)},
        {u"info"_qs, info},
        {u"override"_qs, c.websiteOverride ? QVariant(link(*c.websiteOverride, c.websiteOverride)) : QVariant()},
        {u"website"_qs, c.website ? QVariant(link(*c.website, c.website)) : QVariant()},
        {u"streamUrl"_qs, c.streamUrl.value_or(QString())},
        {u"streamParts"_qs, streamParts.join(u" · "_qs)},
        {u"icyName"_qs, c.icyName ? u"icy-name: "_qs + *c.icyName : QString()},
        {u"warning"_qs, warning},
        {u"linked"_qs, linked},
        {u"hints"_qs, hints},
        {u"notes"_qs, c.notes.value_or(QString())},
        {u"when"_qs, candidateWhen(c)},
        {u"isLinked"_qs, c.isLinked()},
        {u"isHeld"_qs, c.isHeld()},
        {u"hasStation"_qs, c.stationuuid.has_value()},
        // The station editor may be missing from a build: then no button leads nowhere.
        {u"canEdit"_qs, c.stationuuid.has_value() && queue_ && bool(queue_->deps().editStation)},
        {u"selected"_qs, queue_ && queue_->isSelected(c.fccFacilityId)},
        {u"listenUuids"_qs, listenUuids},
        {u"canListen"_qs, c.stationuuid.has_value() || c.streamUrl.has_value()},
    };
}

QCoro::Task<void> CandidateCardModel::run(std::function<QCoro::Task<void>()> action)
{
    if (busy_)
        co_return;
    QPointer<CandidateCardModel> self(this);
    busy_ = true;
    Q_EMIT changed();
    try {
        co_await action();
    } catch (...) {
        if (self) {
            busy_ = false;
            Q_EMIT changed();
        }
        throw;
    }
    if (!self)
        co_return;
    busy_ = false;
    Q_EMIT changed();
}

void CandidateCardModel::promote()
{
    if (queue_)
        queue_->promote(fid());
}

void CandidateCardModel::resolveNow()
{
    if (!busy_)
        detach(resolveTask(), u"resolve now"_qs);
}

QCoro::Task<void> CandidateCardModel::resolveTask()
{
    if (!queue_ || busy_)
        co_return;
    QPointer<CandidateCardModel> self(this);
    resolving_ = true;
    Q_EMIT changed();
    const StationCandidate c = candidate_;
    QPointer<CandidateQueueModel> queue = queue_;
    co_await run([queue, c]() -> QCoro::Task<void> {
        if (queue)
            co_await queue->act(c, [fid = c.fccFacilityId](const AdminApi &a) { return a.resolveCandidate(fid); },
                                u"resolved"_qs);
    });
    if (!self)
        co_return;
    if (historyShown_)
        co_await loadLog();
    if (!self)
        co_return;
    resolving_ = false;
    Q_EMIT changed();
}

void CandidateCardModel::editStation()
{
    if (queue_ && candidate_.stationuuid && queue_->deps().editStation)
        queue_->deps().editStation(*candidate_.stationuuid);
}

void CandidateCardModel::listen()
{
    if (!queue_)
        return;
    const AdminStationDependencies &st = queue_->deps().stations;
    const std::optional<QString> playing = st.playingUuid ? st.playingUuid() : std::nullopt;
    const QString standalone = u"candidate-"_qs + QString::number(fid());
    if (playing && (*playing == standalone || *playing == candidate_.stationuuid)) {
        if (st.stop)
            st.stop();
        return;
    }
    detach([](QPointer<CandidateQueueModel> queue, StationCandidate c) -> QCoro::Task<void> {
        std::optional<RadioStation> station;
        if (c.stationuuid && queue)
            station = co_await queue->station(*c.stationuuid);
        if (!station && c.streamUrl)
            station = candidateStation(c);
        if (!station || !queue)
            co_return;
        queue->markListened(c.fccFacilityId);
        if (queue->deps().stations.play)
            queue->deps().stations.play(*station);
    }(queue_, candidate_), u"candidate listen"_qs);
}

void CandidateCardModel::details()
{
    if (!queue_ || !candidate_.stationuuid)
        return;
    detach([](QPointer<CandidateCardModel> self, QPointer<CandidateQueueModel> queue, QString uuid) -> QCoro::Task<void> {
        const std::optional<RadioStation> station = co_await queue->station(uuid);
        if (station && self && queue)
            queue->openStation(*station);
    }(this, queue_, *candidate_.stationuuid), u"candidate details"_qs);
}

void CandidateCardModel::toggleHistory()
{
    historyShown_ = !historyShown_;
    Q_EMIT changed();
    if (historyShown_ && !history_)
        detach(loadLog(), u"candidate history"_qs);
}

QCoro::Task<void> CandidateCardModel::loadLog()
{
    if (!queue_)
        co_return;
    QPointer<CandidateCardModel> self(this);
    history_.reset();
    historyError_.clear();
    const int generation = ++logGeneration_;
    Q_EMIT changed();
    auto api = queue_->api();
    try {
        auto pending = api->candidateLog(fid());
        QList<CandidateLogEntry> rows = co_await std::move(pending);
        if (!self || generation != logGeneration_)
            co_return;
        history_ = std::move(rows);
    } catch (const std::exception &e) {
        if (!self || generation != logGeneration_)
            co_return;
        historyError_ = errorText(e);
    }
    Q_EMIT changed();
}

QString CandidateCardModel::historyState() const
{
    if (!historyError_.isEmpty())
        return u"error"_qs;
    if (!history_)
        return u"loading"_qs;
    return history_->isEmpty() ? u"none"_qs : u"rows"_qs;
}

QVariantList CandidateCardModel::historyRows() const
{
    QVariantList out;
    if (!history_)
        return out;
    for (const CandidateLogEntry &e : *history_)
        out.append(QVariantMap{{u"stamp"_qs, stamp(e.at)},
                               {u"event"_qs, e.event},
                               {u"who"_qs, e.actor == u"resolver" ? u"resolver"_qs : u"admin"_qs},
                               {u"detail"_qs, e.detail.value_or(QString())}});
    return out;
}

void CandidateCardModel::copyHistory()
{
    QStringList lines;
    for (const QVariant &v : historyRows()) {
        const QVariantMap r = v.toMap();
        lines.append(r.value(u"stamp"_qs).toString() + u"  "_qs + r.value(u"event"_qs).toString() + u" · "_qs +
                     r.value(u"who"_qs).toString() + u"  "_qs + r.value(u"detail"_qs).toString());
    }
    if (queue_ && queue_->deps().copyText) {
        queue_->deps().copyText(lines.join(u'\n'));
        queue_->showNotice(u"History copied"_qs, 2000);
    }
}

void CandidateCardModel::open(const QString &url)
{
    // A server's text opens only as a web page.
    if (const std::optional<QUrl> target = openableUrl(url); target && queue_ && queue_->deps().openUrl)
        queue_->deps().openUrl(*target);
}

void CandidateCardModel::copy(const QString &text)
{
    if (!queue_ || !queue_->deps().copyText)
        return;
    queue_->deps().copyText(text);
    queue_->showNotice(u"Copied "_qs + text, 2000);
}

// ---- the queue ----

CandidateQueueModel::CandidateQueueModel(AdminProviders *providers, CandidateQueueDependencies deps, QObject *parent)
    : AdminQueueModel(providers, deps.stations, QStringLiteral("resolved"), parent), deps_(std::move(deps))
{
    followStats(providers_->candidateStats().watch(AdminProviders::kOnly, this));
    watchList();
}

CandidateQueueModel::~CandidateQueueModel() = default;

QString CandidateQueueModel::keyHelp() const
{
    return u"j / k  move   ·   x  select   ·   p  add   ·   n  resolve now   ·   s  set stream   ·   w  set website   ·"
           u"   e  edit station   ·   r  reject   ·   /  search"_qs;
}

QVariantList CandidateQueueModel::chips() const
{
    QHash<QString, qint64> counts;
    if (auto *entry = static_cast<FutureValue<QList<CandidateStat>> *>(stats_->entryAs<FutureValueBase>());
        entry && entry->value())
        for (const CandidateStat &s : *entry->value())
            counts.insert(s.status, s.count);
    QVariantList out;
    for (const QString &s : StationCandidate::queueStatuses()) {
        QString label = StationCandidate::statusLabel(s);
        if (counts.contains(s))
            label += u" ("_qs + QString::number(counts.value(s)) + u')';
        out.append(QVariantMap{{u"value"_qs, s}, {u"label"_qs, label}, {u"selected"_qs, s == status_}});
    }
    return out;
}

QList<StationCandidate> CandidateQueueModel::items() const
{
    PagedListController *c = controller();
    return c ? c->itemsAs<StationCandidate>() : QList<StationCandidate>();
}

std::optional<StationCandidate> CandidateQueueModel::find(qint64 fid) const
{
    for (const StationCandidate &c : items())
        if (c.fccFacilityId == fid)
            return c;
    return std::nullopt;
}

FamilyWatch *CandidateQueueModel::watchCurrent()
{
    return providers_->candidateQueue().watch(CandidateQueueKey{status_, query_}, this);
}

void CandidateQueueModel::rebuildCurrent()
{
    providers_->candidateQueue().rebuild(CandidateQueueKey{status_, query_});
    providers_->candidateStats().rebuild(AdminProviders::kOnly);
}

void CandidateQueueModel::restart()
{
    setCursor(0);
    selection_.clear();
    Q_EMIT selectionChanged();
}

void CandidateQueueModel::select(qint64 fid)
{
    const QList<StationCandidate> rows = items();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].fccFacilityId == fid)
            setCursor(i);
}

void CandidateQueueModel::setSelected(qint64 fid, bool selected)
{
    if (selected)
        selection_.insert(fid);
    else
        selection_.remove(fid);
    Q_EMIT selectionChanged();
}

void CandidateQueueModel::selectAllLoaded()
{
    for (const StationCandidate &c : items())
        if (!c.isLinked())
            selection_.insert(c.fccFacilityId);
    Q_EMIT selectionChanged();
}

void CandidateQueueModel::clearSelection()
{
    selection_.clear();
    Q_EMIT selectionChanged();
}

bool CandidateQueueModel::key(const QString &text, bool autoRepeat, bool searchHasFocus)
{
    static const QStringList commands{u"j"_qs, u"k"_qs, u"x"_qs, u"p"_qs, u"n"_qs,
                                      u"s"_qs, u"w"_qs, u"e"_qs, u"r"_qs, u"/"_qs};
    if (autoRepeat || searchHasFocus || !commands.contains(text))
        return false;
    if (text == u"/") {
        Q_EMIT focusSearch();
        return true;
    }
    if (text == u"j" || text == u"k") {
        move(text == u"j" ? 1 : -1);
        return true;
    }
    const QList<StationCandidate> rows = items();
    if (rows.isEmpty() || cursor_ >= rows.size())
        return true;
    // The card a key acts on is brought into view first (and built, when it was off the screen).
    Q_EMIT scrollTo(cursor_);
    const StationCandidate &c = rows[cursor_];
    if (text == u"x") {
        setSelected(c.fccFacilityId, !selection_.contains(c.fccFacilityId));
        return true;
    }
    CandidateCardModel *card = this->card(c.fccFacilityId);
    if (!card || card->busy())
        return true;
    if (text == u"p" && c.isHeld())
        card->promote();
    else if (text == u"n" && c.canResolve())
        card->resolveNow();
    else if (text == u"s" && !c.isLinked())
        setStream(c.fccFacilityId);
    else if (text == u"w" && !c.isLinked())
        setWebsite(c.fccFacilityId);
    // Whatever catalogue station a candidate names can be edited, a held one's included.
    else if (text == u"e" && c.stationuuid)
        card->editStation();
    else if (text == u"r" && c.canReject())
        reject(c.fccFacilityId);
    return true;
}

CandidateCardModel *CandidateQueueModel::beginCard(QObject *owner) { return new CandidateCardModel(this, owner); }

void CandidateQueueModel::registerCard(CandidateCardModel *card) { cards_.insert(card->fid(), card); }

CandidateCardModel *CandidateQueueModel::card(qint64 fid) const { return cards_.value(fid).data(); }

void CandidateQueueModel::markListened(qint64 fid)
{
    listened_.insert(fid);
    if (CandidateCardModel *c = card(fid))
        Q_EMIT c->changed();
}

void CandidateQueueModel::promote(qint64 fid)
{
    const std::optional<StationCandidate> c = find(fid);
    if (!c || !c->isHeld())
        return;
    if (!listened_.contains(fid)) {
        Q_EMIT confirmRequested(u"promote"_qs, fid, u"Add "_qs + c->title() + u" without listening?"_qs,
                                u"The stream named itself \u201C"_qs + c->icyName.value_or(u"(no name)"_qs) +
                                    u"\u201D, which does not mention "_qs + c->baseCall().value_or(c->label) +
                                    u". A quick listen tells you whether it is really this station."_qs,
                                u"Add anyway"_qs);
        return;
    }
    answer(u"promote"_qs, fid, u""_qs);
}

void CandidateQueueModel::reject(qint64 fid)
{
    if (const std::optional<StationCandidate> c = find(fid))
        Q_EMIT promptRequested(u"reject"_qs, fid, u"Reject "_qs + c->title(), u"Why (optional)"_qs, u"Reject"_qs, {});
}

void CandidateQueueModel::setStream(qint64 fid)
{
    if (const std::optional<StationCandidate> c = find(fid))
        Q_EMIT promptRequested(u"stream"_qs, fid, u"Set stream for "_qs + c->title(),
                               u"Stream URL (verified live before promoting)"_qs, u"Verify & promote"_qs,
                               c->streamUrl.value_or(QString()));
}

void CandidateQueueModel::setWebsite(qint64 fid)
{
    const std::optional<StationCandidate> c = find(fid);
    if (!c)
        return;
    const QString label = !c->websiteOverride
                              ? u"Website URL (replaces Wikidata's for the resolvers; empty = keep)"_qs
                              : u"Website URL (empty = back to Wikidata's "_qs + c->website.value_or(QString()) + u')';
    Q_EMIT promptRequested(u"website"_qs, fid, u"Website for "_qs + c->title(), label, u"Save & resolve now"_qs,
                           c->websiteOverride.value_or(c->website.value_or(QString())));
}

void CandidateQueueModel::answer(const QString &kind, qint64 fid, const QVariant &text)
{
    if (text.isNull() || !text.isValid())
        return;
    const QString given = text.toString();
    if (kind == u"bulk-reject") {
        detach(bulkTask(u"reject"_qs, given), u"bulk reject"_qs);
        return;
    }
    if (kind == u"bulk-promote") {
        detach(bulkTask(u"promote"_qs, std::nullopt), u"bulk promote"_qs);
        return;
    }
    const std::optional<StationCandidate> found = find(fid);
    if (!found)
        return;
    const StationCandidate c = *found;
    if (kind == u"promote") {
        CandidateCardModel *card = this->card(fid);
        if (!card)
            return;
        // Through the card's busy flag, so two quick presses send one request.
        QPointer<CandidateQueueModel> self(this);
        detach(card->run([self, c]() -> QCoro::Task<void> {
            if (self)
                co_await self->act(c, [fid = c.fccFacilityId](const AdminApi &a) { return a.promoteCandidate(fid); },
                                   u"added"_qs);
        }),
               u"candidate promote"_qs);
    } else if (kind == u"reject") {
        detach(act(c, [fid, given](const AdminApi &a) { return a.rejectCandidate(fid, given); }, u"rejected"_qs),
               u"candidate reject"_qs);
    } else if (kind == u"stream") {
        const QString url = given.trimmed();
        if (url.isEmpty())
            return;
        detach(act(
                   c, [fid, url](const AdminApi &a) { return a.setCandidateStream(fid, url); }, u"stream set"_qs,
                   [](const StationCandidate &u) -> std::optional<QString> {
                       QStringList parts;
                       if (u.streamUrl) parts.append(*u.streamUrl);
                       if (u.codec) parts.append(*u.codec);
                       if (u.bitrate > 0) parts.append(QString::number(u.bitrate) + u'k');
                       return parts.join(u" · "_qs);
                   }),
               u"candidate stream"_qs);
    } else if (kind == u"website") {
        const QString v = given.trimmed();
        if (!c.websiteOverride && (v.isEmpty() || v == c.website))
            return; // nothing would change
        const std::optional<QString> url = v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        const Call call = [fid, url](const AdminApi &a) -> QCoro::Task<StationCandidate> {
            auto set = a.setCandidateWebsite(fid, url);
            co_await std::move(set);
            auto resolve = a.resolveCandidate(fid);
            co_return co_await std::move(resolve);
        };
        detach(act(c, call, v.isEmpty() ? u"website cleared, resolved"_qs : u"website set, resolved"_qs,
                   [](const StationCandidate &u) { return u.streamUrl; }),
               u"candidate website"_qs);
    }
}

QCoro::Task<void> CandidateQueueModel::act(StationCandidate candidate, Call call, QString verb, Detail detail)
{
    QPointer<CandidateQueueModel> self(this);
    QPointer<PagedListController> list = controller();
    QPointer<AdminProviders> providers = providers_;
    auto api = this->api();
    if (!api)
        co_return;
    StationCandidate updated;
    try {
        // The client lives in this frame: the call's own coroutines read it while they run.
        auto pending = call(*api);
        updated = co_await std::move(pending);
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT self->notice(verb + u" failed: "_qs + errorText(e), 4000);
        co_return;
    }
    const qint64 fid = candidate.fccFacilityId;
    if (list)
        list->replaceWhere<StationCandidate>([fid](const StationCandidate &c) { return c.fccFacilityId == fid; }, updated);
    if (providers)
        providers->candidateStats().rebuild(AdminProviders::kOnly);
    if (!self)
        co_return;
    if (CandidateCardModel *card = self->card(fid))
        card->setCandidateValue(updated);
    self->selection_.remove(fid);
    Q_EMIT self->selectionChanged();
    const std::optional<QString> text = detail ? detail(updated) : std::nullopt;
    QString message = candidate.title() + u' ' + verb + u" → "_qs + StationCandidate::statusLabel(updated.status);
    if (text)
        message += u'\n' + *text;
    Q_EMIT self->notice(message, text ? 6000 : 3000);
    if (list && list == self->controller() && self->status_ != u"all" && updated.status != self->status_)
        self->move(1);
}

void CandidateQueueModel::bulk(const QString &action)
{
    if (selection_.isEmpty() || bulkBusy_)
        return;
    const int n = int(selection_.size());
    if (action == u"reject") {
        Q_EMIT promptRequested(u"bulk-reject"_qs, 0, u"Reject "_qs + QString::number(n) + u" candidates"_qs,
                               u"Why (optional)"_qs, u"Reject all"_qs, {});
        return;
    }
    int unheard = 0;
    for (qint64 fid : std::as_const(selection_))
        unheard += listened_.contains(fid) ? 0 : 1;
    Q_EMIT confirmRequested(u"bulk-promote"_qs, 0, u"Add "_qs + QString::number(n) + u" candidates to the catalog?"_qs,
                            unheard > 0 ? QString::number(unheard) +
                                              u" of them have not been listened to. Only held rows can be added; others are reported as skipped."_qs
                                        : u"All of them have been listened to."_qs,
                            u"Add all"_qs);
}

QCoro::Task<void> CandidateQueueModel::bulkTask(QString action, std::optional<QString> reason)
{
    QList<qint64> fids(selection_.begin(), selection_.end());
    std::sort(fids.begin(), fids.end());
    if (fids.isEmpty() || bulkBusy_)
        co_return;
    QPointer<CandidateQueueModel> self(this);
    QPointer<AdminProviders> providers = providers_;
    const CandidateQueueKey key{status_, query_};
    bulkBusy_ = true;
    Q_EMIT selectionChanged();
    auto api = this->api();
    try {
        auto pending = api->bulkCandidates(action, fids, reason);
        const BulkResult result = co_await std::move(pending);
        if (providers) {
            providers->candidateQueue().rebuild(key);
            providers->candidateStats().rebuild(AdminProviders::kOnly);
        }
        if (self) {
            self->selection_.clear();
            QString message = (action == u"promote" ? u"Added "_qs : u"Rejected "_qs) + QString::number(result.ok.size());
            if (!result.failed.isEmpty()) {
                QStringList entries;
                for (const auto &[fid, error] : result.failed)
                    entries.append(QString::number(fid) + u": "_qs + error);
                message += u" · skipped "_qs + QString::number(result.failed.size()) + u" ("_qs + entries.join(u"; "_qs) + u')';
            }
            Q_EMIT self->notice(message, result.failed.isEmpty() ? 3000 : 8000);
        }
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT self->notice(u"Bulk "_qs + action + u" failed: "_qs + errorText(e), 4000);
    }
    if (!self)
        co_return;
    self->bulkBusy_ = false;
    Q_EMIT self->selectionChanged();
}

} // namespace wavorly
