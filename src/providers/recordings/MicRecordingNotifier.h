#pragma once
// A take from the computer's microphone: the recorder writes AAC-LC into an M4A file in the takes folder
// (the pending-uploads folder, owner-only) while the holder shows the elapsed time and the input level;
// a stopped take goes to the upload queue as a recording of the source "mic". The take has its record
// there from its start, so a crash or a quit never loses it. A take goes only after its upload, the
// user's own discard or dismissal, or when it holds no audio. The holder lives for the whole run, apart from the
// sheet that shows it.

#include "models/Recording.h"
#include "providers/recordings/PickedAudio.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class AudioRecorder;
class Clock;
class Timer;

enum class MicStatus { idle, recording, paused, finishing };
enum class MicQuality { voice, music };

struct MicQualitySettings
{
    int bitRate = 0;
    int channels = 0;
};
MicQualitySettings micQualitySettings(MicQuality quality);

struct MicRecordingState
{
    MicStatus status = MicStatus::idle;
    std::chrono::milliseconds elapsed{0}; // pauses left out
    double level = 0.0;                   // 0.0 .. 1.0, from the last amplitude reading
    MicQuality quality = MicQuality::voice;
    std::optional<QString> error;

    static MicRecordingState initial() { return {}; }
    // A given value replaces the field; `clearError` removes the error whatever `error` says.
    MicRecordingState copyWith(std::optional<MicStatus> status = {}, std::optional<std::chrono::milliseconds> elapsed = {},
                               std::optional<double> level = {}, std::optional<MicQuality> quality = {},
                               std::optional<QString> error = {}, bool clearError = false) const;
    bool operator==(const MicRecordingState &) const = default;
};

struct MicRecordingDependencies
{
    using Enqueue = std::function<QCoro::Task<void>(PickedAudio, RecordingSource, QString title, QDateTime startedAt)>;

    std::shared_ptr<AudioRecorder> recorder;
    std::shared_ptr<Clock> clock;
    // The player: whether it plays, and pausing it.
    std::function<bool()> isPlaying;
    std::function<QCoro::Task<void>()> pausePlayer;
    // The upload queue's enqueue; a failure counts as "could not save".
    Enqueue enqueue;
    // Where takes are written, each with its record; the system's temporary folder (no records) when empty.
    QString takesFolder;
    // Whose account is signed in (QuillonNotifier::account), named in a take's record from its start.
    std::function<std::optional<QString>()> account;
};

class MicRecordingNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ statusName NOTIFY stateChanged)
    // Recording or paused.
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY stateChanged)
    Q_PROPERTY(double level READ level NOTIFY stateChanged)
    // What the level bar shows: the level while active, else empty; loud above 0.9.
    Q_PROPERTY(double meterLevel READ meterLevel NOTIFY stateChanged)
    Q_PROPERTY(bool meterLoud READ meterLoud NOTIFY stateChanged)
    Q_PROPERTY(QString quality READ qualityName NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)

public:
    explicit MicRecordingNotifier(MicRecordingDependencies deps, QObject *parent = nullptr);
    // Cancels the ticker and the readings; a running take's file is left for the recorder to finish.
    ~MicRecordingNotifier() override;

    const MicRecordingState &state() const { return state_; }

    QCoro::Task<void> startTake();
    QCoro::Task<void> pauseTake();
    QCoro::Task<void> resumeTake();
    QCoro::Task<void> stopTake();
    QCoro::Task<void> cancelTake();

    // For views: each starts its operation; stop and cancel report their end.
    Q_INVOKABLE void start();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void cancel();
    // "voice" or "music"; ignored while a take is active.
    Q_INVOKABLE void setQuality(const QString &quality);
    void setQuality(MicQuality quality);

    // (dBFS + 60) / 60 within 0 .. 1; infinite or undefined readings count as -60.
    static double levelOf(double dbfs);
    // "mm:ss" below an hour, "h:mm:ss" from then on.
    Q_INVOKABLE static QString formatElapsed(qint64 milliseconds);
    // "yyyy-MM-dd HH:mm" in local time.
    static QString stamp(const QDateTime &time);
    static constexpr std::chrono::hours maxTake{3};

    QString statusName() const;
    bool active() const { return state_.status == MicStatus::recording || state_.status == MicStatus::paused; }
    QString elapsedText() const { return formatElapsed(state_.elapsed.count()); }
    double level() const { return state_.level; }
    double meterLevel() const { return active() ? state_.level : 0.0; }
    bool meterLoud() const { return meterLevel() > 0.9; }
    QString qualityName() const;
    QString errorText() const { return state_.error.value_or(QString()); }
    QString hint() const;

Q_SIGNALS:
    void stateChanged();
    // The view's stop() has ended without an error to show (the sheet then closes; with one it stays
    // open, showing it); its cancel() has ended.
    void stopFinished();
    void cancelFinished();

private:
    void setState(MicRecordingState state);
    std::chrono::milliseconds elapsedNow() const;
    void teardownMeters();
    void interrupted();
    MicRecordingState idleState(std::optional<QString> error) const;
    // Deletes the take and its record.
    static void discard(const std::optional<QString> &path);

    MicRecordingDependencies deps_;
    MicRecordingState state_;
    std::unique_ptr<Timer> ticker_;
    QMetaObject::Connection amplitude_;
    bool starting_ = false;
    QString path_;
    QString takeId_;
    std::optional<QDateTime> takeStart_;
    std::optional<QDateTime> segmentStart_;
    std::chrono::milliseconds accumulated_{0};
};

} // namespace wavorly
