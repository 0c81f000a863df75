#include "providers/admin/DupQueueModel.h"

#include "core/Async.h"
#include "core/DateTimeText.h"
#include "core/Errors.h"
#include "models/AdminRecords.h"
#include "providers/admin/AdminProviders.h"
#include "services/AdminApi.h"

#include <QJsonArray>

namespace wavorly {

const QList<ComparedField> &comparedFields()
{
    static const QList<ComparedField> fields = {
        {u"name", u"Name", true},          {u"favicon", u"Favicon", true},
        {u"homepage", u"Homepage", true},  {u"country", u"Country", true},
        {u"countrycode", u"Code", true},   {u"state", u"State", true},
        {u"iso_3166_2", u"Region code", true}, {u"region", u"Region", false},
        {u"city", u"City", true},          {u"geo", u"Location", true},
        {u"language", u"Language", true},  {u"tags", u"Tags", true},
        {u"description", u"Description", true}, {u"url_resolved", u"Stream URL", true},
        {u"codec", u"Codec", false},       {u"bitrate", u"Bitrate", false},
        {u"votes", u"Votes", false},       {u"health_status", u"Health", false},
    };
    return fields;
}

QString compareCell(const QJsonObject &record, const QString &key)
{
    auto present = [&](const char16_t *k) {
        const QJsonValue v = record.value(QString::fromUtf16(k));
        return !v.isNull() && !v.isUndefined();
    };
    if (key == u"geo") {
        if (!present(u"geo_lat") || !present(u"geo_long"))
            return {};
        return admin::textForm(record.value(u"geo_lat")) + u", "_qs + admin::textForm(record.value(u"geo_long"));
    }
    const QJsonValue v = record.value(key);
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isArray()) {
        QStringList parts;
        for (const QJsonValue &e : v.toArray())
            parts.append(admin::textForm(e));
        return parts.join(u", "_qs);
    }
    return admin::textForm(v).trimmed();
}

// ---- the card ----

DupCardModel::DupCardModel(DupQueueModel *queue, QObject *parent) : QObject(parent), queue_(queue) {}

DupCardModel::~DupCardModel() = default;

void DupCardModel::setGroup(const QVariant &group)
{
    if (group.canConvert<DupGroup>())
        setGroupValue(group.value<DupGroup>());
}

void DupCardModel::setGroupValue(const DupGroup &group)
{
    if (hasGroup_ && group == group_)
        return;
    if (hasGroup_ && group.status != group_.status) {
        chosen_.reset();
        excluded_.clear();
    }
    const bool first = !hasGroup_;
    group_ = group;
    hasGroup_ = true;
    if (first && queue_)
        queue_->registerCard(this);
    Q_EMIT changed();
}

QString DupCardModel::classLabel() const { return dupClassLabel(group_.dupClass); }

QString DupCardModel::countText() const { return QString::number(group_.members.size()) + u" stations"_qs; }

QString DupCardModel::decidedText() const
{
    if (!group_.decidedAt)
        return {};
    return u"decided "_qs + localMinuteStampText(*group_.decidedAt);
}

int DupCardModel::mergeCount() const
{
    const QString keep = canonical();
    int n = 0;
    for (const DupMember &m : group_.members)
        if (m.stationuuid != keep && !excluded_.contains(m.stationuuid))
            ++n;
    return n;
}

QString DupCardModel::confirmText() const { return u"Confirm · merge "_qs + QString::number(mergeCount()); }

QVariantList DupCardModel::members() const
{
    const QString keep = canonical();
    const bool editable = canConfirm() && !busy_;
    QVariantList out;
    for (const DupMember &m : group_.members) {
        const bool isCanonical = m.stationuuid == keep;
        const bool isExcluded = excluded_.contains(m.stationuuid);
        const QString name = m.name.trimmed();
        QString votes = QString::number(m.votes) + u" votes"_qs;
        if (m.bitrate > 0)
            votes += u" · "_qs + QString::number(m.bitrate) + u'k';
        out.append(QVariantMap{{u"stationuuid"_qs, m.stationuuid},
                               {u"name"_qs, name.isEmpty() ? u"(no name)"_qs : name},
                               {u"url"_qs, m.url},
                               {u"votes"_qs, votes},
                               {u"canonical"_qs, isCanonical},
                               {u"excluded"_qs, isExcluded},
                               {u"starEnabled"_qs, editable && !isExcluded && !isCanonical},
                               {u"checkEnabled"_qs, editable && !isCanonical}});
    }
    return out;
}

void DupCardModel::makeCanonical(const QString &uuid)
{
    if (!canConfirm() || busy_ || excluded_.contains(uuid) || uuid == canonical())
        return;
    chosen_ = uuid;
    Q_EMIT changed();
}

void DupCardModel::setIncluded(const QString &uuid, bool included)
{
    if (!canConfirm() || busy_ || uuid == canonical())
        return;
    if (included)
        excluded_.removeAll(uuid);
    else if (!excluded_.contains(uuid))
        excluded_.append(uuid);
    Q_EMIT changed();
}

void DupCardModel::confirm() { detach(confirmTask(), u"duplicate confirm"_qs); }

QCoro::Task<void> DupCardModel::confirmTask()
{
    // What the Confirm button allows, whether pressed or keyed: nothing to merge is no confirm.
    if (!confirmEnabled() || !queue_)
        co_return;
    QPointer<DupCardModel> self(this);
    busy_ = true;
    Q_EMIT changed();
    const std::optional<QString> chosen = chosen_;
    const QStringList excluded = excluded_;
    const qint64 id = group_.id;
    // Started outside the co_await: GCC destroys the captures of a lambda made inside one twice, which a
    // list that owns its buffer does not survive.
    auto pending = queue_->act(group_, [=](const AdminApi &a) { return a.confirmDup(id, chosen, excluded); }, u"confirmed"_qs);
    co_await std::move(pending);
    if (!self)
        co_return;
    busy_ = false;
    Q_EMIT changed();
}

void DupCardModel::undo() { detach(undoTask(), u"duplicate undo"_qs); }

void DupCardModel::reject(const QString &notes) { detach(rejectTask(notes), u"duplicate reject"_qs); }

QCoro::Task<void> DupCardModel::rejectTask(QString notes)
{
    if (!isPending() || busy_ || !queue_)
        co_return;
    QPointer<DupCardModel> self(this);
    busy_ = true;
    Q_EMIT changed();
    const qint64 id = group_.id;
    auto pending = queue_->act(group_, [id, notes](const AdminApi &a) { return a.rejectDup(id, notes); }, u"rejected"_qs);
    co_await std::move(pending);
    if (!self)
        co_return;
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> DupCardModel::undoTask()
{
    // Through the card's busy flag, so two quick presses send one request.
    if (!group_.canUndo() || busy_ || !queue_)
        co_return;
    QPointer<DupCardModel> self(this);
    busy_ = true;
    Q_EMIT changed();
    const qint64 id = group_.id;
    co_await queue_->act(group_, [id](const AdminApi &a) { return a.undoDup(id); }, u"undone"_qs);
    if (!self)
        co_return;
    busy_ = false;
    Q_EMIT changed();
}

void DupCardModel::toggleCompare()
{
    compareOpen_ = !compareOpen_;
    Q_EMIT changed();
    if (compareOpen_ && !records_ && compareError_.isEmpty())
        detach(loadDetail(), u"duplicate members"_qs);
    else if (compareOpen_ && !compareError_.isEmpty())
        detach(loadDetail(), u"duplicate members"_qs);
}

QCoro::Task<void> DupCardModel::loadDetail()
{
    if (!queue_)
        co_return;
    QPointer<DupCardModel> self(this);
    records_.reset();
    compareError_.clear();
    const int generation = ++loadGeneration_;
    Q_EMIT changed();
    auto api = queue_->api();
    try {
        auto pending = api->dupMembers(group_.id);
        QList<QJsonObject> records = co_await std::move(pending);
        if (!self || generation != loadGeneration_)
            co_return;
        records_ = std::move(records);
    } catch (const std::exception &e) {
        if (!self || generation != loadGeneration_)
            co_return;
        compareError_ = errorText(e);
    }
    Q_EMIT changed();
}

QString DupCardModel::compareState() const
{
    if (!compareError_.isEmpty())
        return u"error"_qs;
    if (!records_)
        return u"loading"_qs;
    // An empty answer has no reference column to compare against.
    return records_->isEmpty() ? u"empty"_qs : u"table"_qs;
}

std::optional<QJsonObject> DupCardModel::reference() const
{
    if (!records_ || records_->isEmpty())
        return std::nullopt;
    const QString keep = canonical();
    for (const QJsonObject &r : *records_)
        if (r.value(u"stationuuid").toString() == keep)
            return r;
    return records_->first();
}

QStringList DupCardModel::compareHeadings() const
{
    const std::optional<QJsonObject> ref = reference();
    if (!ref)
        return {};
    QStringList out{u"★ "_qs + compareCell(*ref, u"name"_qs)};
    const QString refUuid = ref->value(u"stationuuid").toString();
    for (const QJsonObject &r : *records_)
        if (r.value(u"stationuuid").toString() != refUuid)
            out.append(compareCell(r, u"name"_qs));
    return out;
}

QVariantList DupCardModel::compareRows() const
{
    const std::optional<QJsonObject> ref = reference();
    if (!ref)
        return {};
    const QString refUuid = ref->value(u"stationuuid").toString();
    const bool adoptionAllowed = canConfirm() || isMerged();
    QVariantList rows;
    for (const ComparedField &f : comparedFields()) {
        const QString key = QString::fromUtf16(f.key);
        const QString refCell = compareCell(*ref, key);
        QVariantList cells;
        for (const QJsonObject &r : *records_) {
            const QString uuid = r.value(u"stationuuid").toString();
            if (uuid == refUuid)
                continue;
            const QString cell = compareCell(r, key);
            const bool differs = cell != refCell;
            cells.append(QVariantMap{{u"text"_qs, cell},
                                     {u"differs"_qs, differs},
                                     {u"adoptable"_qs, f.adoptable && adoptionAllowed && !cell.isEmpty() && differs},
                                     {u"stationuuid"_qs, uuid}});
        }
        rows.append(QVariantMap{{u"key"_qs, key}, {u"label"_qs, QString::fromUtf16(f.label)},
                                {u"reference"_qs, refCell}, {u"cells"_qs, cells}});
    }
    return rows;
}

void DupCardModel::adopt(const QString &uuid, const QString &key) { detach(adoptTask(uuid, key), u"adopt"_qs); }

QCoro::Task<void> DupCardModel::adoptTask(QString uuid, QString key)
{
    if (!queue_)
        co_return;
    QPointer<DupCardModel> self(this);
    QPointer<DupQueueModel> queue = queue_;
    auto api = queue_->api();
    const QString target = canonical();
    try {
        auto pending = api->adopt(target, {key}, uuid);
        co_await std::move(pending);
    } catch (const std::exception &e) {
        if (self && queue)
            queue->showNotice(u"Adopt failed: "_qs + errorText(e), 4000);
        co_return;
    }
    if (!self || !queue)
        co_return;
    queue->showNotice(u"Adopted "_qs + key + u" onto the canonical"_qs, 2000);
    co_await loadDetail();
}

void DupCardModel::listen(const QString &uuid)
{
    if (!queue_)
        return;
    const AdminStationDependencies &st = queue_->stations();
    if (st.playingUuid && st.playingUuid() == uuid) {
        if (st.stop)
            st.stop();
        return;
    }
    QPointer<DupQueueModel> queue = queue_;
    detach([](QPointer<DupQueueModel> queue, QString uuid) -> QCoro::Task<void> {
        const std::optional<RadioStation> station = co_await queue->station(uuid);
        if (station && queue && queue->stations().play)
            queue->stations().play(*station);
    }(queue, uuid), u"listen"_qs);
}

void DupCardModel::details(const QString &uuid)
{
    if (!queue_)
        return;
    QPointer<DupCardModel> self(this);
    QPointer<DupQueueModel> queue = queue_;
    detach([](QPointer<DupCardModel> self, QPointer<DupQueueModel> queue, QString uuid) -> QCoro::Task<void> {
        const std::optional<RadioStation> station = co_await queue->station(uuid);
        if (station && self && queue)
            queue->openStation(*station);
    }(self, queue, uuid), u"station details"_qs);
}

// ---- the queue ----

DupQueueModel::DupQueueModel(AdminProviders *providers, AdminStationDependencies stations, QObject *parent)
    : AdminQueueModel(providers, std::move(stations), QStringLiteral("pending"), parent)
{
    followStats(providers_->dupStats().watch(AdminProviders::kOnly, this));
    watchList();
}

DupQueueModel::~DupQueueModel() = default;

QStringList DupQueueModel::statuses() const { return dupStatuses(); }

QString DupQueueModel::keyHelp() const
{
    return u"j / k  move   ·   c  confirm   ·   r  reject   ·   u  undo   ·   /  search"_qs;
}

QVariantList DupQueueModel::chips() const
{
    QHash<QString, qint64> pending;
    if (auto *entry = static_cast<FutureValue<QList<DupStat>> *>(stats_->entryAs<FutureValueBase>()); entry && entry->value())
        for (const DupStat &s : *entry->value())
            if (s.status == u"pending")
                pending.insert(s.dupClass, s.groups);
    QVariantList out;
    for (const QString &c : dupClasses()) {
        QString label = dupClassLabel(c);
        if (pending.contains(c))
            label += u" ("_qs + QString::number(pending.value(c)) + u')';
        out.append(QVariantMap{{u"value"_qs, c}, {u"label"_qs, label}, {u"selected"_qs, c == dupClass_}});
    }
    return out;
}

QList<DupGroup> DupQueueModel::items() const
{
    PagedListController *c = controller();
    return c ? c->itemsAs<DupGroup>() : QList<DupGroup>();
}

FamilyWatch *DupQueueModel::watchCurrent() { return providers_->dupQueue().watch(DupQueueKey{dupClass_, status_, query_}, this); }

void DupQueueModel::rebuildCurrent()
{
    providers_->dupQueue().rebuild(DupQueueKey{dupClass_, status_, query_});
    providers_->dupStats().rebuild(AdminProviders::kOnly);
}

void DupQueueModel::selectClass(const QString &dupClass)
{
    dupClass_ = dupClass;
    setCursor(0);
    watchList();
    Q_EMIT filtersChanged();
    Q_EMIT chipsChanged();
}

void DupQueueModel::select(qint64 groupId)
{
    const QList<DupGroup> groups = items();
    for (int i = 0; i < groups.size(); ++i)
        if (groups[i].id == groupId)
            setCursor(i);
}

bool DupQueueModel::key(const QString &text, bool autoRepeat, bool searchHasFocus)
{
    static const QStringList commands{u"j"_qs, u"k"_qs, u"c"_qs, u"r"_qs, u"u"_qs, u"/"_qs};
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
    const QList<DupGroup> groups = items();
    if (groups.isEmpty() || cursor_ >= groups.size())
        return true;
    // The card a key acts on is brought into view first (and built, when it was off the screen).
    Q_EMIT scrollTo(cursor_);
    const DupGroup &group = groups[cursor_];
    DupCardModel *card = this->card(group.id);
    if (card && card->busy())
        return true;
    if (text == u"c" && card && card->confirmEnabled())
        card->confirm();
    else if (text == u"r" && group.isPending())
        Q_EMIT rejectRequested(group.id);
    else if (text == u"u" && group.canUndo() && card)
        card->undo();
    return true;
}

void DupQueueModel::reject(qint64 groupId, const QString &notes)
{
    if (DupCardModel *c = card(groupId)) {
        c->reject(notes); // through the card's busy flag
        return;
    }
    for (const DupGroup &g : items()) {
        if (g.id != groupId)
            continue;
        detach(act(g, [groupId, notes](const AdminApi &a) { return a.rejectDup(groupId, notes); }, u"rejected"_qs),
               u"duplicate reject"_qs);
        return;
    }
}

DupCardModel *DupQueueModel::beginCard(QObject *owner) { return new DupCardModel(this, owner); }

void DupQueueModel::registerCard(DupCardModel *card) { cards_.insert(card->groupId(), card); }

DupCardModel *DupQueueModel::card(qint64 groupId) const { return cards_.value(groupId).data(); }

QCoro::Task<void> DupQueueModel::act(DupGroup group, std::function<QCoro::Task<DupGroup>(const AdminApi &)> call,
                                     QString verb)
{
    QPointer<DupQueueModel> self(this);
    // The answer belongs to the list the decision was made in; if that list is gone, it changes nothing.
    QPointer<PagedListController> list = controller();
    QPointer<AdminProviders> providers = providers_;
    auto api = this->api();
    if (!api)
        co_return;
    DupGroup updated;
    try {
        auto pending = call(*api);
        updated = co_await std::move(pending);
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT self->notice(verb + u" failed: "_qs + errorText(e), 4000);
        co_return;
    }
    const qint64 id = group.id;
    if (list)
        list->replaceWhere<DupGroup>([id](const DupGroup &g) { return g.id == id; }, updated);
    // Every decision moves a group between statuses: the chips' counts, and the dashboard's when it
    // lies beneath the queue, are read again.
    if (providers) {
        providers->dupStats().rebuild(AdminProviders::kOnly);
        providers->overview().rebuild(AdminProviders::kOnly);
    }
    if (!self)
        co_return;
    if (DupCardModel *card = self->card(id))
        card->setGroupValue(updated);
    Q_EMIT self->notice(u"#"_qs + QString::number(id) + u' ' + verb + u" → "_qs + updated.status, 2000);
    if (list && list == self->controller() && self->status_ == u"pending" && updated.status != u"pending")
        self->move(1);
}

} // namespace wavorly
