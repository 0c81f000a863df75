#pragma once
// Recording a take from an audio input into an M4A file. The app records from PulseAudio (ALSA when no
// PulseAudio server runs) through the FFmpeg libraries, loaded by the first probe or take; tests hand the
// recorder an FFmpeg "lavfi" source instead of a microphone, or a scripted recorder where no audio is needed.

#include "core/Errors.h"

#include <QCoroTask>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace wavorly {

// An FFmpeg input: its format ("pulse", "alsa", "lavfi") and its device name ("default", or for lavfi a
// filter graph such as "sine=frequency=440:sample_rate=44100").
struct AudioInput
{
    QString format;
    QString device;
    QString label() const { return format + u':' + device; }
};

struct RecordConfig
{
    enum class Encoder { aacLc };
    // When the input goes away mid-take: nothing (the take ends at stop) or pause the take.
    enum class InterruptionMode { none, pause };

    Encoder encoder = Encoder::aacLc;
    int bitRate = 128000;
    int sampleRate = 44100;
    int numChannels = 1;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    InterruptionMode interruptionMode = InterruptionMode::pause;
};

// Failures of the recorder; the message says what could not be done and why.
class AudioRecorderException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
};

// One take at a time. The recorder lives on the app's main thread: every call and every signal is there.
class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether an input can be opened now; false on a machine without one.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Why the last hasPermission() answered false, in words for the user; empty when not known.
    QString inputProblem() const { return inputProblem_; }
    // Completes once the input is open and the file written to; fails with AudioRecorderException.
    virtual QCoro::Task<void> start(RecordConfig config, QString path) = 0;
    // A paused take writes no audio: the file's duration leaves the pause out.
    virtual QCoro::Task<void> pause() = 0;
    // Also after an interruption, which opens the input again (and fails when it is still gone).
    virtual QCoro::Task<void> resume() = 0;
    // Finalises the file and gives its path; fails when nothing valid could be written.
    virtual QCoro::Task<QString> stop() = 0;
    // Ends the take and deletes its file.
    virtual QCoro::Task<void> cancel() = 0;
    // Amplitude readings every `interval` while a take runs; zero turns them off.
    virtual void setAmplitudeInterval(std::chrono::milliseconds interval) = 0;

Q_SIGNALS:
    // The loudest sample since the last reading in dBFS; minus infinity when silent or paused.
    void amplitudeChanged(double dbfs);
    // The input went away mid-take; with the interruption mode "pause" the take is now paused.
    void interrupted(const QString &reason);

protected:
    void setInputProblem(QString problem) { inputProblem_ = std::move(problem); }

private:
    QString inputProblem_;
};

// The recorder over the FFmpeg libraries: a capture thread reads and resamples the input, an encoder
// thread encodes AAC-LC and writes the file, with a bounded queue between them.
class FfmpegAudioRecorder : public AudioRecorder
{
    Q_OBJECT
public:
    // The inputs to try in order; the first that opens records the take.
    explicit FfmpegAudioRecorder(std::vector<AudioInput> inputs = defaultInputs(), QObject *parent = nullptr);
    // Ends a running take, finalising its file.
    ~FfmpegAudioRecorder() override;

    // PulseAudio's default source, then ALSA's.
    static std::vector<AudioInput> defaultInputs();

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(RecordConfig config, QString path) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<QString> stop() override;
    QCoro::Task<void> cancel() override;
    void setAmplitudeInterval(std::chrono::milliseconds interval) override;

    struct Take;

private:
    void readAmplitude();
    QCoro::Task<void> endTake(std::shared_ptr<Take> take);

    std::vector<AudioInput> inputs_;
    std::shared_ptr<Take> take_;
    QTimer *meter_ = nullptr;
};

// A recorder that does what the test says: it writes a small file at the path it is given, and answers
// permission, start and stop as scripted. Tests emit the signals themselves.
class ScriptedAudioRecorder : public AudioRecorder
{
    Q_OBJECT
public:
    using AudioRecorder::AudioRecorder;

    bool permission = true;
    // What a refused permission gives as its reason.
    QString problem;
    std::optional<QString> startError;
    std::optional<QString> stopError;
    std::optional<QString> resumeError;
    QString path;
    std::optional<RecordConfig> config;
    QStringList calls;
    std::chrono::milliseconds amplitudeInterval{0};

    QCoro::Task<bool> hasPermission() override
    {
        calls << QStringLiteral("permission");
        setInputProblem(permission ? QString() : problem);
        co_return permission;
    }
    QCoro::Task<void> start(RecordConfig c, QString p) override
    {
        calls << QStringLiteral("start");
        if (startError)
            throw AudioRecorderException(*startError);
        config = c;
        path = p;
        QFile file(p);
        if (file.open(QIODevice::WriteOnly))
            file.write("take");
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        calls << QStringLiteral("pause");
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        calls << QStringLiteral("resume");
        if (resumeError)
            throw AudioRecorderException(*resumeError);
        co_return;
    }
    QCoro::Task<QString> stop() override
    {
        calls << QStringLiteral("stop");
        if (stopError)
            throw AudioRecorderException(*stopError);
        co_return QString(path);
    }
    QCoro::Task<void> cancel() override
    {
        calls << QStringLiteral("cancel");
        QFile::remove(path);
        co_return;
    }
    void setAmplitudeInterval(std::chrono::milliseconds interval) override { amplitudeInterval = interval; }
};

} // namespace wavorly
