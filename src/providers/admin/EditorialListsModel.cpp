#include "providers/admin/EditorialListsModel.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "providers/admin/AdminProviders.h"
#include "providers/admin/EditorialRows.h"
#include "services/AdminApi.h"

#include <algorithm>

namespace wavorly {

namespace {
void removeStation(const QPointer<PagedListController> &list, const QString &uuid)
{
    if (list)
        list->removeWhere<QJsonObject>([&uuid](const QJsonObject &o) { return o.value(u"stationuuid") == uuid; });
}
QString quoted(const QString &text) { return u'"' + text + u'"'; }
} // namespace

EditorialListsModel::EditorialListsModel(AdminProviders *providers, QObject *parent)
    : QObject(parent), providers_(providers)
{
    follow();
}

EditorialListsModel::~EditorialListsModel() = default;

QVariantList EditorialListsModel::chips() const
{
    QVariantList out;
    for (const EditorialList &list : editorialLists())
        out.append(QVariantMap{{u"value"_qs, list.key},
                               {u"label"_qs, list.label},
                               {u"selected"_qs, query_.isEmpty() && list.key == current_}});
    return out;
}

QString EditorialListsModel::caption() const
{
    if (!query_.isEmpty())
        return u"Search results for "_qs + quoted(query_);
    const EditorialList *list = editorialList(current_);
    return list ? list->caption : QString();
}

QString EditorialListsModel::helpTooltip() const
{
    return helpShown_ ? u"Hide explanation"_qs : u"What is this list?"_qs;
}

QString EditorialListsModel::helpLabel() const
{
    const EditorialList *list = editorialList(current_);
    return list ? list->label : QString();
}

QString EditorialListsModel::helpText() const
{
    const EditorialList *list = editorialList(current_);
    return list ? list->help : QString();
}

QString EditorialListsModel::emptyText() const
{
    return searching() ? u"No station matches "_qs + quoted(query_) : u"Nothing here"_qs;
}

QString EditorialListsModel::searchHint() const
{
    return u"Find any station: name, stream URL, homepage or uuid (listed or not)"_qs;
}

PagedListController *EditorialListsModel::controller() const
{
    return watch_ ? watch_->entryAs<PagedListController>() : nullptr;
}

QStringList EditorialListsModel::busy() const
{
    QStringList out(busy_.begin(), busy_.end());
    std::sort(out.begin(), out.end());
    return out;
}

void EditorialListsModel::follow()
{
    if (!providers_)
        return;
    const bool search = searching();
    const QString key = search ? query_ : current_;
    if (watch_ && search == searchingWatched_ && key == watchedKey_)
        return;
    FamilyWatch *old = watch_;
    watch_ = (search ? providers_->stationSearch() : providers_->editorialList()).watch(key, this);
    watchedKey_ = key;
    searchingWatched_ = search;
    connect(watch_, &FamilyWatch::entryChanged, this, &EditorialListsModel::controllerChanged);
    delete old;
    Q_EMIT controllerChanged();
}

void EditorialListsModel::selectList(const QString &key)
{
    if (!editorialList(key))
        return;
    current_ = key;
    query_.clear();
    follow();
    Q_EMIT fieldCleared();
    Q_EMIT changed();
}

void EditorialListsModel::submitSearch(const QString &text)
{
    query_ = text.trimmed();
    follow();
    Q_EMIT changed();
}

void EditorialListsModel::clearSearch()
{
    query_.clear();
    follow();
    Q_EMIT fieldCleared();
    Q_EMIT changed();
}

void EditorialListsModel::toggleHelp()
{
    helpShown_ = !helpShown_;
    Q_EMIT changed();
}

void EditorialListsModel::refresh()
{
    if (providers_)
        providers_->editorialList().rebuild(current_);
}

QVariantMap EditorialListsModel::row(const QJsonObject &row) const
{
    return (searching() ? editorialSearchRow(row) : editorialRow(current_, row)).toMap();
}

void EditorialListsModel::edit(const QString &uuid)
{
    if (!uuid.isEmpty())
        Q_EMIT editRequested(uuid);
}

void EditorialListsModel::setBusy(const QString &uuid, bool busy)
{
    if (busy ? busy_.contains(uuid) : !busy_.contains(uuid))
        return;
    if (busy)
        busy_.insert(uuid);
    else
        busy_.remove(uuid);
    Q_EMIT busyChanged();
}

void EditorialListsModel::promote(const QJsonObject &row) { detach(promoteTask(row), u"promote station"_qs); }

QCoro::Task<void> EditorialListsModel::promoteTask(QJsonObject row)
{
    const QJsonValue id = row.value(u"stationuuid");
    if (!id.isString() || !providers_ || busy_.contains(id.toString()))
        co_return;
    const QString uuid = id.toString();
    QPointer<EditorialListsModel> self(this);
    QPointer<AdminProviders> providers = providers_;
    QPointer<PagedListController> list = controller();
    // The client lives in this frame while its request runs.
    std::shared_ptr<AdminApi> api = providers_->api();
    setBusy(uuid, true);
    try {
        auto pending = api->promoteUserStation(uuid);
        const QJsonObject answer = co_await std::move(pending);
        const QJsonObject probe = answer.value(u"probe").toObject();
        removeStation(list, uuid);
        if (providers)
            providers->editorialList().rebuild(u"promoted"_qs);
        if (self) {
            const QString status = probe.contains(u"status") && !probe.value(u"status").isNull()
                                       ? textOf(probe.value(u"status"))
                                       : u"?"_qs;
            const QString detail = textOf(probe.value(u"detail"));
            QString text = u"Promoted "_qs + quoted(textOf(row.value(u"name"))) + u" \u2014 probe: "_qs + status;
            if (!detail.isEmpty())
                text += u" ("_qs + detail + u')';
            Q_EMIT self->notice(text, 0, u"Edit"_qs, uuid);
        }
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT self->notice(u"Promote failed: "_qs + errorText(e), kNoticeMs, {}, {});
    }
    if (self)
        self->setBusy(uuid, false);
}

void EditorialListsModel::askUnpromote(const QJsonObject &row)
{
    const QJsonValue id = row.value(u"stationuuid");
    if (!id.isString() || busy_.contains(id.toString()))
        return;
    Q_EMIT unpromoteAsked(id.toString(), u"Undo promotion?"_qs,
                          quoted(textOf(row.value(u"name"))) +
                              u" leaves the catalog and goes back to being the user's private station."_qs);
}

void EditorialListsModel::unpromote(const QString &uuid) { detach(unpromoteTask(uuid), u"unpromote station"_qs); }

QCoro::Task<void> EditorialListsModel::unpromoteTask(QString uuid)
{
    if (uuid.isEmpty() || !providers_ || busy_.contains(uuid))
        co_return;
    QPointer<EditorialListsModel> self(this);
    QPointer<AdminProviders> providers = providers_;
    QPointer<PagedListController> list = controller();
    std::shared_ptr<AdminApi> api = providers_->api();
    setBusy(uuid, true);
    try {
        auto pending = api->unpromoteUserStation(uuid);
        co_await std::move(pending);
        removeStation(list, uuid);
        if (providers)
            providers->editorialList().rebuild(u"promotable"_qs);
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT self->notice(u"Unpromote failed: "_qs + errorText(e), kNoticeMs, {}, {});
    }
    if (self)
        self->setBusy(uuid, false);
}

} // namespace wavorly
