#pragma once
// The editorial lists screen's rules: which list is current, the applied search, the help panel, which
// list the view shows (the current list while the query is shorter than 2 characters, the search results
// from 2 on), the rows' texts, and the promote and unpromote actions with their busy set.
//
// Only the shown list is watched, so a list or search shown again loads afresh from its first page. An
// action removes its row from the list it was started in; its answer after the screen has closed shows
// nothing.

#include "providers/PagedListController.h"
#include "providers/ProviderFamily.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>

namespace wavorly {

class AdminProviders;

class EditorialListsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentList READ currentList NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    // Each: value, label, selected.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool helpShown READ helpShown NOTIFY changed)
    Q_PROPERTY(QString helpTooltip READ helpTooltip NOTIFY changed)
    Q_PROPERTY(QString helpLabel READ helpLabel NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    // The search results show in place of the current list.
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
    Q_PROPERTY(wavorly::PagedListController *controller READ controller NOTIFY controllerChanged)
    // The station uuids whose promote or unpromote runs.
    Q_PROPERTY(QStringList busy READ busy NOTIFY busyChanged)

public:
    static constexpr int kSearchFrom = 2;
    static constexpr int kNoticeMs = 4000;

    explicit EditorialListsModel(AdminProviders *providers, QObject *parent = nullptr);
    ~EditorialListsModel() override;

    QString currentList() const { return current_; }
    QString query() const { return query_; }
    QVariantList chips() const;
    QString caption() const;
    bool helpShown() const { return helpShown_; }
    QString helpTooltip() const;
    QString helpLabel() const;
    QString helpText() const;
    bool searching() const { return query_.size() >= kSearchFrom; }
    QString emptyText() const;
    QString searchHint() const;
    PagedListController *controller() const;
    QStringList busy() const;
    bool isBusy(const QString &uuid) const { return busy_.contains(uuid); }

    // A chip: its list becomes current, the query and the field empty.
    Q_INVOKABLE void selectList(const QString &key);
    // The field's Enter: the text trimmed becomes the query.
    Q_INVOKABLE void submitSearch(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void toggleHelp();
    // The current list again from its first page; search results stay.
    Q_INVOKABLE void refresh();
    // The texts of a row of what shows now (EditorialRow::toMap).
    Q_INVOKABLE QVariantMap row(const QJsonObject &row) const;
    // Opens the station editor for the uuid (through editRequested).
    Q_INVOKABLE void edit(const QString &uuid);
    Q_INVOKABLE void promote(const QJsonObject &row);
    // Asks first (unpromoteAsked); the dialog's "Unpromote" calls unpromote().
    Q_INVOKABLE void askUnpromote(const QJsonObject &row);
    Q_INVOKABLE void unpromote(const QString &uuid);

    QCoro::Task<void> promoteTask(QJsonObject row);
    QCoro::Task<void> unpromoteTask(QString uuid);

Q_SIGNALS:
    void changed();
    void controllerChanged();
    void busyChanged();
    // The search field is to be emptied.
    void fieldCleared();
    void editRequested(const QString &uuid);
    // A snack bar; durationMs 0 keeps it until dismissed. With an action label, the action edits editUuid.
    void notice(const QString &text, int durationMs, const QString &actionLabel, const QString &editUuid);
    void unpromoteAsked(const QString &uuid, const QString &title, const QString &text);

private:
    void follow();
    void setBusy(const QString &uuid, bool busy);

    QPointer<AdminProviders> providers_;
    QString current_ = u"overrides"_qs;
    QString query_;
    bool helpShown_ = true;
    QSet<QString> busy_;
    // What the watch holds: a list key, or a search text when searchingWatched_.
    FamilyWatch *watch_ = nullptr;
    QString watchedKey_;
    bool searchingWatched_ = false;
};

} // namespace wavorly
