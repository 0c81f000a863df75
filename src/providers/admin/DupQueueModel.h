#pragma once
// The duplicate queue screen's rules: its filters and search, the cursor the keyboard moves, the key
// commands, the decisions with their snack bars, and one card model per group card (the member rows,
// the chosen canonical station, the members left out of a merge, and the metadata comparison).
//
// A decision's answer replaces its row only in the list it was made from, and only while that list
// lives; the next page is asked at the number of loaded rows still in the server's filter, so rows that
// a decision moved out of the filter do not make the queue skip the rows after them.

#include "models/DupGroup.h"
#include "models/RadioStation.h"
#include "providers/FutureValue.h"
#include "providers/admin/AdminQueueModel.h"
#include "providers/PagedListController.h"
#include "providers/ProviderFamily.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <optional>

namespace wavorly {

class AdminApi;
class AdminProviders;
class DupQueueModel;

// The compared fields: key, label, whether a member's value may be adopted onto the canonical station.
struct ComparedField
{
    const char16_t *key;
    const char16_t *label;
    bool adoptable;
};
const QList<ComparedField> &comparedFields();
// The display text of one field of one member record.
QString compareCell(const QJsonObject &record, const QString &key);

class DupCardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 groupId READ groupId NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString classLabel READ classLabel NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString decidedText READ decidedText NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(bool isPending READ isPending NOTIFY changed)
    Q_PROPERTY(bool isMerged READ isMerged NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)
    // Each: stationuuid, name, url, votes, canonical, excluded, starEnabled, checkEnabled.
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)
    Q_PROPERTY(bool compareOpen READ compareOpen NOTIFY changed)
    // "loading", "error", "empty" or "table".
    Q_PROPERTY(QString compareState READ compareState NOTIFY changed)
    Q_PROPERTY(QString compareError READ compareError NOTIFY changed)
    // The reference column's heading and the others', and the rows: label, reference, cells (text,
    // differs, adoptable, stationuuid).
    Q_PROPERTY(QStringList compareHeadings READ compareHeadings NOTIFY changed)
    Q_PROPERTY(QVariantList compareRows READ compareRows NOTIFY changed)

public:
    DupCardModel(DupQueueModel *queue, QObject *parent = nullptr);
    ~DupCardModel() override;

    const DupGroup &group() const { return group_; }
    // The row's group; a new status clears the chosen canonical and the exclusions.
    Q_INVOKABLE void setGroup(const QVariant &group);
    void setGroupValue(const DupGroup &group);

    qint64 groupId() const { return group_.id; }
    QString status() const { return group_.status; }
    QString classLabel() const;
    QString countText() const;
    QString notes() const { return group_.notes.value_or(QString()); }
    QString decidedText() const;
    bool canConfirm() const { return group_.canConfirm(); }
    bool isPending() const { return group_.isPending(); }
    bool isMerged() const { return group_.isMerged(); }
    bool busy() const { return busy_; }
    QString canonical() const { return chosen_.value_or(group_.canonical); }
    int mergeCount() const;
    QString confirmText() const;
    bool confirmEnabled() const { return canConfirm() && !busy_ && mergeCount() != 0; }
    QVariantList members() const;
    bool compareOpen() const { return compareOpen_; }
    QString compareState() const;
    QString compareError() const { return compareError_; }
    QStringList compareHeadings() const;
    QVariantList compareRows() const;

    Q_INVOKABLE void makeCanonical(const QString &uuid);
    Q_INVOKABLE void setIncluded(const QString &uuid, bool included);
    // The card's decisions; each does nothing while one of them runs.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void undo();
    // Called by the queue's reject, once the notes are typed.
    void reject(const QString &notes);
    Q_INVOKABLE void toggleCompare();
    Q_INVOKABLE void adopt(const QString &uuid, const QString &key);
    Q_INVOKABLE void listen(const QString &uuid);
    Q_INVOKABLE void details(const QString &uuid);

    QCoro::Task<void> confirmTask();
    QCoro::Task<void> undoTask();
    QCoro::Task<void> rejectTask(QString notes);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> loadDetail();
    QCoro::Task<void> adoptTask(QString uuid, QString key);
    std::optional<QJsonObject> reference() const;

    QPointer<DupQueueModel> queue_;
    DupGroup group_;
    bool hasGroup_ = false;
    std::optional<QString> chosen_;
    QStringList excluded_;
    bool busy_ = false;
    bool compareOpen_ = false;
    std::optional<QList<QJsonObject>> records_;
    QString compareError_;
    int loadGeneration_ = 0;
};

class DupQueueModel : public AdminQueueModel
{
    Q_OBJECT
    Q_PROPERTY(QString dupClass READ dupClass NOTIFY filtersChanged)
    Q_PROPERTY(QStringList statuses READ statuses CONSTANT)
    // Each: value, label, selected.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(QString keyHelp READ keyHelp CONSTANT)

public:
    DupQueueModel(AdminProviders *providers, AdminStationDependencies stations, QObject *parent = nullptr);
    ~DupQueueModel() override;

    QString dupClass() const { return dupClass_; }
    QStringList statuses() const;
    QVariantList chips() const;
    QString keyHelp() const;
    QList<DupGroup> items() const;

    Q_INVOKABLE void selectClass(const QString &dupClass);
    Q_INVOKABLE void select(qint64 groupId);
    // A key-down event's character: true when it was a command (the event is then consumed).
    Q_INVOKABLE bool key(const QString &text, bool autoRepeat, bool searchHasFocus);
    Q_INVOKABLE void reject(qint64 groupId, const QString &notes);
    // A card of a delegate; it lives as long as `owner`.
    Q_INVOKABLE wavorly::DupCardModel *beginCard(QObject *owner);

    // For the cards.
    void registerCard(DupCardModel *card);
    DupCardModel *card(qint64 groupId) const;
    QCoro::Task<void> act(DupGroup group, std::function<QCoro::Task<DupGroup>(const AdminApi &)> call, QString verb);

Q_SIGNALS:
    void rejectRequested(qint64 groupId);

protected:
    FamilyWatch *watchCurrent() override;
    void rebuildCurrent() override;

private:
    QString dupClass_ = QStringLiteral("exact_url_named");
    QHash<qint64, QPointer<DupCardModel>> cards_;
};

} // namespace wavorly
