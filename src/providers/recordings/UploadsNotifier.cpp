/*
 * Uploads audio one file at a time and keeps a record on disk for sources that have a path, so a
 * restart can offer them again. enqueue() and restore() lead to addAll(), which stores a row to
 * show and an entry holding the source. pump() takes entries from pending_ and run() sends them;
 * afterwards an entry goes to finish() for cleanup or to failed_, where it waits for retry() or
 * dismiss(). rows_ covers all accounts, shown_ the current one. A waiting job is cancelled by
 * removing its row: pump() finishes entries that have none.
 */
#include "providers/recordings/UploadsNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "platform/AudioLength.h"
#include "platform/FilePicker.h"
#include "providers/recordings/RecordingRules.h"
#include "providers/recordings/UploadJobsModel.h"
#include "services/PendingUploads.h"
#include "services/RecordingsApi.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <algorithm>

namespace wavorly {

namespace {

// Records restore() goes through before it lets the event loop run; those it skips count too.
constexpr qsizetype kRestoredPerTurn = 400;
// Files read for their length at once: thousands restored must not all be read together.
constexpr int kProbesAtOnce = 2;

// A plain function: a lambda made inside a coroutine body may be destroyed twice (g++ 12).
QCoro::Task<QList<PendingUpload>> scanOnWorker(QString folder)
{
    return onWorkerThread([folder = std::move(folder)] {
        return pendinguploads::scan(folder, {PendingUpload::Kind::take, PendingUpload::Kind::file,
                                             PendingUpload::Kind::track});
    });
}

// Opened as the upload opens it: our own audio never through a link, a picked file by its absolute path.
QCoro::Task<std::optional<std::chrono::milliseconds>> lengthOnWorker(QString path, bool ownsFile)
{
    // The file is opened, measured and closed on the worker, so the device does not cross threads.
    // No length is the answer when it cannot be opened.
    return onWorkerThread([path = std::move(path), ownsFile]() -> std::optional<std::chrono::milliseconds> {
        const std::unique_ptr<QFile> file =
            ownsFile ? pendinguploads::openOwnAudio(path) : pendinguploads::openPickedFile(path);
        if (!file)
            return std::nullopt;
        return probeAudioLength(*file);
    });
}

} // namespace

// An argument left out keeps the old value, so this cannot clear an error; retry() does that on
// the copy it gets.
UploadJob UploadJob::copyWith(std::optional<qint64> sent, std::optional<UploadStatus> nextStatus,
                              std::optional<QString> nextError) const
{
    UploadJob out = *this;
    if (sent)
        out.bytesSent = *sent;
    if (nextStatus)
        out.status = *nextStatus;
    if (nextError)
        out.error = std::move(nextError);
    return out;
}

double UploadJob::progress() const
{
    // An empty or unknown size counts as no progress rather than dividing by zero. The clamp holds
    // a sender that reports more than the size, such as 120 of 100 bytes, at 1.0.
    if (totalBytes < 1)
        return 0.0;
    return std::clamp(double(bytesSent) / double(totalBytes), 0.0, 1.0);
}

QString UploadJob::statusName() const
{
    switch (status) {
    case UploadStatus::queued:
        return QStringLiteral("queued");
    case UploadStatus::uploading:
        return QStringLiteral("uploading");
    case UploadStatus::done:
        return QStringLiteral("done");
    case UploadStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString UploadJob::statusLine() const
{
    switch (status) {
    case UploadStatus::queued:
        return QStringLiteral("Waiting…");
    case UploadStatus::uploading:
        // Rounded to the nearest percent: 2 of 3 bytes is 0.667 and reads 67%.
        return QStringLiteral("Uploading %1%").arg(qRound(progress() * 100));
    case UploadStatus::done:
        return QStringLiteral("Uploaded");
    case UploadStatus::failed:
        return error.value_or(QStringLiteral("Upload failed"));
    }
    return {};
}

// Either part may be missing; the separator appears only when both are there.
QString UploadJob::details() const
{
    QStringList parts;
    if (const QString size = fileSizeText(totalBytes); !size.isEmpty())
        parts << size;
    if (duration)
        parts << lengthText(*duration);
    return parts.join(QStringLiteral(" · "));
}

UploadsNotifier::UploadsNotifier(UploadsDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), shown_(new UploadJobsModel(this))
{
    // Filled in once here, so that recordingOf(), keep() and afterUpload() can use the clock
    // without a check.
    if (!deps_.clock)
        deps_.clock = Clock::system();
}

UploadsNotifier::~UploadsNotifier() = default;

// The model's own list, not a copy: it holds the current account's rows and changes with the next
// update.
const QList<UploadJob> &UploadsNotifier::state() const { return shown_->jobs(); }

QAbstractItemModel *UploadsNotifier::rows() const { return shown_; }

QVariantList UploadsNotifier::jobsVariant() const
{
    QVariantList out;
    for (const UploadJob &job : state())
        out.append(QVariant::fromValue(job));
    return out;
}

// Turns a picked file into something that can be opened when its turn comes. A stream is
// preferred, then bytes in memory, then a path; with none of them there is nothing to send. Only
// the last sets audio.path, and keep() writes records for paths alone, so the other two do not
// come back after a restart.
std::optional<PickedAudio> UploadsNotifier::openable(const PickedFile &file)
{
    PickedAudio audio;
    audio.name = file.name;
    if (file.stream) {
        audio.length = file.size;
        audio.open = file.stream;
    } else if (file.bytes) {
        audio.length = file.bytes->size();
        // Holds the bytes itself and makes a new buffer on each call, so a retry reads from the
        // start again.
        audio.open = [bytes = *file.bytes]() -> std::unique_ptr<QIODevice> {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        };
    } else if (file.path) {
        audio.length = file.size;
        audio.path = file.path; // kept by reference while it waits: the user's file is never touched
        audio.open = [path = *file.path]() -> std::unique_ptr<QIODevice> {
            return pendinguploads::openPickedFile(path);
        };
    } else {
        return std::nullopt;
    }
    return audio;
}

QString UploadsNotifier::describe(int status)
{
    // Also used by restore() for a status kept in a record, so a refusal reads the same after a
    // restart.
    switch (status) {
    case 413:
        return QStringLiteral("File is too large (limit 500 MB)");
    case 415:
        return QStringLiteral("Not a supported audio file");
    case 429:
        return QStringLiteral("Too many uploads at once — try again shortly");
    default:
        return QStringLiteral("Upload failed (%1)").arg(status);
    }
}

QCoro::Task<int> UploadsNotifier::pickAndUpload()
{
    if (!deps_.picker)
        co_return 0;
    const QPointer<UploadsNotifier> self(this);
    // A copy of the pointer keeps the picker alive while its dialog is open, even if this object
    // goes away.
    const std::shared_ptr<FilePicker> picker = deps_.picker;
    const std::optional<QList<PickedFile>> files = co_await picker->pickAudioFiles(QStringLiteral("Upload audio"));
    if (!self || !files)
        co_return 0;
    // Counts what was really queued: of three files picked, one of them with no source to open,
    // the answer is 2. A cancelled dialog gives 0.
    int queued = 0;
    for (const PickedFile &file : *files) {
        std::optional<PickedAudio> audio = openable(file);
        if (!audio)
            continue;
        enqueue(std::move(*audio));
        ++queued;
    }
    co_return queued;
}

void UploadsNotifier::pickFiles()
{
    QCoro::connect(pickAndUpload(), this, [this](int count) { Q_EMIT picked(count); });
}

void UploadsNotifier::enqueue(PickedAudio audio, RecordingSource source, std::optional<QDateTime> startedAt,
                              std::optional<QString> title)
{
    // The row's values are read from `audio` before it is moved into the entry below. An id that
    // came with the audio is kept, otherwise a new one is made.
    UploadJob job;
    job.id = audio.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    job.fileName = audio.name;
    job.totalBytes = audio.length;
    job.duration = audio.duration;
    Entry entry{QString(), std::move(audio),
                Meta{source, std::move(title), std::move(startedAt),
                     deps_.currentFolder ? deps_.currentFolder() : std::nullopt},
                QString(), currentAccount()};
    entry.id = job.id;
    // Written before the job joins the queue, so the record exists by the time the upload can
    // start. An empty path means none was kept; the upload goes ahead all the same.
    entry.record = keep(entry);
    add(std::move(job), std::move(entry));
}

void UploadsNotifier::add(UploadJob job, Entry entry)
{
    std::vector<Added> one;
    one.push_back({std::move(job), std::move(entry)});
    addAll(std::move(one));
}

// The one way into the queue. Rows, entries and length probes are stored for the whole batch
// first, and the view is told once, however many jobs come in. Rows of other accounts are stored
// as well but not shown until publish() picks them up.
void UploadsNotifier::addAll(std::vector<Added> added)
{
    const std::optional<QString> account = currentAccount();
    QList<UploadJob> shownNow;
    for (Added &a : added) {
        a.entry.id = a.job.id;
        // Only a file with a path can be measured, and only when nobody has told its length yet.
        if (!a.job.duration && a.entry.audio.path && !a.entry.audio.path->isEmpty())
            probes_.push_back({a.job.id, *a.entry.audio.path, a.entry.audio.ownsFile});
        // rowAt_ and rows_ grow in step, since the one gives positions in the other. Both come
        // before pump(), which takes an entry without a row for a dismissed one.
        rowAt_.append(a.job.id);
        rows_.append({a.job, a.entry.account});
        if (a.entry.account == account)
            shownNow.append(a.job);
        // A job that arrives as failed waits for the user and stays out of pump()'s reach.
        if (a.job.status == UploadStatus::failed)
            failed_.insert(a.job.id, std::move(a.entry));
        else
            pushPending(std::move(a.entry));
    }
    if (!shownNow.isEmpty()) {
        shown_->append(std::move(shownNow));
        Q_EMIT stateChanged();
    }
    probeNext();
    detach(pump(), QStringLiteral("the upload queue"));
}

void UploadsNotifier::pushPending(Entry entry)
{
    // The id is read before the entry is moved away. pendingIds_ mirrors pending_, so asking
    // whether a job waits needs no walk through the queue; pump() takes an id out of both.
    pendingIds_.insert(entry.id);
    pending_.push_back(std::move(entry));
}

void UploadsNotifier::onAccountChanged()
{
    // What was queued while nobody was signed in is the first account's that signs in, and its record
    // says so from now on.
    if (const std::optional<QString> account = currentAccount()) {
        for (Row &row : rows_)
            if (!row.account)
                row.account = account;
        const auto adopt = [this, &account](Entry &entry) {
            if (entry.account)
                return;
            entry.account = account;
            if (!entry.record.isEmpty())
                keep(entry);
        };
        for (Entry &entry : pending_)
            adopt(entry);
        for (Entry &entry : failed_)
            adopt(entry);
    }
    // After the adoption above, so that rows queued while signed out show up for the account that
    // has just taken them.
    publish();
    // The last pump may have stopped with only other accounts' jobs left; those of the account
    // signed in now can go.
    detach(pump(), QStringLiteral("the upload queue"));
}

// What the server is told about the audio. A captured track brings its own recording and is passed
// on whole; for the rest it is put together from the entry, with the current time when no start is
// known.
Recording UploadsNotifier::recordingOf(const Entry &entry) const
{
    if (entry.track)
        return *entry.track;
    Recording recording;
    recording.id = entry.id;
    recording.trackTitle = entry.meta.title.value_or(QString());
    recording.startedAt = entry.meta.startedAt.value_or(deps_.clock->now());
    recording.fileSize = entry.audio.length;
    recording.source = entry.meta.source;
    recording.originalFilename = entry.audio.name;
    recording.folderId = entry.meta.folderId;
    return recording;
}

// Writes, or writes again, the record that lets restore() find this upload, and answers its path.
// Called whenever something the record holds has changed: the account, a refusal or the length.
// Without a pending folder or a path to the audio there is nothing to come back to, and the answer
// is empty.
QString UploadsNotifier::keep(const Entry &entry) const
{
    const PickedAudio &audio = entry.audio;
    if (deps_.pendingFolder.isEmpty() || !audio.path || audio.path->isEmpty())
        return {};
    PendingUpload upload;
    // The order matters: a track is recognised first, whoever owns its file; of the rest, our own
    // audio is a take and the user's a picked file.
    upload.kind = entry.track       ? PendingUpload::Kind::track
                  : audio.ownsFile ? PendingUpload::Kind::take
                                   : PendingUpload::Kind::file;
    upload.state = PendingUpload::State::closed;
    upload.account = entry.account;
    upload.refused = entry.refused;
    upload.length = audio.duration;
    Entry fixed = entry;
    fixed.meta.startedAt = entry.meta.startedAt.value_or(deps_.clock->now());
    upload.recording = recordingOf(fixed);
    upload.recording.filePath = QFileInfo(*audio.path).absoluteFilePath();
    upload.recordPath = audio.ownsFile ? pendinguploads::recordPathFor(*audio.path)
                                       : pendinguploads::pickedRecordPath(deps_.pendingFolder, entry.id);
    QString error;
    // A failure here is logged and costs only the offer after a restart, not the upload itself.
    if (!pendinguploads::prepareFolder(QFileInfo(upload.recordPath).path()) || !pendinguploads::write(upload, &error)) {
        qWarning().noquote() << QStringLiteral("upload queue: could not keep a record of ") + audio.name +
                                    QStringLiteral(": ") + error;
        return {};
    }
    return upload.recordPath;
}

bool UploadsNotifier::known(const QString &id) const
{
    // The row alone is not enough: a job dismissed while it waits or runs has lost its row, but
    // its entry and its record are still there. Without the other checks restore() would queue it
    // again.
    return queued(id) || failed_.contains(id) || running_ == id || pendingIds_.contains(id);
}

QCoro::Task<int> UploadsNotifier::restore()
{
    if (deps_.pendingFolder.isEmpty())
        co_return 0;
    const QPointer<UploadsNotifier> self(this);
    // Thousands of records take far longer to read than one turn of the event loop may.
    auto scanning = scanOnWorker(deps_.pendingFolder);
    const QList<PendingUpload> waiting = co_await std::move(scanning);
    if (!self)
        co_return 0;
    int queued = 0;
    std::vector<Added> added;
    qsizetype seen = 0;
    for (const PendingUpload &upload : waiting) {
        // Looking at each file and queuing its row costs a little; thousands in one turn froze the
        // window, so they go in a few hundred at a time with the event loop between.
        if (++seen % kRestoredPerTurn == 0) {
            // The check comes before the record is handled, so 1000 records with none skipped go
            // in as 399, 400 and 201. The exchange leaves `added` empty for the next batch.
            addAll(std::exchange(added, {}));
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                co_return queued;
        }
        const QString path = upload.audioPath();
        // Captured tracks are the library's to send; only one refused for good waits here.
        if (upload.kind == PendingUpload::Kind::track && !upload.refused)
            continue;
        // Skips what this queue already holds, so restoring twice does not send twice, and files
        // that are still growing.
        if (known(upload.recording.id) || pendinguploads::isBeingWritten(path))
            continue;
        const QFileInfo file(path);
        if (!file.isFile()) {
            QFile::remove(upload.recordPath); // uploaded, dismissed or deleted meanwhile
            continue;
        }
        // A take whose recorder died with the process: what reached the disk, or nothing at all.
        if (upload.kind == PendingUpload::Kind::take && upload.state == PendingUpload::State::writing &&
            file.size() == 0) {
            pendinguploads::remove(upload);
            continue;
        }
        PickedAudio audio;
        audio.name = upload.recording.originalFilename.isEmpty() ? file.fileName() : upload.recording.originalFilename;
        audio.length = file.size();
        audio.path = path;
        audio.ownsFile = upload.ownsAudio();
        audio.id = upload.recording.id;
        // A captured track's record tells its length; a take's or a file's times are no length (a take
        // rebuilt from its file has only the file's dates), so theirs is what the record kept, else what
        // the file says.
        audio.duration = upload.length;
        if (!audio.duration && upload.kind == PendingUpload::Kind::track)
            audio.duration = upload.recording.duration();
        audio.open = [upload]() -> std::unique_ptr<QIODevice> { return pendinguploads::openAudio(upload); };
        if (audio.ownsFile) {
            // Only audio the app owns gets a cleanup, and it is deleted whichever way the upload
            // ends. A picked file has none and stays where the user put it.
            audio.cleanup = [path](PickedAudio::End) -> QCoro::Task<void> {
                QFile::remove(path);
                co_return;
            };
        }
        UploadJob job;
        job.id = upload.recording.id;
        job.fileName = audio.name;
        job.totalBytes = audio.length;
        job.duration = audio.duration;
        Meta meta{upload.recording.source, upload.recording.trackTitle.isEmpty() ? std::nullopt
                                                                                : std::optional(upload.recording.trackTitle),
                  upload.recording.startedAt.isValid() ? std::optional(upload.recording.startedAt) : std::nullopt,
                  upload.recording.folderId};
        Entry entry{job.id, std::move(audio), std::move(meta), upload.recordPath, upload.account};
        // A track is sent with its recording as captured and under its name on disk; the row,
        // filled in above, keeps the original name if there was one.
        if (upload.kind == PendingUpload::Kind::track) {
            entry.track = upload.recording;
            entry.audio.name = QFileInfo(path).fileName();
        }
        entry.refused = upload.refused;
        if (!entry.account) {
            // Kept before accounts were: whoever is signed in now has it, and from now on its record
            // says so (signed out, the next account that signs in does).
            entry.account = currentAccount();
            if (entry.account)
                keep(entry);
        }
        if (entry.refused) {
            // Refused for good by an earlier run: shown with the reason, sent only on Retry.
            job.status = UploadStatus::failed;
            job.error = describe(*entry.refused);
        } else {
            // Refused uploads are shown but not counted: the answer is how many will be sent
            // without the user's help.
            ++queued;
        }
        added.push_back({std::move(job), std::move(entry)});
    }
    addAll(std::move(added));
    co_return queued;
}

// What happens depends on where the job is. A failed one is cleaned up here; a running one is only
// marked, and pump() deals with it when the request ends; a waiting one just loses its row, and
// pump() finishes it on reaching it.
void UploadsNotifier::dismiss(const QString &id)
{
    if (!shown(id))
        return;
    remove(id);
    if (running_ == id)
        runningDismissed_ = true;
    // The user gave the failed upload up: only now may its source go.
    if (const auto held = failed_.find(id); held != failed_.end()) {
        Entry entry = std::move(*held);
        failed_.erase(held);
        finish(std::move(entry), PickedAudio::End::dismissed);
    }
}

void UploadsNotifier::retry(const QString &id)
{
    const auto held = failed_.find(id);
    // Only a failed upload of the account now shown can be sent again.
    if (held == failed_.end() || !shown(id))
        return;
    Entry entry = std::move(*held);
    failed_.erase(held);
    update(id, [](const UploadJob &job) {
        // copyWith() leaves the old error in place, so it is cleared separately; otherwise the
        // waiting row would still carry it.
        UploadJob next = job.copyWith(0, UploadStatus::queued);
        next.error.reset();
        return next;
    });
    // Joins at the back, behind everything already waiting.
    pushPending(std::move(entry));
    detach(pump(), QStringLiteral("the upload queue"));
}

// Sends waiting entries one after another until none is left for the current account. It may be
// called at any time: busy_ lets one loop run, and that loop sees entries added while it waits,
// because it searches pending_ afresh each round.
QCoro::Task<void> UploadsNotifier::pump()
{
    if (busy_)
        co_return;
    busy_ = true;
    const QPointer<UploadsNotifier> self(this);
    while (self) {
        // The next job of the account signed in now; other accounts' keep their places.
        const std::optional<QString> account = currentAccount();
        // An entry without a row is taken whatever its account, since it only needs cleaning up.
        // With A1, B1 and A2 waiting and B signed in, B1 is sent while A1 and A2 keep their order.
        const auto next = std::find_if(pending_.begin(), pending_.end(), [this, &account](const Entry &e) {
            return e.account == account || !queued(e.id);
        });
        if (next == pending_.end())
            break;
        Entry entry = std::move(*next);
        pending_.erase(next);
        pendingIds_.remove(entry.id);
        if (!queued(entry.id)) {
            // Dismissed while it waited: never uploaded.
            finish(std::move(entry), PickedAudio::End::dismissed);
            continue;
        }
        running_ = entry.id;
        // The entry lives in this coroutine while it is sent and is in neither pending_ nor
        // failed_. The pointer lets learnLength() reach it, and has to be cleared before the entry
        // moves on.
        runningEntry_ = &entry;
        runningDismissed_ = false;
        Outcome outcome = Outcome::failed;
        try {
            outcome = co_await run(entry);
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("upload failed: ") + wavorly::errorText(e);
        }
        if (!self)
            co_return; // the app is closing: a source left unfinished stays where it is
        running_.reset();
        runningEntry_ = nullptr;
        // Checked before the dismissal: an upload that got through counts as uploaded even if its
        // row was dismissed on the way.
        if (outcome == Outcome::uploaded) {
            const QString id = entry.id;
            finish(std::move(entry), PickedAudio::End::uploaded);
            // Not awaited, so the next upload does not wait for the library to reload. The id was
            // copied because finish() takes the entry.
            detach(afterUpload(id), QStringLiteral("the upload queue's reload"));
        } else if (runningDismissed_ || !queued(entry.id))
            finish(std::move(entry), PickedAudio::End::dismissed);
        else
            failed_.insert(entry.id, std::move(entry));
    }
    if (self)
        busy_ = false;
}

// Sends one entry and keeps its row up to date. The entry is pump()'s own, taken by reference, so
// a refusal noted here goes with it into failed_.
QCoro::Task<UploadsNotifier::Outcome> UploadsNotifier::run(Entry &entry)
{
    const QString id = entry.id;
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (!token || token->isEmpty()) {
        // Ends before `refused` is touched, so the record does not say refused and a later start
        // may queue the job by itself.
        update(id, [](const UploadJob &job) {
            return job.copyWith({}, UploadStatus::failed, QStringLiteral("Not signed in"));
        });
        co_return Outcome::failed;
    }
    update(id, [](const UploadJob &job) { return job.copyWith(0, UploadStatus::uploading); });

    const Recording recording = recordingOf(entry);

    const QPointer<UploadsNotifier> self(this);
    std::optional<QString> failure;
    std::optional<int> refused;
    bool uploaded = false;
    try {
        // Opened anew for every attempt, so a retry starts with its own device.
        std::unique_ptr<QIODevice> device = entry.audio.open ? entry.audio.open() : nullptr;
        if (!device || !device->isOpen())
            throw WavorlyException(QStringLiteral("Cannot read ") + entry.audio.name);
        HttpTimeouts timeouts;
        // The limit grows with the file: at a slowest rate of 50,000 bytes a second, 100,000,000
        // bytes add 2000 seconds to the base. The lower bound of 1 avoids dividing by zero.
        timeouts.total = deps_.uploadTimeBase +
                         std::chrono::seconds(entry.audio.length / std::max<qint64>(1, deps_.slowestBytesPerSecond));
        // Whole percents: a large file would otherwise republish the list thousands of times.
        auto lastShown = std::make_shared<int>(-1);
        const qint64 total = entry.audio.length;
        auto onProgress = [self, id, lastShown, total](qint64 sent) {
            // Whole division, so 254,999 of 1,000,000 bytes is 25 and the row changes next at
            // 260,000. Starting from -1 lets the first report through even at 0.
            const int percent = total > 0 ? int(std::clamp<qint64>(sent * 100 / total, 0, 100)) : 0;
            if (!self || percent == *lastShown)
                return;
            *lastShown = percent;
            self->update(id, [sent](const UploadJob &job) { return job.copyWith(sent); });
        };
        auto api = deps_.api();
        auto pending = api->uploadStream(token, recording, std::shared_ptr<QIODevice>(std::move(device)),
                                         entry.audio.length, entry.audio.name, onProgress, timeouts);
        co_await std::move(pending);
        uploaded = true;
    } catch (const UploadFailed &e) {
        failure = describe(e.status());
        // Only a final refusal is remembered; after other failures `refused` stays empty.
        if (e.refusedForGood())
            refused = e.status();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("upload failed: ") + wavorly::errorText(e);
        failure = QStringLiteral("Upload failed");
    }
    if (!self)
        co_return uploaded ? Outcome::uploaded : Outcome::failed;
    if (!uploaded) {
        // The record says whether a start or a sign-in may send it again by itself.
        if (refused != entry.refused) {
            // This can clear a refusal as well as set one: if a job refused with 413 is retried
            // and then fails for lack of a connection, the record no longer holds it back.
            entry.refused = refused;
            if (!entry.record.isEmpty())
                keep(entry);
        }
        update(id, [&failure](const UploadJob &job) { return job.copyWith({}, UploadStatus::failed, failure); });
        co_return Outcome::failed;
    }
    // The last progress report may have been short of the end, so the row is set to the full size.
    update(id, [](const UploadJob &job) { return job.copyWith(job.totalBytes, UploadStatus::done); });
    co_return Outcome::uploaded;
}

// Runs beside the queue once a job is uploaded: the library is reloaded first, so the recording
// can appear there before its row goes from here.
QCoro::Task<void> UploadsNotifier::afterUpload(QString id)
{
    const QPointer<UploadsNotifier> self(this);
    if (deps_.reloadLibrary) {
        auto reload = deps_.reloadLibrary();
        co_await std::move(reload);
        if (!self)
            co_return;
    }
    // The user may have dismissed the row during the reload; then there is nothing left to time.
    if (queued(id)) {
        std::shared_ptr<Timer> timer = deps_.clock->createTimer();
        timer->setCallback([self, id] {
            if (self)
                self->remove(id);
        });
        timer->start(doneRowKept, false);
        doneTimers_.insert(id, std::move(timer));
    }
}

// All changes to a single job pass through here. The row in rows_ changes even when it belongs to
// an account not shown, so it is right when that account returns; the signal goes out only if a
// visible row differs. An id without a row is ignored.
void UploadsNotifier::update(const QString &id, const std::function<UploadJob(const UploadJob &)> &change)
{
    const std::optional<qsizetype> at = rowAt_.at(id);
    if (!at)
        return;
    Row &row = rows_[*at];
    row.job = change(row.job);
    if (shown_->replace(row.job))
        Q_EMIT stateChanged();
}

std::optional<QString> UploadsNotifier::currentAccount() const
{
    return deps_.account ? deps_.account() : std::nullopt;
}

bool UploadsNotifier::shown(const QString &id) const { return shown_->contains(id); }

// True for any job that has a row, in any state and for any account, not just for those waiting;
// shown() is the narrower question.
bool UploadsNotifier::queued(const QString &id) const { return rowAt_.contains(id); }

// Takes away the row alone. The entry, its audio and its record are left to dismiss() and pump().
void UploadsNotifier::remove(const QString &id)
{
    if (const std::optional<qsizetype> at = rowAt_.at(id)) {
        rows_.removeAt(*at);
        rowAt_.remove(id, rows_.size(), [this](qsizetype i) { return rows_.at(i).job.id; });
    }
    doneTimers_.remove(id);
    if (shown_->remove(id))
        Q_EMIT stateChanged();
}

// Finds the entry of a job whose source has not been finished yet, wherever it is held. The
// pointer leads into a container or into pump()'s coroutine, so it must be used at once and not
// kept across a wait.
UploadsNotifier::Entry *UploadsNotifier::unended(const QString &id)
{
    if (const auto held = failed_.find(id); held != failed_.end())
        return &*held;
    if (running_ == id)
        return runningEntry_;
    if (pendingIds_.contains(id)) {
        const auto at = std::find_if(pending_.begin(), pending_.end(), [&id](const Entry &e) { return e.id == id; });
        if (at != pending_.end())
            return &*at;
    }
    return nullptr;
}

void UploadsNotifier::probeNext()
{
    // A read that has ended by the time it is awaited answers at once, from in here: this loop then
    // starts the next one, rather than a call as deep as the queue is long.
    if (startingProbes_)
        return;
    startingProbes_ = true;
    // With five files waiting, two are started, and each one that ends makes room for the next.
    while (probing_ < kProbesAtOnce && !probes_.empty()) {
        LengthProbe probe = std::move(probes_.front());
        probes_.pop_front();
        if (!queued(probe.id))
            continue; // its row has gone: nobody would see the length
        ++probing_;
        detach(probeOne(std::move(probe)), QStringLiteral("reading an upload's length"));
    }
    startingProbes_ = false;
}

QCoro::Task<void> UploadsNotifier::probeOne(LengthProbe probe)
{
    const QPointer<UploadsNotifier> self(this);
    auto reading = lengthOnWorker(probe.path, probe.ownsFile);
    const std::optional<std::chrono::milliseconds> length = co_await std::move(reading);
    if (!self)
        co_return;
    // The place is given back before probeNext() is called, or that call would still count this
    // read. A file whose length cannot be told is passed over and not tried again here.
    --probing_;
    if (length)
        learnLength(probe.id, *length);
    probeNext();
}

void UploadsNotifier::learnLength(const QString &id, std::chrono::milliseconds length)
{
    // The row needs the length for display and the entry needs it for the record, so both are set.
    update(id, [length](const UploadJob &job) {
        UploadJob next = job;
        next.duration = length;
        return next;
    });
    // Kept for the next start, unless the source has ended meanwhile (its record is gone with it).
    if (Entry *entry = unended(id)) {
        entry->audio.duration = length;
        if (!entry->record.isEmpty())
            keep(*entry);
    }
}

// Builds the visible list anew from rows_ for the account signed in now; while signed out, those
// are the rows without an account.
void UploadsNotifier::publish()
{
    const std::optional<QString> account = currentAccount();
    QList<UploadJob> next;
    for (const Row &row : std::as_const(rows_))
        if (row.account == account)
            next.append(row.job);
    if (shown_->reset(std::move(next)))
        Q_EMIT stateChanged();
}

void UploadsNotifier::finish(Entry entry, PickedAudio::End end)
{
    // The audio goes first, then its record: a crash in between leaves nothing to offer, never an
    // offer of audio that was meant to go.
    auto run = [](PickedAudio audio, QString record, PickedAudio::End end) -> QCoro::Task<void> {
        if (audio.cleanup)
            co_await audio.cleanup(end);
        if (!record.isEmpty())
            QFile::remove(record);
    };
    // The lambda captures nothing: a coroutine keeps its arguments while it is suspended, but
    // captures would go with the lambda when this function returns. Detached, so a slow cleanup
    // does not hold up the queue.
    detach(run(std::move(entry.audio), std::move(entry.record), end), QStringLiteral("an upload's cleanup"));
}

} // namespace wavorly
