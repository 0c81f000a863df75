#pragma once
// The upload queue (uploadsProvider): audio files the user picked and finished microphone takes go to
// the recordings library one at a time, in the order they were queued, each as a new recording whose
// id is the job's. The state is the list of jobs as the recordings screen shows them.
//
// Nothing queued is lost to a failure: a failed job keeps its source and offers a retry, and a source's
// cleanup (a take deletes its file there) runs only after the server confirmed the upload, or when the
// user dismissed the row. Every upload is bounded in time, so one stalled upload cannot hold the queue.
// A source that is a file on this computer (a take, a picked file) has a record in the pending-uploads
// folder for as long as it waits, so restore() offers it again after a quit, a crash or a restart.
// A refusal that sending again would only repeat (a 4xx but 401, 408 and 429) is kept in that record:
// such a job comes back as a failed row with its reason and waits for Retry or Dismiss; what may pass
// later (no answer, a 5xx, 408, 429, 401) is sent again by the next start or sign-in. Captured tracks
// go up through the recordings library; one the server refused for good is shown and retried here.
//
// Thousands may wait: rows are found by id, the view gets them through rows(), a model that signals
// each row that changes, and the folder is read on a worker thread.
//
// A row shows how long its audio plays once that is known: a take's recorded time, or for a file on this
// computer whose length nobody has told, what FFmpeg reads from the file on a worker thread, a few
// files at a time (the row shows first, and gains its length when the file has been read). The length
// goes into the file's record, so a restart reads no file twice. A file FFmpeg cannot read shows none
// and goes up all the same: the server decides what it takes.
//
// A job is the account's that was signed in when it was queued (one queued while nobody was signed in
// goes to the next account that signs in). Only the account signed in now sees its jobs and has them
// sent; another account's wait, with their sources, until that account signs in again. An upload
// under way when the account changes goes on as the account that started it. A file's record names its
// account, so a restart keeps each job its account's; a record that names none (an earlier version's)
// goes to whoever is signed in.

#include "models/Recording.h"
#include "providers/RowPositions.h"
#include "providers/recordings/PickedAudio.h"

#include <QCoroTask>
#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wavorly {

class Clock;
class FilePicker;
class RecordingsApi;
class Timer;
class UploadJobsModel;
struct PickedFile;

enum class UploadStatus { queued, uploading, done, failed };

struct UploadJob
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT)
    Q_PROPERTY(qint64 totalBytes MEMBER totalBytes CONSTANT)
    Q_PROPERTY(qint64 bytesSent MEMBER bytesSent CONSTANT)
    Q_PROPERTY(double progress READ progress CONSTANT)
    Q_PROPERTY(QString status READ statusName CONSTANT)
    Q_PROPERTY(QString error READ errorText CONSTANT)
    // The row's second line: "Waiting…", "Uploading 42%", "Uploaded", or the failure.
    Q_PROPERTY(QString statusLine READ statusLine CONSTANT)
    // The file's size and, when known, its length: "2.4 MB · 3m 5s", "30 KB"; "" when neither is known.
    Q_PROPERTY(QString details READ details CONSTANT)

public:
    QString id; // a random UUID, also the new recording's id
    QString fileName;
    qint64 totalBytes = 0;
    qint64 bytesSent = 0;
    UploadStatus status = UploadStatus::queued;
    std::optional<QString> error; // the failure text of a failed job
    std::optional<std::chrono::milliseconds> duration; // how long the audio plays, when known

    // A given value replaces the field.
    UploadJob copyWith(std::optional<qint64> bytesSent = {}, std::optional<UploadStatus> status = {},
                       std::optional<QString> error = {}) const;
    // bytesSent / totalBytes within 0 .. 1; 0 for an empty file.
    double progress() const;
    QString statusName() const; // "queued", "uploading", "done", "failed"
    QString errorText() const { return error.value_or(QString()); }
    QString statusLine() const;
    QString details() const;
    bool operator==(const UploadJob &) const = default;
};

struct UploadsDependencies
{
    // A client holding the current token.
    std::function<std::shared_ptr<RecordingsApi>()> api;
    // Read when each job's turn comes.
    std::function<std::optional<QString>()> accessToken;
    // Whose account is signed in (QuillonNotifier::account); none while signed out.
    std::function<std::optional<QString>()> account;
    // The folder the recordings screen shows (none = the top level), read when a file is queued.
    std::function<std::optional<QString>()> currentFolder;
    // Reloads the recordings library after an upload.
    std::function<QCoro::Task<void>()> reloadLibrary;
    std::shared_ptr<FilePicker> picker;
    std::shared_ptr<Clock> clock;
    // How long an upload may take at most: a base plus a time per byte (a floor of the speed). The HTTP
    // client's idle limit ends a stalled one much sooner.
    std::chrono::milliseconds uploadTimeBase{std::chrono::minutes(5)};
    qint64 slowestBytesPerSecond = 16 * 1024;
    // Where the records of waiting files are kept; none kept when empty.
    QString pendingFolder;
};

class UploadsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList jobs READ jobsVariant NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    // The same rows for list views.
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)

public:
    static constexpr std::chrono::milliseconds doneRowKept{4000};

    explicit UploadsNotifier(UploadsDependencies deps, QObject *parent = nullptr);
    ~UploadsNotifier() override;

    // The signed-in account's jobs in the order they were queued.
    const QList<UploadJob> &state() const;
    QVariantList jobsVariant() const;
    int count() const { return int(state().size()); }
    QAbstractItemModel *rows() const;

    // Asks for audio files and queues each that can be read; the number queued (0 when cancelled).
    // Answers as soon as they are queued, not when they are uploaded.
    QCoro::Task<int> pickAndUpload();
    // Queues one source and returns at once; the upload lands in the folder open now.
    void enqueue(PickedAudio audio, RecordingSource source = RecordingSource::Upload,
                 std::optional<QDateTime> startedAt = {}, std::optional<QString> title = {});
    // Removes the row. A waiting job is then never uploaded; a failed one gives up its source (its
    // cleanup runs); a running one goes on, and its source goes whatever the outcome.
    Q_INVOKABLE void dismiss(const QString &id);
    // Queues every take and picked file an earlier run left waiting (their records in the pending
    // folder) that is not queued yet, in the order of their records' names, each for the account its
    // record names; a record that names none is the signed-in account's. A record whose file is gone is
    // dropped. One the server refused for good, a captured track's included, comes back as a failed row
    // and is not sent. Answers how many were queued to be sent, of every account.
    QCoro::Task<int> restore();
    // Queues a failed job again, at the end, with its source and folder as first queued. A refusal stays
    // in its record until the server has answered again.
    Q_INVOKABLE void retry(const QString &id);
    // For views: picks and queues, then reports the count through picked().
    Q_INVOKABLE void pickFiles();
    // The account changed (the container wires it): see above.
    void onAccountChanged();

    // A source of a picked file: its stream, else its bytes, else its path; none for none of these.
    static std::optional<PickedAudio> openable(const PickedFile &file);
    // The row's text for a refused upload, by the server's status.
    static QString describe(int status);

Q_SIGNALS:
    void stateChanged();
    // The number of files pickFiles() queued.
    void picked(int count);

private:
    struct Meta
    {
        RecordingSource source = RecordingSource::Upload;
        std::optional<QString> title;
        std::optional<QDateTime> startedAt;
        std::optional<QString> folderId;
    };
    struct Entry
    {
        QString id;
        PickedAudio audio;
        Meta meta;
        QString record; // the file that keeps it across runs; empty when none
        std::optional<QString> account; // whose job it is
        std::optional<Recording> track; // a captured track's own details, sent as they are
        std::optional<int> refused;     // the status of a refusal for good, as its record keeps it
    };
    // A job of any account.
    struct Row
    {
        UploadJob job;
        std::optional<QString> account;
    };
    enum class Outcome { uploaded, failed };
    struct Added
    {
        UploadJob job;
        Entry entry;
    };

    QCoro::Task<void> pump();
    QCoro::Task<Outcome> run(Entry &entry);
    // The library's reload, then the done row's 4 s: the next upload does not wait for them.
    QCoro::Task<void> afterUpload(QString id);
    void update(const QString &id, const std::function<UploadJob(const UploadJob &)> &change);
    // Whether the job is shown to the account signed in now; queued() whether it is kept for anybody.
    bool shown(const QString &id) const;
    bool queued(const QString &id) const;
    std::optional<QString> currentAccount() const;
    // Removes a row of any account.
    void remove(const QString &id);
    // Shows the signed-in account's rows (after a change of account).
    void publish();
    void add(UploadJob job, Entry entry);
    // Queued in one go: a failed job waits for Retry, the others for their turn.
    void addAll(std::vector<Added> added);
    void pushPending(Entry entry);
    // Writes the entry's record (naming its account); its path, empty when none is kept.
    QString keep(const Entry &entry) const;
    Recording recordingOf(const Entry &entry) const;
    bool known(const QString &id) const;
    static void finish(Entry entry, PickedAudio::End end);
    // Reading lengths from the files, kProbesAtOnce at a time, in the order queued.
    struct LengthProbe
    {
        QString id;
        QString path;
        bool ownsFile = false;
    };
    void probeNext();
    QCoro::Task<void> probeOne(LengthProbe probe);
    void learnLength(const QString &id, std::chrono::milliseconds length);
    // The source of a job that has not ended yet (waiting, failed or running); null else.
    Entry *unended(const QString &id);

    UploadsDependencies deps_;
    QList<Row> rows_;                // every account's, in the order queued
    RowPositions rowAt_; // id -> its place in rows_
    UploadJobsModel *shown_;         // the signed-in account's, as published
    std::deque<Entry> pending_;      // every account's, in the order queued
    QSet<QString> pendingIds_;       // the ids in pending_
    QHash<QString, Entry> failed_;      // sources of failed rows, kept for a retry or a dismissal
    std::optional<QString> running_;    // the id being uploaded
    Entry *runningEntry_ = nullptr;     // its source, while it runs
    bool runningDismissed_ = false;     // its row was dismissed while it ran
    bool busy_ = false;
    QHash<QString, std::shared_ptr<Timer>> doneTimers_;
    std::deque<LengthProbe> probes_;
    int probing_ = 0;
    bool startingProbes_ = false;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::UploadJob)
