#pragma once
// The station editor's screen model: it follows the inspector document of one station
// (stationInspectorProvider), fills the override form from the document's override once per fetch,
// and saves (a whole new override) or clears it. The form is refilled only from a document fetched
// after a Reload, a save or a clear; a document that arrives for other reasons (fetched again) updates
// the header and hints and leaves the edits alone. Answers that come after the model has gone change
// nothing but the shared document, which the server has changed anyway.

#include "core/Json.h"
#include "providers/admin/DupQueueModel.h"
#include "providers/admin/StationDocument.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace wavorly {

class AdminProviders;
class FamilyWatch;

class StationEditorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uuid READ uuid CONSTANT)
    // "loading", "error" or "ready".
    Q_PROPERTY(QString status READ status NOTIFY documentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY documentChanged)
    Q_PROPERTY(QString title READ title NOTIFY documentChanged)
    // Each: label, role ("primary", "error", "tertiary" or "").
    Q_PROPERTY(QVariantList chips READ chips NOTIFY documentChanged)
    Q_PROPERTY(QString healthLine READ healthLine NOTIFY documentChanged)
    Q_PROPERTY(QString duplicatesLine READ duplicatesLine NOTIFY documentChanged)
    Q_PROPERTY(bool hasOverride READ hasOverride NOTIFY documentChanged)
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY documentChanged)
    // Each: key, raw, effective, differs.
    Q_PROPERTY(QVariantList compareRows READ compareRows NOTIFY documentChanged)
    // By body key (the twelve text keys, "geo_lat", "geo_long").
    Q_PROPERTY(QVariantMap hints READ hints NOTIFY documentChanged)
    // Each: key, label, multiLine.
    Q_PROPERTY(QVariantList fields READ fields CONSTANT)
    // The field texts by body key; notified when the model itself sets them (a fill, a clear icon),
    // not when it only takes in what the user typed.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY filled)
    // Each: tag, kind ("effective", "added" or "removed"), selected.
    Q_PROPERTY(QVariantList tagChips READ tagChips NOTIFY formChanged)
    Q_PROPERTY(bool hidden READ hidden WRITE setHidden NOTIFY formChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY formChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY formChanged)
    Q_PROPERTY(bool seeded READ seeded NOTIFY formChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY formChanged)
    Q_PROPERTY(bool canClear READ canClear NOTIFY formChanged)
    Q_PROPERTY(bool compareShown READ compareShown NOTIFY formChanged)
    Q_PROPERTY(QString compareLabel READ compareLabel NOTIFY formChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY playerChanged)
    Q_PROPERTY(QString listenLabel READ listenLabel NOTIFY playerChanged)

public:
    StationEditorModel(AdminProviders *providers, QString uuid, AdminStationDependencies player, QObject *parent = nullptr);
    ~StationEditorModel() override;

    QString uuid() const { return uuid_; }
    QString status() const;
    QString errorText() const { return errorText_; }
    const std::optional<QJsonObject> &document() const { return document_; }
    QString title() const;
    QVariantList chips() const;
    QString healthLine() const;
    QString duplicatesLine() const;
    bool hasOverride() const;
    QString updatedText() const;
    QVariantList compareRows() const;
    QVariantMap hints() const;
    QVariantList fields() const;
    QVariantMap texts() const;
    QVariantList tagChips() const;
    QStringList tagsAdd() const { return tagsAdd_; }
    QStringList tagsRemove() const { return tagsRemove_; }
    bool hidden() const { return hidden_; }
    bool dirty() const { return dirty_; }
    bool busy() const { return busy_; }
    bool seeded() const { return seeded_; }
    // A form that is about to be refilled has nothing to save.
    bool canSave() const { return seeded_ && dirty_ && !busy_; }
    bool canClear() const { return hasOverride() && !busy_; }
    bool compareShown() const { return compareShown_; }
    QString compareLabel() const;
    bool listening() const;
    QString listenLabel() const;

    // The override body, its keys in the server's order.
    json::Value body() const;

    // What the user typed into a field (by body key).
    Q_INVOKABLE void setText(const QString &key, const QString &text);
    // The field's clear icon.
    Q_INVOKABLE void clearText(const QString &key);
    void setHidden(bool hidden);
    // An effective tag's filter chip: selected keeps it, unselected removes it.
    Q_INVOKABLE void setTagSelected(const QString &tag, bool selected);
    // Deleting an input chip: "added" takes the tag off the tags to add, "removed" off those to remove.
    Q_INVOKABLE void deleteTag(const QString &tag, const QString &kind);
    // Enter in "Add tag (Enter)": true when the entry is to be emptied.
    Q_INVOKABLE bool addTag(const QString &text);
    Q_INVOKABLE void toggleCompare();
    Q_INVOKABLE void listen();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void save();
    // Asks first (confirmRequested); confirmClear() goes on.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void confirmClear();

public Q_SLOTS:
    // The player's state changed.
    void onPlayerChanged() { Q_EMIT playerChanged(); }

Q_SIGNALS:
    void documentChanged();
    void filled();
    void formChanged();
    void playerChanged();
    void notice(const QString &text, int durationMs);
    void confirmRequested(const QString &title, const QString &text, const QString &actionText);

private:
    void follow();
    void take();
    void seed(const QJsonValue &override_);
    void edited();
    void setBusy(bool busy);
    QCoro::Task<void> saveTask(json::Value body);
    QCoro::Task<void> clearTask();

    QPointer<AdminProviders> providers_;
    QString uuid_;
    AdminStationDependencies player_;
    FamilyWatch *watch_ = nullptr;
    QMetaObject::Connection entryConnection_;
    std::optional<QJsonObject> document_;
    QString errorText_;
    bool loading_ = true;

    QHash<QString, QString> texts_;
    QStringList tagsAdd_;
    QStringList tagsRemove_; // insertion-ordered, no repeats
    bool hidden_ = false;
    bool seeded_ = false;
    bool dirty_ = false;
    bool busy_ = false;
    bool compareShown_ = false;
};

} // namespace wavorly
