#include "providers/admin/StationEditorModel.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "models/AdminRecords.h"
#include "models/RadioStation.h"
#include "providers/FutureValue.h"
#include "providers/ProviderFamily.h"
#include "providers/admin/AdminProviders.h"
#include "services/AdminApi.h"

#include <QJsonArray>

namespace wavorly {

namespace {

using Inspector = FutureValue<QJsonObject>;

// The form's keys beyond the twelve text fields, in body order around the tag lists and the switch.
const QString kLat = QStringLiteral("geo_lat");
const QString kLong = QStringLiteral("geo_long");
const QString kMergedInto = QStringLiteral("merged_into");
const QString kNotes = QStringLiteral("notes");

QStringList textKeys()
{
    QStringList keys;
    for (const stationdoc::OverrideField &f : stationdoc::overrideFields())
        keys.append(QString::fromUtf16(f.key));
    keys << kLat << kLong << kMergedInto << kNotes;
    return keys;
}

QStringList stringForms(const QJsonValue &list)
{
    QStringList out;
    if (list.isArray())
        for (const QJsonValue &item : list.toArray())
            out.append(admin::textForm(item));
    return out;
}

} // namespace

StationEditorModel::StationEditorModel(AdminProviders *providers, QString uuid, AdminStationDependencies player, QObject *parent)
    : QObject(parent), providers_(providers), uuid_(std::move(uuid)), player_(std::move(player))
{
    for (const QString &key : textKeys())
        texts_.insert(key, QString());
    if (providers_) {
        watch_ = providers_->stationInspector().watch(uuid_, this);
        connect(watch_, &FamilyWatch::entryChanged, this, &StationEditorModel::follow);
    }
    follow();
}

StationEditorModel::~StationEditorModel() = default;

void StationEditorModel::follow()
{
    disconnect(entryConnection_);
    if (auto *entry = watch_ ? watch_->entryAs<FutureValueBase>() : nullptr)
        entryConnection_ = connect(entry, &FutureValueBase::stateChanged, this, &StationEditorModel::take);
    take();
}

// The current entry's state: an error replaces the page, a document is shown (and fills an unseeded
// form), and while a new fetch runs the last document stays on screen.
void StationEditorModel::take()
{
    auto *entry = watch_ ? static_cast<Inspector *>(watch_->entryAs<FutureValueBase>()) : nullptr;
    errorText_.clear();
    if (!entry) {
        document_.reset();
    } else if (entry->hasError()) {
        document_.reset();
        errorText_ = u"Could not load station: "_qs + entry->errorText();
    } else if (entry->value()) {
        document_ = *entry->value();
        if (!seeded_) {
            seed(document_->value(u"override"));
            seeded_ = true;
            Q_EMIT filled();
            Q_EMIT formChanged();
        }
    }
    Q_EMIT documentChanged();
    Q_EMIT formChanged(); // canClear follows the document
}

void StationEditorModel::seed(const QJsonValue &override_)
{
    const QJsonObject o = override_.isObject() ? override_.toObject() : QJsonObject();
    for (auto it = texts_.begin(); it != texts_.end(); ++it)
        it.value() = stationdoc::valueText(o.value(it.key()));
    tagsAdd_ = stringForms(o.value(u"tags_add"));
    tagsRemove_.clear();
    for (const QString &tag : stringForms(o.value(u"tags_remove")))
        if (!tagsRemove_.contains(tag))
            tagsRemove_.append(tag);
    hidden_ = o.value(u"hidden") == QJsonValue(true);
    dirty_ = false;
}

QString StationEditorModel::status() const
{
    if (!errorText_.isEmpty())
        return u"error"_qs;
    return document_ ? u"ready"_qs : u"loading"_qs;
}

QString StationEditorModel::title() const { return document_ ? stationdoc::title(*document_) : QString(); }

QVariantList StationEditorModel::chips() const
{
    QVariantList out;
    if (document_)
        for (const stationdoc::Chip &c : stationdoc::chips(*document_))
            out.append(QVariantMap{{u"label"_qs, c.label}, {u"role"_qs, c.role}});
    return out;
}

QString StationEditorModel::healthLine() const { return document_ ? stationdoc::healthLine(*document_) : QString(); }
QString StationEditorModel::duplicatesLine() const { return document_ ? stationdoc::duplicatesLine(*document_) : QString(); }
bool StationEditorModel::hasOverride() const { return document_ && stationdoc::hasOverride(*document_); }
QString StationEditorModel::updatedText() const { return document_ ? stationdoc::updatedText(*document_) : QString(); }

QVariantList StationEditorModel::compareRows() const
{
    QVariantList out;
    if (document_)
        for (const stationdoc::CompareRow &r : stationdoc::compareRows(*document_))
            out.append(QVariantMap{{u"key"_qs, r.key}, {u"raw"_qs, r.raw}, {u"effective"_qs, r.effective}, {u"differs"_qs, r.differs}});
    return out;
}

QVariantMap StationEditorModel::hints() const
{
    QVariantMap out;
    if (!document_)
        return out;
    for (const stationdoc::OverrideField &f : stationdoc::overrideFields())
        out.insert(QString::fromUtf16(f.key), stationdoc::hint(*document_, QString::fromUtf16(f.key)));
    // The coordinates hint with the served values alone.
    const QJsonObject e = stationdoc::effective(*document_);
    out.insert(kLat, stationdoc::valueText(e.value(kLat)));
    out.insert(kLong, stationdoc::valueText(e.value(kLong)));
    return out;
}

QVariantList StationEditorModel::fields() const
{
    QVariantList out;
    for (const stationdoc::OverrideField &f : stationdoc::overrideFields())
        out.append(QVariantMap{{u"key"_qs, QString::fromUtf16(f.key)}, {u"label"_qs, QString::fromUtf16(f.label)},
                               {u"multiLine"_qs, f.multiLine}});
    return out;
}

QVariantMap StationEditorModel::texts() const
{
    QVariantMap out;
    for (auto it = texts_.cbegin(); it != texts_.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QVariantList StationEditorModel::tagChips() const
{
    const QStringList effective = document_ ? stationdoc::effectiveTags(*document_) : QStringList();
    QVariantList out;
    auto chip = [&out](const QString &tag, const char16_t *kind, bool selected) {
        out.append(QVariantMap{{u"tag"_qs, tag}, {u"kind"_qs, QString::fromUtf16(kind)}, {u"selected"_qs, selected}});
    };
    for (const QString &tag : effective)
        if (!tagsAdd_.contains(tag))
            chip(tag, u"effective", !tagsRemove_.contains(tag));
    for (const QString &tag : tagsAdd_)
        chip(tag, u"added", true);
    for (const QString &tag : tagsRemove_)
        if (!effective.contains(tag))
            chip(tag, u"removed", false);
    return out;
}

QString StationEditorModel::compareLabel() const
{
    return compareShown_ ? u"Hide raw vs effective"_qs : u"Raw vs effective"_qs;
}

bool StationEditorModel::listening() const
{
    const std::optional<QString> playing = player_.playingUuid ? player_.playingUuid() : std::nullopt;
    return playing && *playing == uuid_;
}

QString StationEditorModel::listenLabel() const { return listening() ? u"Stop"_qs : u"Listen (effective URL)"_qs; }

json::Value StationEditorModel::body() const
{
    auto text = [this](const QString &key) { return texts_.value(key).trimmed(); };
    json::Object o;
    for (const stationdoc::OverrideField &f : stationdoc::overrideFields())
        o.add(QString::fromUtf16(f.key), text(QString::fromUtf16(f.key)));
    o.add(kLat, text(kLat))
        .add(kLong, text(kLong))
        .add(u"tags_add"_qs, json::Value::array(tagsAdd_))
        .add(u"tags_remove"_qs, json::Value::array(tagsRemove_))
        .add(u"hidden"_qs, hidden_)
        .add(kMergedInto, text(kMergedInto))
        .add(kNotes, text(kNotes));
    return o;
}

void StationEditorModel::edited()
{
    ++edits_;
    dirty_ = true;
    Q_EMIT formChanged();
}

void StationEditorModel::setText(const QString &key, const QString &text)
{
    auto it = texts_.find(key);
    if (it == texts_.end())
        return;
    it.value() = text;
    edited();
}

void StationEditorModel::clearText(const QString &key)
{
    auto it = texts_.find(key);
    if (it == texts_.end())
        return;
    it.value().clear();
    Q_EMIT filled();
    edited();
}

void StationEditorModel::setHidden(bool hidden)
{
    hidden_ = hidden;
    edited();
}

void StationEditorModel::setTagSelected(const QString &tag, bool selected)
{
    if (selected)
        tagsRemove_.removeAll(tag);
    else if (!tagsRemove_.contains(tag))
        tagsRemove_.append(tag);
    edited();
}

void StationEditorModel::deleteTag(const QString &tag, const QString &kind)
{
    if (kind == u"added")
        tagsAdd_.removeAll(tag);
    else if (kind == u"removed")
        tagsRemove_.removeAll(tag);
    else
        return;
    edited();
}

bool StationEditorModel::addTag(const QString &text)
{
    const QString tag = text.trimmed().toLower();
    if (tag.isEmpty())
        return false;
    tagsRemove_.removeAll(tag);
    const QStringList effective = document_ ? stationdoc::effectiveTags(*document_) : QStringList();
    if (!effective.contains(tag) && !tagsAdd_.contains(tag))
        tagsAdd_.append(tag);
    edited();
    return true;
}

void StationEditorModel::toggleCompare()
{
    compareShown_ = !compareShown_;
    Q_EMIT formChanged();
}

void StationEditorModel::listen()
{
    if (listening()) {
        if (player_.stop)
            player_.stop();
        return;
    }
    if (!document_ || !player_.play)
        return;
    const QJsonObject effective = stationdoc::effective(*document_);
    try {
        RadioStation station = RadioStation::fromJson(effective.isEmpty() ? stationdoc::raw(*document_) : effective);
        // Stop follows this station by its uuid, which a document may leave out of its objects.
        if (station.stationUuid.isEmpty())
            station.stationUuid = uuid_;
        player_.play(station);
    } catch (const std::exception &e) {
        Q_EMIT notice(u"Listen failed: "_qs + wavorly::errorText(e), 0);
    }
}

void StationEditorModel::reload()
{
    seeded_ = false;
    Q_EMIT formChanged();
    if (providers_)
        providers_->stationInspector().rebuild(uuid_);
}

void StationEditorModel::setBusy(bool busy)
{
    busy_ = busy;
    Q_EMIT formChanged();
}

void StationEditorModel::save()
{
    if (!canSave() || !providers_)
        return;
    setBusy(true);
    detach(saveTask(body()), u"override save"_qs);
}

void StationEditorModel::clear()
{
    if (!canClear())
        return;
    Q_EMIT confirmRequested(u"Clear override?"_qs,
                            u"The station goes back to exactly what upstream says (name, URLs, place, tags, visibility)."_qs,
                            u"Clear"_qs);
}

void StationEditorModel::confirmClear()
{
    if (!canClear() || !providers_)
        return;
    setBusy(true);
    detach(clearTask(), u"override clear"_qs);
}

// Both end the same way on success: the server's document changed, so it is fetched again and the
// form is refilled from it, unless the administrator edited the form while the call ran (those edits
// stay, unsaved). Only this model's own flags and notices wait for it to be alive.
QCoro::Task<void> StationEditorModel::saveTask(json::Value body)
{
    QPointer<StationEditorModel> self(this);
    QPointer<AdminProviders> providers = providers_;
    const QString uuid = uuid_;
    const quint64 editsBefore = edits_;
    std::optional<QJsonObject> answer;
    QString failure;
    try {
        std::shared_ptr<AdminApi> api = providers->api();
        answer = co_await api->putOverride(uuid, std::move(body));
    } catch (const std::exception &e) {
        failure = wavorly::errorText(e);
    }
    if (answer && self && self->edits_ == editsBefore)
        self->seeded_ = false;
    if (answer && providers)
        providers->stationInspector().rebuild(uuid);
    if (!self)
        co_return;
    if (answer) {
        const QJsonValue stored = answer->value(u"override");
        Q_EMIT self->notice(stored.isNull() || stored.isUndefined() ? u"Override cleared"_qs : u"Override saved"_qs, 2000);
    } else {
        Q_EMIT self->notice(u"Save failed: "_qs + failure, 0);
    }
    self->setBusy(false);
}

QCoro::Task<void> StationEditorModel::clearTask()
{
    QPointer<StationEditorModel> self(this);
    QPointer<AdminProviders> providers = providers_;
    const QString uuid = uuid_;
    const quint64 editsBefore = edits_;
    bool done = false;
    QString failure;
    try {
        std::shared_ptr<AdminApi> api = providers->api();
        co_await api->deleteOverride(uuid);
        done = true;
    } catch (const std::exception &e) {
        failure = wavorly::errorText(e);
    }
    if (done && self && self->edits_ == editsBefore)
        self->seeded_ = false;
    if (done && providers)
        providers->stationInspector().rebuild(uuid);
    if (!self)
        co_return;
    if (!done)
        Q_EMIT self->notice(u"Clear failed: "_qs + failure, 0);
    self->setBusy(false);
}

} // namespace wavorly
