#pragma once
// The signed-in user's recordings as the server reports them, for the whole run
// (recordingsLibraryProvider), and the one way the app changes them: bulk actions, metadata edits and
// moves, crops, deletions and the upload of captured tracks. Every change is followed by a reload, so
// the list mirrors the server. Loads are not merged: each runs and the last to finish sets the state,
// unless the account changed meanwhile. A change of account empties the list at once and reads the new
// account's (a token refresh is no change).
//
// A captured track is never lost to a failed upload: its record (PendingUploads) is there from the moment
// its file exists, the file and that record go only after the server confirmed the upload, and
// uploadPending() offers what is left again (at start-up and after sign-in), a track whose capture the
// process never finished included. Files in the folder that are not records of this app are left alone.
// A track captured for one account is uploaded only while that account is signed in; the others wait,
// on disk, for theirs. A track whose record names no account (an earlier version's) goes to whoever is.
// A track the server refused for good (a 4xx but 401, 408 and 429) has the refusal written into its
// record: no start or sign-in sends it again, and the upload queue shows it with its reason for Retry
// or Dismiss.
//
// Reloads after uploads are merged: one asked for while another runs waits for the next, so a sweep of
// thousands of tracks does not read the whole list once per track; and such a reload keeps the list
// shown until its answer replaces it.

#include "core/Async.h"
#include "models/Recording.h"
#include "services/RecordingsApi.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

struct RecordingsLibraryState
{
    bool isLoading = false;
    QList<Recording> recordings = {}; // empty while loading and after a failure
    std::exception_ptr error = nullptr;

    bool operator==(const RecordingsLibraryState &other) const;
};

struct RecordingsLibraryDependencies
{
    // A client holding the current token.
    std::function<std::shared_ptr<RecordingsApi>()> api;
    // Read when each operation starts.
    std::function<std::optional<QString>()> accessToken;
    // Whose account is signed in (QuillonNotifier::account); none while signed out.
    std::function<std::optional<QString>()> account;
    // Where captured tracks wait for their upload.
    QString recordingsFolder;
    // Where earlier versions kept them (the documents folder's "recordings"), with a "<track>.json"
    // beside each; empty for none. Only a track with such a record is taken from there.
    QString legacyFolder;
    // How long one upload may take at most: a base plus a time per byte (a floor of the speed), so an
    // answer that trickles ends and its track is offered again.
    std::chrono::milliseconds uploadTimeBase{std::chrono::minutes(5)};
    qint64 slowestBytesPerSecond = 16 * 1024;
};

class RecordingsLibraryNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList recordings READ recordingsVariant NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    explicit RecordingsLibraryNotifier(RecordingsLibraryDependencies deps, QObject *parent = nullptr);
    ~RecordingsLibraryNotifier() override;

    const RecordingsLibraryState &state() const { return state_; }
    bool isLoading() const { return state_.isLoading; }
    bool hasError() const { return state_.error != nullptr; }
    QString errorText() const { return wavorly::errorText(state_.error); }
    QVariantList recordingsVariant() const;
    int count() const { return int(state_.recordings.size()); }
    const QString &recordingsFolder() const { return deps_.recordingsFolder; }

    // Never raises: a failure becomes the error state. Signed out: the empty list, no request.
    QCoro::Task<void> load();
    // The server's text search; under two characters (trimmed) or signed out the empty list, no request.
    QCoro::Task<QList<RecordingSearchHit>> search(QString text);
    // These raise the client's errors and reload only after a success. Signed out: bulk answers 0,
    // updateRecording and deleteRecording do nothing, cropRecording fails with "Not logged in".
    QCoro::Task<qint64> bulk(QStringList ids, BulkChange change);
    QCoro::Task<void> updateRecording(QString id, MetadataChange change);
    QCoro::Task<Recording> cropRecording(QString id, double startSec, double endSec);
    QCoro::Task<void> deleteRecording(QString id);

    // One finished track of a capture, at its filePath. Never raises: failures are logged and the file
    // stays with its record beside it. Signed out, or with another account than `account` signed in,
    // only the record is kept, for a later upload as `account`.
    QCoro::Task<void> uploadRecording(Recording recording, std::optional<QString> account = std::nullopt);
    // Uploads, one after the other, every track of the recordings folder whose record is there, and the
    // tracks an earlier version left in the legacy folder. A track being uploaded or written, or another
    // account's, is skipped; a record of ours whose track is gone is removed; a track whose capture never
    // finished is taken as it is on disk; one refused for good is not sent. Anything else is left alone.
    // Signed out it does nothing.
    QCoro::Task<void> uploadPending();
    // The reload after an upload: one asked for while another runs is served by the next, which then
    // sees this upload too.
    QCoro::Task<void> reloadAfterUpload();
    bool isUploading(const QString &filePath) const;

    // For views: reload.
    Q_INVOKABLE void refresh();
    // The account changed (the container wires it): see above.
    void onAccountChanged();

    // The name the server gets: the text after the last "/" or "\".
    static QString uploadName(const QString &filePath);

Q_SIGNALS:
    void stateChanged();
    // A track's upload was refused for good; its record now says so.
    void trackRefused();

private:
    // `record`: the file to delete with the track once the server has it. Answers whether the server
    // took it; the caller reloads.
    QCoro::Task<bool> upload(Recording recording, QString record, std::optional<QString> account);
    QCoro::Task<void> uploadLegacy();
    // load(); with `keepList` the list stays shown until the answer replaces it.
    QCoro::Task<void> fetch(bool keepList);
    // Done once a reload that began after change number `change` has ended.
    QCoro::Task<void> reloadCovering(quint64 change);
    std::function<QCoro::Task<bool>()> reloadStep();
    std::optional<QString> currentAccount() const;
    void setState(RecordingsLibraryState next);

    RecordingsLibraryDependencies deps_;
    RecordingsLibraryState state_;
    int account_ = 0; // counts changes of account
    QSet<QString> inFlight_;     // absolute paths of tracks being uploaded
    SharedFlight<bool> reloads_;
    quint64 changes_ = 0;      // uploads that asked for a reload
    quint64 reloadedUpTo_ = 0; // the last of them a finished reload saw
};

} // namespace wavorly
