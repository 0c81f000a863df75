#pragma once
// The recordings screen's rules (the home tab and the page each make their own): the folder being
// browsed and its breadcrumb, the local filter with the server search held back until typing pauses,
// the order kept in "recordings.sort", the rows (folders, recordings, further matches), the selection
// with its bulk actions, and the actions of folder and recording rows. Snack bars go through `say`.

#include "models/Recording.h"
#include "models/RecordingFolder.h"
#include "providers/KeyedListModel.h"
#include "providers/recordings/RecordingRules.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class AudioNotifier;
class Clock;
class CurrentFolder;
class DerivedValueBase;
class FoldersNotifier;
class Preferences;
class RecordingDownloadsNotifier;
class RecordingFileSaver;
class RecordingsLibraryNotifier;
class ScheduledRecordingsNotifier;
class Timer;
class UploadsNotifier;

// One row of the list: a folder, a recording (maybe a further match with its snippet), or the divider
// before the further matches.
struct RecordingsRow
{
    enum class Kind { folder, recording, divider };
    Kind kind = Kind::recording;
    RecordingFolder folder;
    qsizetype folderCount = 0;
    Recording recording;
    bool hit = false; // a further match of the server's search
    QString snippet;
    QString folderLabel;
    bool loaded = false;
    bool selected = false;
    QString detail;
    bool offline = false;

    QString key() const;
    bool operator==(const RecordingsRow &other) const = default;
};

class RecordingsRowsModel : public KeyedListModel
{
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, KeyRole, RecordingIdRole, RecordingRole, TitleRole, SubtitleRole, SnippetRole,
        FolderLabelRole, DetailRole, SourceRole, OfflineRole, LoadedRole, SelectedRole, ThreeLineRole, FolderIdRole,
        FolderNameRole, FolderCountRole,
    };
    using KeyedListModel::KeyedListModel;
    // Applied row by row (by key), so the list keeps its place.
    void setRows(QList<RecordingsRow> rows);
    // The same in two halves: the steps, worked out on any thread from a copy of rows(), and applied
    // here while generation() is still what it was when that copy was taken.
    static RowSteps plan(const QList<RecordingsRow> &rows, const QList<RecordingsRow> &next);
    void applyPlanned(const QList<RecordingsRow> &next, const RowSteps &steps);
    // Counts the times the rows were set.
    quint64 generation() const { return generation_; }
    const QList<RecordingsRow> &rows() const { return rows_; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<RecordingsRow> rows_;
    quint64 generation_ = 0;
};

// A row's detail line by recording, kept while what it is made of stays the same: a library of
// thousands is rebuilt at every reload, and formatting each date again cost most of that.
struct RecordingsCachedDetail
{
    QDateTime startedAt;
    std::optional<std::chrono::milliseconds> duration;
    qint64 fileSize = 0;
    int copy = -1; // none, else the copy's status and progress in one number
    QString text;
};

// Everything the rows are made of, copied so they can be built on another thread.
struct RecordingsRowsInput;

struct RecordingsScreenDependencies
{
    QPointer<RecordingsLibraryNotifier> library;
    QPointer<FoldersNotifier> folders;
    QPointer<CurrentFolder> currentFolder;
    QPointer<UploadsNotifier> uploads;
    QPointer<AudioNotifier> player;
    QPointer<RecordingDownloadsNotifier> downloads;
    // Whether the account is signed in; the container calls signedInChanged() when that may change.
    std::function<bool()> signedIn;
    QPointer<RecordingFileSaver> saver;
    QPointer<ScheduledRecordingsNotifier> schedules;
    // The flags "scheduledRecordings", "micRecording" and "uploads".
    QPointer<DerivedValueBase> scheduledFlag;
    QPointer<DerivedValueBase> micFlag;
    QPointer<DerivedValueBase> uploadsFlag;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<Clock> clock;
    std::function<void(const QString &)> say;
};

class RecordingsScreenModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The library holds a list with something in it: the filter box and the sort menu show.
    Q_PROPERTY(bool hasRecordings READ hasRecordings NOTIFY changed)
    Q_PROPERTY(QString filterText READ filterText NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QString sort READ sortName NOTIFY changed)
    Q_PROPERTY(QVariantList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(QAbstractItemModel *rows READ rowsModel CONSTANT)
    // "No recordings yet…", "No matches" or "This folder is empty" when the list has no rows; else "".
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // The folders from the top down to the one shown: {id, name}; empty at the top level.
    Q_PROPERTY(QVariantList breadcrumb READ breadcrumb NOTIFY changed)
    Q_PROPERTY(QVariant currentFolder READ currentFolderVariant NOTIFY changed)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool showScheduled READ showScheduled NOTIFY changed)
    Q_PROPERTY(bool showMic READ showMic NOTIFY changed)
    Q_PROPERTY(bool showUploads READ showUploads NOTIFY changed)
    // The scheduled strip: its text ("" hides it) and whether a capture runs now.
    Q_PROPERTY(QString scheduleStrip READ scheduleStrip NOTIFY changed)
    Q_PROPERTY(bool scheduleRunning READ scheduleRunning NOTIFY changed)
    // What a back request does now: leave the page (true) or stay and go up or clear (false).
    Q_PROPERTY(bool canLeave READ canLeave NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds searchDelay{300};
    static inline const QString sortKey = QStringLiteral("recordings.sort");

    explicit RecordingsScreenModel(RecordingsScreenDependencies deps, QObject *parent = nullptr);
    ~RecordingsScreenModel() override;

    bool signedIn() const;
    bool loading() const;
    QString errorText() const;
    bool hasRecordings() const;
    const QString &filterText() const { return filter_; }
    bool searching() const { return !filter_.trimmed().isEmpty(); }
    QString sortName() const { return recordingSortName(sort_); }
    static QVariantList sortOptions();
    RecordingsRowsModel *rowsModel() { return &rows_; }
    const QList<RecordingsRow> &rows() const { return rows_.rows(); }
    QString emptyText() const;
    QVariantList breadcrumb() const;
    QVariant currentFolderVariant() const;
    bool selecting() const { return !selected_.isEmpty(); }
    int selectedCount() const { return int(selected_.size()); }
    const QStringList &selected() const { return selected_; }
    bool showScheduled() const;
    bool showMic() const;
    bool showUploads() const;
    bool canLeave() const { return !selecting() && !folderId(); }
    QString scheduleStrip() const;
    bool scheduleRunning() const;

    // Loads the library, the folders and the schedules, and reads the saved order.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setFilter(const QString &text);
    Q_INVOKABLE void setSort(const QString &name);
    // null or undefined: the top level.
    Q_INVOKABLE void enterFolder(const QVariant &folderId);
    // A back request: true when it was used here (selection cleared, or one folder up).
    Q_INVOKABLE bool back();
    Q_INVOKABLE void toggleSelected(const QString &id);
    Q_INVOKABLE void clearSelection();
    // A row's tap: toggles while selecting, stops the loaded recording, else plays this one.
    Q_INVOKABLE void activate(const QString &id);

    // Recording rows.
    Q_INVOKABLE void moveRecording(const QString &id, const QVariant &folderId);
    Q_INVOKABLE void deleteRecording(const QString &id);
    // After the swipe's confirmation: the row goes at once; a failure brings it back and says so.
    Q_INVOKABLE void swipeDelete(const QString &id);
    Q_INVOKABLE void saveFile(const QString &id);
    Q_INVOKABLE QString deleteConfirmText(const QString &id) const;

    // The selection bar, on the ids selected now.
    Q_INVOKABLE void moveSelected(const QVariant &folderId);
    Q_INVOKABLE void tagSelected(const QString &tag);
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE QString deleteSelectedText() const;

    // Folder rows.
    Q_INVOKABLE void renameFolder(const QString &id, const QString &name);
    Q_INVOKABLE void moveFolder(const QString &id, const QVariant &parentId);
    // Mode delete (`deleteRecordings`) or lift.
    Q_INVOKABLE void deleteFolder(const QString &id, bool deleteRecordings);
    // {title, text, hasRecordings} of the folder's delete dialog; its parent's id (or null) as "parent".
    Q_INVOKABLE QVariantMap folderInfo(const QString &id) const;

    // A folder under the one shown; it is not entered.
    Q_INVOKABLE void newFolder(const QString &name);
    // Picks files and queues them; says how many go.
    Q_INVOKABLE void upload();

    QCoro::Task<void> moveRecordingNow(QString id, std::optional<QString> folderId);
    QCoro::Task<void> bulkNow(QStringList ids, int action, std::optional<QString> folderId, QString tag);
    QCoro::Task<void> folderActionNow(QString id, int action, std::optional<QString> folderId, QString name,
                                      bool deleteRecordings);

    // Signed in or out: the view may turn into the sign-in text or back.
    void signedInChanged() { Q_EMIT changed(); }
    // The account changed (the container wires it): the selection, the rows swiped away and the
    // server's further matches were the previous account's and go; the filter text stays and is
    // searched again for the new account. The library and folders empty and reload themselves.
    void onAccountChanged();

Q_SIGNALS:
    void changed();

private:
    enum Bulk { bulkMove, bulkTag, bulkDelete };
    enum FolderAction { folderRename, folderMove, folderDelete, folderCreate };

    std::optional<QString> folderId() const;
    std::optional<Recording> recordingById(const QString &id) const;
    FolderTree tree() const;
    qsizetype folderCount(const QString &folderId) const;
    void rebuild();
    void runSearch(QString text);
    void say(const QString &text);
    void checkShownFolder();
    static std::optional<QString> folderFrom(const QVariant &value);

    RecordingsScreenDependencies deps_;
    RecordingsRowsModel rows_;
    QString filter_;
    RecordingSort sort_ = RecordingSort::newest;
    QList<RecordingSearchHit> hits_;
    QString serverQuery_;
    std::unique_ptr<Timer> searchTimer_;
    QString searchFor_;
    QStringList selected_;
    QSet<QString> hidden_; // swiped away, waiting for the server
    int account_ = 0;      // counts changes of account
    bool rebuilding_ = false;
    bool rebuildPosted_ = false;

    QHash<QString, RecordingsCachedDetail> details_;
    RecordingsRowsInput rowsInput() const;
    static QList<RecordingsRow> buildRows(const RecordingsRowsInput &in, QHash<QString, RecordingsCachedDetail> &details);
    void forgetGoneDetails();
    // Rebuilds once, on the next turn of the event loop, however many holders changed in this one.
    void rebuildSoon();
    // A large list is built and paired on a worker thread, one build at a time, and applied when it
    // comes back unless the rows were set meanwhile.
    bool buildsAway() const;
    void buildAway();
    bool building_ = false;
    bool buildAgain_ = false;
};

} // namespace wavorly
