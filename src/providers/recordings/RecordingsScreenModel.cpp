#include "providers/recordings/RecordingsScreenModel.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Preferences.h"
#include "providers/DerivedValue.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "providers/recordings/RecordingFileSaver.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "providers/recordings/ScheduledRecordingsNotifier.h"
#include "providers/recordings/UploadsNotifier.h"

#include <QDebug>
#include <QTimer>
#include <algorithm>

namespace wavorly {

namespace {

QString plural(qint64 count, const QString &word)
{
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

const QString kNoRecordings = QStringLiteral(
    "No recordings yet.\nTap the record button while playing a station, upload an audio file, or record from the microphone.");

// How many recordings a folder holds with its subfolders.
qsizetype countIn(const FolderTree &folders, const QList<Recording> &all, const QString &id)
{
    const QSet<QString> subtree = folders.subtree(id);
    qsizetype count = 0;
    for (const Recording &r : all)
        count += r.folderId && subtree.contains(*r.folderId);
    return count;
}

} // namespace

// --- rows ------------------------------------------------------------------------------------------

QString RecordingsRow::key() const
{
    switch (kind) {
    case Kind::folder:
        return QStringLiteral("f:") + folder.id;
    case Kind::divider:
        return QStringLiteral("d");
    case Kind::recording:
        return (hit ? QStringLiteral("h:") : QStringLiteral("r:")) + recording.id;
    }
    return {};
}

namespace {
// A row's key as applyRows pairs rows by: what key() spells, without making the string (a library of
// thousands is paired at every reload).
struct RowKey
{
    RecordingsRow::Kind kind;
    bool hit;
    QString id;
    bool operator==(const RowKey &) const = default;
};
size_t qHash(const RowKey &key, size_t seed = 0) { return qHashMulti(seed, int(key.kind), key.hit, key.id); }
RowKey rowKey(const RecordingsRow &row)
{
    switch (row.kind) {
    case RecordingsRow::Kind::folder:
        return {row.kind, false, row.folder.id};
    case RecordingsRow::Kind::divider:
        return {row.kind, false, {}};
    case RecordingsRow::Kind::recording:
        break;
    }
    return {row.kind, row.hit, row.recording.id};
}
} // namespace

void RecordingsRowsModel::setRows(QList<RecordingsRow> rows)
{
    ++generation_;
    applyRows(rows_, std::move(rows), rowKey);
}

RowSteps RecordingsRowsModel::plan(const QList<RecordingsRow> &rows, const QList<RecordingsRow> &next)
{
    return RowSteps::plan(rows, next, rowKey);
}

void RecordingsRowsModel::applyPlanned(const QList<RecordingsRow> &next, const RowSteps &steps)
{
    ++generation_;
    applySteps(rows_, next, steps);
}

int RecordingsRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant RecordingsRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const RecordingsRow &row = rows_.at(index.row());
    const Recording &r = row.recording;
    switch (role) {
    case KindRole:
        return row.kind == RecordingsRow::Kind::folder    ? QStringLiteral("folder")
               : row.kind == RecordingsRow::Kind::divider ? QStringLiteral("divider")
                                                          : QStringLiteral("recording");
    case KeyRole:
        return row.key();
    case RecordingIdRole:
        return r.id;
    case RecordingRole:
        return QVariant::fromValue(r);
    case TitleRole:
        return row.kind == RecordingsRow::Kind::folder ? row.folder.name : r.displayTitle();
    case SubtitleRole:
        return r.displaySubtitle();
    case SnippetRole:
        return snippetPieces(row.snippet);
    case FolderLabelRole:
        return row.folderLabel;
    case DetailRole:
        return row.detail;
    case SourceRole:
        return recordingSourceName(r.source);
    case OfflineRole:
        return row.offline;
    case LoadedRole:
        return row.loaded;
    case SelectedRole:
        return row.selected;
    case ThreeLineRole:
        return !row.snippet.isEmpty() || !r.displaySubtitle().isEmpty() || !row.folderLabel.isEmpty();
    case FolderIdRole:
        return row.folder.id;
    case FolderNameRole:
        return row.folder.name;
    case FolderCountRole:
        return recordingCountText(row.folderCount);
    }
    return {};
}

QHash<int, QByteArray> RecordingsRowsModel::roleNames() const
{
    return {{KindRole, "kind"},           {KeyRole, "key"},
            {RecordingIdRole, "recordingId"}, {RecordingRole, "recording"},
            {TitleRole, "title"},         {SubtitleRole, "subtitle"},
            {SnippetRole, "snippet"},     {FolderLabelRole, "folderLabel"},
            {DetailRole, "detail"},       {SourceRole, "source"},
            {OfflineRole, "offline"},     {LoadedRole, "loaded"},
            {SelectedRole, "selected"},   {ThreeLineRole, "threeLine"},
            {FolderIdRole, "folderId"},   {FolderNameRole, "folderName"},
            {FolderCountRole, "folderCount"}};
}

// --- the screen ------------------------------------------------------------------------------------

RecordingsScreenModel::RecordingsScreenModel(RecordingsScreenDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps))
{
    if (!deps_.clock)
        deps_.clock = Clock::system();
    searchTimer_ = deps_.clock->createTimer();
    auto refresh = [this] { rebuildSoon(); };
    if (deps_.library)
        connect(deps_.library, &RecordingsLibraryNotifier::stateChanged, this, [this] {
            // A reload shows the server's list: rows swiped away are gone there or come back.
            if (!deps_.library->isLoading())
                hidden_.clear();
            rebuildSoon();
        });
    if (deps_.folders)
        connect(deps_.folders, &FoldersNotifier::stateChanged, this, [this] {
            rebuildSoon();
            checkShownFolder();
        });
    if (deps_.currentFolder)
        connect(deps_.currentFolder, &CurrentFolder::changed, this, refresh);
    if (deps_.player)
        connect(deps_.player, &AudioNotifier::stateChanged, this, refresh);
    if (deps_.downloads)
        connect(deps_.downloads, &RecordingDownloadsNotifier::stateChanged, this, refresh);
    if (deps_.schedules)
        connect(deps_.schedules, &ScheduledRecordingsNotifier::stateChanged, this, &RecordingsScreenModel::changed);
    for (DerivedValueBase *flag : {deps_.scheduledFlag.data(), deps_.micFlag.data(), deps_.uploadsFlag.data()})
        if (flag)
            connect(flag, &DerivedValueBase::changed, this, &RecordingsScreenModel::changed);
    rebuild();
}

RecordingsScreenModel::~RecordingsScreenModel() = default;

bool RecordingsScreenModel::signedIn() const { return deps_.signedIn && deps_.signedIn(); }
bool RecordingsScreenModel::loading() const { return deps_.library && deps_.library->isLoading(); }
QString RecordingsScreenModel::errorText() const
{
    return deps_.library && deps_.library->hasError() ? deps_.library->errorText() : QString();
}
bool RecordingsScreenModel::hasRecordings() const
{
    return deps_.library && !deps_.library->isLoading() && !deps_.library->hasError() &&
           !deps_.library->state().recordings.isEmpty();
}

QVariantList RecordingsScreenModel::sortOptions()
{
    QVariantList out;
    for (RecordingSort sort : {RecordingSort::newest, RecordingSort::title, RecordingSort::artist, RecordingSort::album})
        out.append(QVariantMap{{QStringLiteral("name"), recordingSortName(sort)},
                               {QStringLiteral("label"), recordingSortLabel(sort)}});
    return out;
}

static bool flagOn(const QPointer<DerivedValueBase> &flag) { return flag && flag->variant().toBool(); }
bool RecordingsScreenModel::showScheduled() const { return flagOn(deps_.scheduledFlag); }
bool RecordingsScreenModel::showMic() const { return flagOn(deps_.micFlag); }
bool RecordingsScreenModel::showUploads() const { return flagOn(deps_.uploadsFlag); }

QString RecordingsScreenModel::scheduleStrip() const
{
    if (!showScheduled() || !deps_.schedules || deps_.schedules->hasError())
        return {};
    return scheduleStripText(deps_.schedules->live(), deps_.schedules->now());
}

bool RecordingsScreenModel::scheduleRunning() const
{
    if (!deps_.schedules)
        return false;
    const QList<ScheduledRecording> live = deps_.schedules->live();
    return std::any_of(live.begin(), live.end(), [](const ScheduledRecording &s) { return s.isRunning(); });
}

std::optional<QString> RecordingsScreenModel::folderId() const
{
    return deps_.currentFolder ? deps_.currentFolder->folderId() : std::nullopt;
}

QVariant RecordingsScreenModel::currentFolderVariant() const
{
    const auto id = folderId();
    return id ? QVariant(*id) : QVariant();
}

FolderTree RecordingsScreenModel::tree() const { return deps_.folders ? deps_.folders->state() : FolderTree(); }

std::optional<Recording> RecordingsScreenModel::recordingById(const QString &id) const
{
    if (!deps_.library)
        return std::nullopt;
    for (const Recording &r : deps_.library->state().recordings)
        if (r.id == id)
            return r;
    return std::nullopt;
}

qsizetype RecordingsScreenModel::folderCount(const QString &id) const
{
    return countIn(tree(), deps_.library->state().recordings, id);
}

QString RecordingsScreenModel::emptyText() const
{
    if (!deps_.library || loading() || deps_.library->hasError() || !rows().isEmpty())
        return {};
    if (deps_.library->state().recordings.isEmpty())
        return kNoRecordings;
    return searching() ? QStringLiteral("No matches") : QStringLiteral("This folder is empty");
}

QVariantList RecordingsScreenModel::breadcrumb() const
{
    QVariantList out;
    if (!folderId())
        return out;
    for (const RecordingFolder &f : tree().path(folderId()))
        out.append(QVariantMap{{QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}});
    return out;
}

void RecordingsScreenModel::rebuildSoon()
{
    if (rebuildPosted_)
        return;
    rebuildPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!rebuildPosted_)
                return;
            if (buildsAway())
                buildAway();
            else
                rebuild();
        },
        Qt::QueuedConnection);
}

// Everything the rows are made of, copied so they can be built on another thread.
struct RecordingsRowsInput
{
    bool ready = false; // a list is there: not loading, no error
    QList<Recording> all;
    FolderTree folders;
    std::optional<QString> current;
    QString filter;
    RecordingSort sort = RecordingSort::newest;
    QSet<QString> hidden;
    QStringList selected;
    std::optional<QString> loadedId;
    QMap<QString, RecordingDownload> downloads;
    QList<RecordingSearchHit> hits; // the server's, for this filter text
};

namespace {
// From this many rows on, the rows are built and paired on a worker thread: a library of thousands
// takes tens of milliseconds to go through at each reload, which the window would stall for.
constexpr qsizetype kBuildAwayFrom = 1000;

QString detailFor(QHash<QString, RecordingsCachedDetail> &details, const Recording &r,
                  const std::optional<RecordingDownload> &copy)
{
    const int copyKey = copy ? int(copy->status) * 1000 + qRound(copy->progress * 100) : -1;
    const auto duration = r.duration();
    RecordingsCachedDetail &cached = details[r.id];
    if (cached.text.isEmpty() || cached.startedAt != r.startedAt || cached.duration != duration ||
        cached.fileSize != r.fileSize || cached.copy != copyKey)
        cached = {r.startedAt, duration, r.fileSize, copyKey, recordingDetailText(r, copy)};
    return cached.text;
}
} // namespace

RecordingsRowsInput RecordingsScreenModel::rowsInput() const
{
    RecordingsRowsInput in;
    in.ready = deps_.library && !deps_.library->isLoading() && !deps_.library->hasError();
    if (!in.ready)
        return in;
    in.all = deps_.library->state().recordings;
    in.folders = tree();
    in.current = folderId();
    in.filter = filter_;
    in.sort = sort_;
    in.hidden = hidden_;
    in.selected = selected_;
    if (deps_.player && deps_.player->state().recording)
        in.loadedId = deps_.player->state().recording->id;
    if (deps_.downloads)
        in.downloads = deps_.downloads->state();
    if (serverQuery_ == filter_)
        in.hits = hits_;
    return in;
}

QList<RecordingsRow> RecordingsScreenModel::buildRows(const RecordingsRowsInput &in,
                                                      QHash<QString, RecordingsCachedDetail> &details)
{
    QList<RecordingsRow> out;
    if (!in.ready)
        return out;
    const QList<Recording> &all = in.all;
    const bool search = !in.filter.trimmed().isEmpty();
    auto row = [&](const Recording &r) {
        RecordingsRow x;
        x.recording = r;
        x.loaded = in.loadedId == r.id;
        x.selected = in.selected.contains(r.id);
        std::optional<RecordingDownload> copy;
        const auto it = in.downloads.find(r.id);
        if (it != in.downloads.end())
            copy = *it;
        x.offline = copy && copy->status == DownloadStatus::Downloaded;
        x.detail = detailFor(details, r, copy);
        return x;
    };

    // Pointers into the library's list: sorting thousands of recordings moves no strings.
    QList<const Recording *> shown;
    for (const Recording &r : all) {
        if (in.hidden.contains(r.id))
            continue;
        if (search ? recordingMatches(r, in.filter) : r.folderId == in.current)
            shown.append(&r);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [&in](const Recording *a, const Recording *b) { return recordingBefore(in.sort, *a, *b); });
    if (!search) {
        for (const RecordingFolder &f : in.folders.children(in.current)) {
            RecordingsRow x;
            x.kind = RecordingsRow::Kind::folder;
            x.folder = f;
            x.folderCount = countIn(in.folders, all, f.id);
            out.append(std::move(x));
        }
    }
    QSet<QString> shownIds;
    for (const Recording *r : std::as_const(shown)) {
        shownIds.insert(r->id);
        RecordingsRow x = row(*r);
        if (search)
            x.folderLabel = in.folders.pathLabel(r->folderId);
        out.append(std::move(x));
    }
    if (search && !in.hits.isEmpty()) {
        QList<RecordingsRow> extra;
        for (const RecordingSearchHit &hit : in.hits) {
            if (shownIds.contains(hit.id) || in.hidden.contains(hit.id))
                continue;
            const auto r = std::find_if(all.begin(), all.end(), [&hit](const Recording &x) { return x.id == hit.id; });
            if (r == all.end())
                continue;
            shownIds.insert(hit.id);
            RecordingsRow x = row(*r);
            x.hit = true;
            x.snippet = hit.snippet;
            extra.append(std::move(x));
        }
        if (!extra.isEmpty()) {
            RecordingsRow divider;
            divider.kind = RecordingsRow::Kind::divider;
            out.append(divider);
            out.append(extra);
        }
    }
    return out;
}

void RecordingsScreenModel::forgetGoneDetails()
{
    // Recordings gone from the library take their lines with them.
    if (details_.size() > 2 * (deps_.library ? deps_.library->state().recordings.size() : 0) + 64)
        details_.clear();
}

void RecordingsScreenModel::rebuild()
{
    if (rebuilding_)
        return;
    rebuilding_ = true;
    // Whatever asked for one, this is it.
    rebuildPosted_ = false;
    rows_.setRows(buildRows(rowsInput(), details_));
    forgetGoneDetails();
    rebuilding_ = false;
    Q_EMIT changed();
}

bool RecordingsScreenModel::buildsAway() const
{
    const qsizetype library = deps_.library ? deps_.library->state().recordings.size() : 0;
    return std::max(library, rows_.rows().size()) >= kBuildAwayFrom;
}

void RecordingsScreenModel::buildAway()
{
    rebuildPosted_ = false;
    if (building_) {
        buildAgain_ = true; // once the one running now is in
        return;
    }
    building_ = true;
    buildAgain_ = false;
    struct Built
    {
        QList<RecordingsRow> rows;
        RowSteps steps;
        QHash<QString, RecordingsCachedDetail> details;
    };
    auto work = [in = rowsInput(), details = details_, old = rows_.rows()]() mutable {
        Built built;
        built.rows = buildRows(in, details);
        built.steps = RecordingsRowsModel::plan(old, built.rows);
        built.details = std::move(details);
        return built;
    };
    const quint64 base = rows_.generation();
    QCoro::connect(onWorkerThread(std::move(work)), this, [this, base](Built built) {
        building_ = false;
        // Rows set meanwhile (an action of the user's, built at once) were built from newer holders.
        if (rows_.generation() == base && !rebuilding_) {
            rebuilding_ = true;
            rows_.applyPlanned(built.rows, built.steps);
            details_ = std::move(built.details);
            forgetGoneDetails();
            rebuilding_ = false;
            Q_EMIT changed();
        }
        // The rows' own copies of everything stay; freeing the rest is work the window need not wait for.
        releaseOnWorkerThread(std::move(built));
        if (buildAgain_)
            buildAway();
    });
}

void RecordingsScreenModel::onAccountChanged()
{
    ++account_;
    selected_.clear();
    hidden_.clear();
    details_.clear();
    hits_.clear();
    serverQuery_.clear();
    searchTimer_->stop();
    if (filter_.trimmed().size() >= 2) {
        searchFor_ = filter_;
        searchTimer_->setCallback([this] { runSearch(searchFor_); });
        searchTimer_->start(searchDelay, false);
    }
    rebuild();
}

void RecordingsScreenModel::start()
{
    if (deps_.library)
        detach(deps_.library->load(), QStringLiteral("loading the recordings"));
    if (deps_.folders)
        detach(deps_.folders->load(), QStringLiteral("loading the recording folders"));
    if (deps_.schedules)
        detach(deps_.schedules->load(), QStringLiteral("loading the scheduled recordings"));
    if (deps_.preferences) {
        if (const auto saved = deps_.preferences->text(sortKey))
            if (const auto sort = recordingSortFromName(*saved)) {
                sort_ = *sort;
                rebuild();
            }
    }
}

void RecordingsScreenModel::setFilter(const QString &text)
{
    if (text == filter_)
        return;
    filter_ = text;
    if (text.trimmed().size() < 2) {
        hits_.clear();
        serverQuery_.clear();
    }
    searchTimer_->stop();
    if (text.trimmed().size() >= 2) {
        searchFor_ = text;
        searchTimer_->setCallback([this] { runSearch(searchFor_); });
        searchTimer_->start(searchDelay, false);
    }
    rebuild();
}

void RecordingsScreenModel::runSearch(QString text)
{
    if (!deps_.library)
        return;
    auto search = [](QPointer<RecordingsLibraryNotifier> library, QString text) -> QCoro::Task<QList<RecordingSearchHit>> {
        try {
            if (library)
                co_return co_await library->search(text);
        } catch (const std::exception &) {
            // A failed search shows nothing extra.
        }
        co_return {};
    };
    QCoro::connect(search(deps_.library, text), this, [this, text, account = account_](const QList<RecordingSearchHit> &hits) {
        if (filter_ != text || account != account_)
            return; // typed on since, or another account's: an older answer
        hits_ = hits;
        serverQuery_ = text;
        rebuild();
    });
}

void RecordingsScreenModel::setSort(const QString &name)
{
    const auto sort = recordingSortFromName(name);
    if (!sort)
        return;
    sort_ = *sort;
    rebuild();
    if (deps_.preferences) {
        try {
            deps_.preferences->setText(sortKey, name);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("Could not keep the recordings order: ") + wavorly::errorText(e);
        }
    }
}

std::optional<QString> RecordingsScreenModel::folderFrom(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QString id = value.toString();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void RecordingsScreenModel::enterFolder(const QVariant &id)
{
    selected_.clear();
    if (deps_.currentFolder)
        deps_.currentFolder->setFolderId(folderFrom(id));
    rebuild();
}

bool RecordingsScreenModel::back()
{
    if (selecting()) {
        clearSelection();
        return true;
    }
    if (!folderId())
        return false;
    const QList<RecordingFolder> path = tree().path(folderId());
    enterFolder(path.size() >= 2 ? QVariant(path.at(path.size() - 2).id) : QVariant());
    return true;
}

void RecordingsScreenModel::checkShownFolder()
{
    const FolderTree folders = tree();
    // Called once the tree was read again: an empty tree has no folder left to show either.
    if (!folderId() || folders.byId(folderId()))
        return;
    // Deleted or moved away on the server: back to the top level once this frame is done.
    QTimer::singleShot(0, this, [this] {
        const FolderTree now = tree();
        if (folderId() && !now.byId(folderId()))
            enterFolder(QVariant());
    });
}

void RecordingsScreenModel::toggleSelected(const QString &id)
{
    if (!selected_.removeOne(id))
        selected_.append(id);
    rebuild();
}

void RecordingsScreenModel::clearSelection()
{
    if (selected_.isEmpty())
        return;
    selected_.clear();
    rebuild();
}

void RecordingsScreenModel::activate(const QString &id)
{
    if (selecting()) {
        toggleSelected(id);
        return;
    }
    if (!deps_.player)
        return;
    const PlayerState &state = deps_.player->state();
    if (state.recording && state.recording->id == id) {
        detach(deps_.player->stop(), QStringLiteral("stopping a recording"));
        return;
    }
    const auto recording = recordingById(id);
    if (!recording)
        return;
    const std::optional<QString> url = deps_.player->recordingAudioUrl(*recording);
    if (!url)
        return;
    QList<Recording> context;
    for (const RecordingsRow &row : rows())
        if (row.kind == RecordingsRow::Kind::recording)
            context.append(row.recording);
    detach(deps_.player->playRecording(*recording, *url, context), QStringLiteral("playing a recording"));
}

void RecordingsScreenModel::say(const QString &text)
{
    if (deps_.say)
        deps_.say(text);
}

QString RecordingsScreenModel::deleteConfirmText(const QString &id) const
{
    const auto recording = recordingById(id);
    return QStringLiteral("Delete \"") + (recording ? recording->displayTitle() : QString()) + QStringLiteral("\"?");
}

void RecordingsScreenModel::moveRecording(const QString &id, const QVariant &folder)
{
    detach(moveRecordingNow(id, folderFrom(folder)), QStringLiteral("moving a recording"));
}

QCoro::Task<void> RecordingsScreenModel::moveRecordingNow(QString id, std::optional<QString> folder)
{
    const QPointer<RecordingsScreenModel> self(this);
    const QPointer<RecordingsLibraryNotifier> library = deps_.library;
    if (!library)
        co_return;
    const int account = account_;
    MetadataChange change;
    change.folderId = folder;
    change.moveToRoot = !folder;
    std::optional<QString> failure;
    if (!signedIn()) {
        failure = QStringLiteral("Not signed in"); // the library would quietly do nothing
    } else {
        try {
            co_await library->updateRecording(id, change);
        } catch (const std::exception &e) {
            failure = wavorly::errorText(e);
        }
    }
    // A notice about the previous account's recording is none of the next one's.
    if (self && self->account_ == account && failure)
        say(folderErrorReason(*failure, QStringLiteral("Could not move")));
}

void RecordingsScreenModel::deleteRecording(const QString &id)
{
    if (!deps_.library)
        return;
    auto run = [](QPointer<RecordingsScreenModel> self, QPointer<RecordingsLibraryNotifier> library,
                  QString id) -> QCoro::Task<void> {
        try {
            if (library)
                co_await library->deleteRecording(id);
        } catch (const std::exception &e) {
            // The row stays as it is; the user learns that it was not deleted.
            qWarning().noquote() << QStringLiteral("Could not delete a recording: ") + wavorly::errorText(e);
            if (self)
                self->say(QStringLiteral("Could not delete"));
        }
    };
    detach(run(this, deps_.library, id), QStringLiteral("deleting a recording"));
}

void RecordingsScreenModel::swipeDelete(const QString &id)
{
    if (!deps_.library)
        return;
    hidden_.insert(id);
    rebuild();
    auto run = [](QPointer<RecordingsScreenModel> self, QPointer<RecordingsLibraryNotifier> library,
                  QString id, bool signedIn, int account) -> QCoro::Task<void> {
        bool failed = !signedIn;
        if (signedIn) {
            try {
                if (library)
                    co_await library->deleteRecording(id);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("Could not delete a recording: ") + wavorly::errorText(e);
                failed = true;
            }
        }
        if (!self || !failed || self->account_ != account)
            co_return;
        // The row comes back, and the user learns why.
        self->hidden_.remove(id);
        self->rebuild();
        self->say(QStringLiteral("Could not delete"));
    };
    detach(run(this, deps_.library, id, signedIn(), account_), QStringLiteral("deleting a recording"));
}

void RecordingsScreenModel::saveFile(const QString &id)
{
    const auto recording = recordingById(id);
    if (recording && deps_.saver)
        deps_.saver->save(QVariant::fromValue(*recording));
}

QString RecordingsScreenModel::deleteSelectedText() const
{
    return QStringLiteral("Delete ") + plural(selectedCount(), QStringLiteral("recording")) + u'?';
}

void RecordingsScreenModel::moveSelected(const QVariant &folder)
{
    detach(bulkNow(selected_, bulkMove, folderFrom(folder), {}), QStringLiteral("moving recordings"));
}

void RecordingsScreenModel::tagSelected(const QString &tag)
{
    const QString text = tag.trimmed();
    if (text.isEmpty())
        return;
    detach(bulkNow(selected_, bulkTag, std::nullopt, text), QStringLiteral("tagging recordings"));
}

void RecordingsScreenModel::deleteSelected()
{
    detach(bulkNow(selected_, bulkDelete, std::nullopt, {}), QStringLiteral("deleting recordings"));
}

QCoro::Task<void> RecordingsScreenModel::bulkNow(QStringList ids, int action, std::optional<QString> folder, QString tag)
{
    const QPointer<RecordingsScreenModel> self(this);
    const QPointer<RecordingsLibraryNotifier> library = deps_.library;
    if (!library || ids.isEmpty())
        co_return;
    const int account = account_;
    BulkChange change;
    QString verb, fallback;
    switch (action) {
    case bulkMove:
        change.folderId = folder;
        change.moveToRoot = !folder;
        verb = QStringLiteral("Moved ");
        fallback = QStringLiteral("Could not move");
        break;
    case bulkTag:
        change.addTags = {tag};
        verb = QStringLiteral("Tagged ");
        fallback = QStringLiteral("Could not tag");
        break;
    default:
        change.remove = true;
        verb = QStringLiteral("Deleted ");
        fallback = QStringLiteral("Could not delete");
        break;
    }
    std::optional<qint64> applied;
    std::optional<QString> failure;
    if (!signedIn()) {
        failure = QStringLiteral("Not signed in"); // the library answers 0 without asking anyone
    } else {
        try {
            applied = co_await library->bulk(ids, change);
        } catch (const std::exception &e) {
            failure = wavorly::errorText(e);
        }
    }
    if (!self || self->account_ != account)
        co_return;
    if (failure) {
        say(folderErrorReason(*failure, fallback));
        co_return;
    }
    selected_.clear();
    rebuild();
    say(verb + QString::number(*applied));
}

QVariantMap RecordingsScreenModel::folderInfo(const QString &id) const
{
    const auto folder = tree().byId(id);
    const QString name = folder ? folder->name : QString();
    const qsizetype count = folder && deps_.library ? folderCount(id) : 0;
    QVariantMap out;
    out.insert(QStringLiteral("name"), name);
    out.insert(QStringLiteral("parent"), folder && folder->parentId ? QVariant(*folder->parentId) : QVariant());
    out.insert(QStringLiteral("moveTitle"), QStringLiteral("Move \"") + name + QStringLiteral("\" to"));
    out.insert(QStringLiteral("deleteTitle"), QStringLiteral("Delete \"") + name + QStringLiteral("\"?"));
    out.insert(QStringLiteral("deleteText"),
               count == 0 ? QStringLiteral("The folder is empty.")
                          : QStringLiteral("It holds ") + plural(count, QStringLiteral("recording")) +
                                QStringLiteral(" (including subfolders). Keep them and move them up a level, or delete them too?"));
    out.insert(QStringLiteral("hasRecordings"), count > 0);
    return out;
}

void RecordingsScreenModel::renameFolder(const QString &id, const QString &name)
{
    const auto folder = tree().byId(id);
    if (name.trimmed().isEmpty() || (folder && folder->name == name))
        return;
    detach(folderActionNow(id, folderRename, std::nullopt, name, false), QStringLiteral("renaming a folder"));
}

void RecordingsScreenModel::moveFolder(const QString &id, const QVariant &parent)
{
    detach(folderActionNow(id, folderMove, folderFrom(parent), {}, false), QStringLiteral("moving a folder"));
}

void RecordingsScreenModel::deleteFolder(const QString &id, bool deleteRecordings)
{
    detach(folderActionNow(id, folderDelete, std::nullopt, {}, deleteRecordings), QStringLiteral("deleting a folder"));
}

QCoro::Task<void> RecordingsScreenModel::folderActionNow(QString id, int action, std::optional<QString> parent,
                                                         QString name, bool deleteRecordings)
{
    const QPointer<RecordingsScreenModel> self(this);
    const QPointer<FoldersNotifier> folders = deps_.folders;
    if (!folders)
        co_return;
    const int account = account_;
    const QString fallback = action == folderRename   ? QStringLiteral("Could not rename folder")
                             : action == folderMove   ? QStringLiteral("Could not move folder")
                             : action == folderCreate ? QStringLiteral("Could not save folder")
                                                      : QStringLiteral("Could not delete folder");
    qint64 deleted = 0;
    std::optional<QString> failure;
    if (!signedIn()) {
        failure = QStringLiteral("Not signed in");
    } else {
        try {
            if (action == folderRename)
                co_await folders->rename(id, name);
            else if (action == folderMove)
                co_await folders->move(id, parent);
            else if (action == folderCreate)
                co_await folders->create(name, parent);
            else
                deleted = co_await folders->remove(id, deleteRecordings);
        } catch (const std::exception &e) {
            failure = wavorly::errorText(e);
        }
    }
    if (!self || self->account_ != account)
        co_return;
    if (failure)
        say(folderErrorReason(*failure, fallback));
    else if (deleted > 0)
        say(QStringLiteral("Deleted ") + plural(deleted, QStringLiteral("recording")));
}

void RecordingsScreenModel::newFolder(const QString &name)
{
    if (name.trimmed().isEmpty())
        return;
    detach(folderActionNow({}, folderCreate, folderId(), name.trimmed(), false), QStringLiteral("making a folder"));
}

void RecordingsScreenModel::upload()
{
    if (!deps_.uploads)
        return;
    QCoro::connect(deps_.uploads->pickAndUpload(), this, [this](int count) {
        if (count == 1)
            say(QStringLiteral("Uploading 1 file…"));
        else if (count > 1)
            say(QStringLiteral("Uploading ") + QString::number(count) + QStringLiteral(" files…"));
    });
}

} // namespace wavorly
