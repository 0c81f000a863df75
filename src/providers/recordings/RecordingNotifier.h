#pragma once
// The capture of the live station into the recordings library: at most one capture at a time, one file
// per announced track, each finished file handed on for upload. The capture is its own holder, apart from
// playback: it opens its own connection to the station, whatever the player plays.

#include "models/RadioStation.h"
#include "models/Recording.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;

enum class RecordingStatus { idle, recording };

struct ActiveRecordingState
{
    RecordingStatus status = RecordingStatus::idle;
    std::optional<QString> stationUuid;
    std::optional<QString> currentTrackTitle; // "stream" for the first file of a capture
    qint64 bytesWritten = 0;                  // audio of the whole capture, repeated Ogg headers not counted
    std::optional<QDateTime> startedAt;
    // The station being captured, for the views that lead to the capture from anywhere ("REC").
    std::optional<RadioStation> station;

    static ActiveRecordingState idle() { return {}; }
    // Only the given values change; status, station and start time never do.
    ActiveRecordingState copyWith(std::optional<QString> title, std::optional<qint64> bytes = {}) const;
    bool operator==(const ActiveRecordingState &) const = default;
};

// One running capture of one stream, as the holder drives it.
class CaptureSession
{
public:
    struct Station
    {
        QString name;
        QString stationUuid;
        QString codec;
        qint64 bitrate = 0;
        std::optional<QString> account; // whose capture it is, named in its tracks' records
    };
    struct Callbacks
    {
        std::function<void(qint64 total)> bytesWritten;
        std::function<void(const QString &path, const QString &title)> fileOpened;
        std::function<void(const Recording &recording)> trackSaved;
        // The stream ended or failed by itself (never after stop()); a short reason for the user.
        std::function<void(const QString &reason)> ended;
    };
    using Factory = std::function<std::shared_ptr<CaptureSession>(Station, QString folder, Callbacks)>;

    virtual ~CaptureSession() = default;
    // Completes once connected or failed.
    virtual QCoro::Task<void> start(QUrl url) = 0;
    // Completes once the last file is closed and reported; any number of calls.
    virtual QCoro::Task<void> stop() = 0;
};

struct RecordingDependencies
{
    std::function<std::optional<QString>()> accessToken;
    // The folder that receives the capture's files; made when a capture starts.
    std::function<QString()> folder;
    CaptureSession::Factory makeSession;
    // Whose account is signed in (QuillonNotifier::account); a capture belongs to the one it started for.
    std::function<std::optional<QString>()> account;
    // A finished track, for the library's upload as the capture's account. Not awaited.
    std::function<void(const Recording &, const std::optional<QString> &account)> upload;
    // Why a capture stopped by itself, for the user.
    std::function<void(const QString &)> notify;
    std::shared_ptr<Clock> clock;
};

class RecordingNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY stateChanged)
    Q_PROPERTY(QString stationUuid READ stationUuid NOTIFY stateChanged)
    Q_PROPERTY(QString currentTrackTitle READ currentTrackTitle NOTIFY stateChanged)
    Q_PROPERTY(qint64 bytesWritten READ bytesWritten NOTIFY stateChanged)
    Q_PROPERTY(QDateTime startedAt READ startedAt NOTIFY stateChanged)
    // The RadioStation being captured; none while idle.
    Q_PROPERTY(QVariant station READ station NOTIFY stateChanged)
    Q_PROPERTY(QString stationName READ stationName NOTIFY stateChanged)

public:
    explicit RecordingNotifier(RecordingDependencies deps, QObject *parent = nullptr);
    // Stops a running capture without waiting for it; its last file is still reported.
    ~RecordingNotifier() override;

    const ActiveRecordingState &state() const { return state_; }
    bool recording() const { return state_.status == RecordingStatus::recording; }
    QString stationUuid() const { return state_.stationUuid.value_or(QString()); }
    QString currentTrackTitle() const { return state_.currentTrackTitle.value_or(QString()); }
    qint64 bytesWritten() const { return state_.bytesWritten; }
    QDateTime startedAt() const { return state_.startedAt.value_or(QDateTime()); }
    QVariant station() const { return state_.station ? QVariant::fromValue(*state_.station) : QVariant(); }
    QString stationName() const { return state_.station ? state_.station->name : QString(); }

    // Signed out: nothing. A capture of another station is stopped (and its last file reported) first.
    // Completes once the connection is set up or has failed.
    QCoro::Task<void> startRecording(RadioStation station);
    // Completes once the last file is closed and reported.
    QCoro::Task<void> stopRecording();

    // For views; each starts its operation without waiting for it.
    Q_INVOKABLE void start(const QVariant &station);
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(ActiveRecordingState state);
    void sessionEnded(const CaptureSession *session, const QString &reason);

    RecordingDependencies deps_;
    ActiveRecordingState state_;
    std::shared_ptr<CaptureSession> session_;
};

} // namespace wavorly
