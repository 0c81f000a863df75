#include "providers/recordings/MicRecordingNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/DiskBudget.h"
#include "core/Errors.h"
#include "core/OwnerOnly.h"
#include "platform/AudioRecorder.h"
#include "services/PendingUploads.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <cmath>

namespace wavorly {

using namespace std::chrono_literals;

namespace {

const QString kDiskFull = QStringLiteral("The disk is full");
const QString kDiskFullTakeKept = QStringLiteral("The disk is full. What was recorded is kept.");

} // namespace

MicQualitySettings micQualitySettings(MicQuality quality)
{
    switch (quality) {
    case MicQuality::music:
        return {256000, 2};
    case MicQuality::voice:
        break;
    }
    return {128000, 1};
}

MicRecordingState MicRecordingState::copyWith(std::optional<MicStatus> status, std::optional<std::chrono::milliseconds> elapsed,
                                              std::optional<double> level, std::optional<MicQuality> quality,
                                              std::optional<QString> error, bool clearError) const
{
    MicRecordingState next = *this;
    if (status) next.status = *status;
    if (elapsed) next.elapsed = *elapsed;
    if (level) next.level = *level;
    if (quality) next.quality = *quality;
    if (error) next.error = std::move(error);
    if (clearError) next.error.reset();
    return next;
}

MicRecordingNotifier::MicRecordingNotifier(MicRecordingDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps))
{
    if (deps_.recorder)
        connect(deps_.recorder.get(), &AudioRecorder::interrupted, this, &MicRecordingNotifier::interrupted);
}

MicRecordingNotifier::~MicRecordingNotifier()
{
    teardownMeters();
    if (deps_.recorder)
        disconnect(deps_.recorder.get(), nullptr, this, nullptr);
}

void MicRecordingNotifier::setState(MicRecordingState state)
{
    if (state == state_) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

double MicRecordingNotifier::levelOf(double dbfs)
{
    if (!std::isfinite(dbfs)) dbfs = -60.0;
    return std::clamp((dbfs + 60.0) / 60.0, 0.0, 1.0);
}

QString MicRecordingNotifier::formatElapsed(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return two(seconds / 60) + u':' + two(seconds % 60);
    return QString::number(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
}

QString MicRecordingNotifier::stamp(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString MicRecordingNotifier::statusName() const
{
    switch (state_.status) {
    case MicStatus::recording: return QStringLiteral("recording");
    case MicStatus::paused: return QStringLiteral("paused");
    case MicStatus::finishing: return QStringLiteral("finishing");
    case MicStatus::idle: break;
    }
    return QStringLiteral("idle");
}

QString MicRecordingNotifier::qualityName() const
{
    return state_.quality == MicQuality::music ? QStringLiteral("music") : QStringLiteral("voice");
}

QString MicRecordingNotifier::hint() const
{
    return active() ? QStringLiteral("Keep Wavorly open while recording.")
                    : QStringLiteral("Playback pauses while you record. Up to 3 hours.");
}

std::chrono::milliseconds MicRecordingNotifier::elapsedNow() const
{
    auto elapsed = accumulated_;
    if (segmentStart_)
        elapsed += std::chrono::milliseconds(std::max<qint64>(segmentStart_->msecsTo(deps_.clock->now()), 0));
    return elapsed;
}

MicRecordingState MicRecordingNotifier::idleState(std::optional<QString> error) const
{
    MicRecordingState next = MicRecordingState::initial();
    next.quality = state_.quality;
    next.error = std::move(error);
    return next;
}

void MicRecordingNotifier::teardownMeters()
{
    ticker_.reset();
    if (amplitude_) {
        disconnect(amplitude_);
        amplitude_ = {};
        if (deps_.recorder)
            deps_.recorder->setAmplitudeInterval(0ms);
    }
}

void MicRecordingNotifier::discard(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return;
    if (QFile::exists(*path))
        QFile::remove(*path);
    QFile::remove(pendinguploads::recordPathFor(*path));
}

QCoro::Task<void> MicRecordingNotifier::startTake()
{
    if (state_.status != MicStatus::idle || starting_ || !deps_.recorder) co_return;
    // The status stays idle until the recorder runs; this keeps a second press from starting twice.
    starting_ = true;
    const QPointer<MicRecordingNotifier> self(this);
    setState(state_.copyWith({}, {}, {}, {}, {}, true));

    bool allowed = false;
    try {
        allowed = co_await deps_.recorder->hasPermission();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("mic start failed: ") + wavorly::errorText(e);
    }
    if (!self) co_return;
    if (!allowed) {
        // A desktop grants no permissions: false means no input opened, and the recorder knows why.
        starting_ = false;
        const QString problem = deps_.recorder ? deps_.recorder->inputProblem() : QString();
        setState(state_.copyWith({}, {}, {}, {}, problem.isEmpty() ? QStringLiteral("No microphone could be opened") : problem));
        co_return;
    }
    if (deps_.isPlaying && deps_.pausePlayer && deps_.isPlaying()) {
        try {
            co_await deps_.pausePlayer();
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("mic: pausing the player failed: ") + wavorly::errorText(e);
        }
        if (!self) co_return;
    }

    const MicQualitySettings settings = micQualitySettings(state_.quality);
    RecordConfig config;
    config.encoder = RecordConfig::Encoder::aacLc;
    config.bitRate = settings.bitRate;
    config.numChannels = settings.channels;
    config.sampleRate = 44100;
    config.autoGain = config.echoCancel = config.noiseSuppress = false;
    config.interruptionMode = RecordConfig::InterruptionMode::pause;
    const bool keep = !deps_.takesFolder.isEmpty();
    const QString folder = keep ? deps_.takesFolder : QDir::tempPath();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = folder + QStringLiteral("/mic-") + id + QStringLiteral(".m4a");
    if (keep) {
        // The record comes first: whatever the recorder leaves, a crash included, is found again.
        PendingUpload upload;
        upload.kind = PendingUpload::Kind::take;
        upload.state = PendingUpload::State::writing;
        upload.recording.id = id;
        upload.recording.source = RecordingSource::Mic;
        upload.recording.startedAt = deps_.clock->now();
        upload.recording.trackTitle = QStringLiteral("Recording ") + stamp(upload.recording.startedAt);
        upload.recording.originalFilename = QString(upload.recording.trackTitle).remove(u':') + QStringLiteral(".m4a");
        upload.recording.filePath = path;
        upload.recordPath = pendinguploads::recordPathFor(path);
        upload.account = deps_.account ? deps_.account() : std::nullopt;
        QString error;
        if (!pendinguploads::prepareFolder(folder) || !pendinguploads::write(upload, &error))
            qDebug().noquote() << QStringLiteral("mic: could not keep a record of the take: ") + error;
    }
    pendinguploads::claimWriting(path);
    try {
        co_await deps_.recorder->start(config, path);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("mic start failed: ") + wavorly::errorText(e);
        pendinguploads::releaseWriting(path);
        discard(path);
        if (!self) co_return;
        starting_ = false;
        setState(state_.copyWith({}, {}, {}, {},
                                 DiskBudget::isFull(folder) ? kDiskFull
                                                            : QStringLiteral("Could not start the microphone")));
        co_return;
    }
    // Owner-only whatever the umask (the folder is already).
    QFile::setPermissions(path, kOwnerOnlyFile);
    if (!self) co_return;
    starting_ = false;

    path_ = path;
    takeId_ = id;
    takeStart_ = deps_.clock->now();
    segmentStart_ = takeStart_;
    accumulated_ = 0ms;
    setState(state_.copyWith(MicStatus::recording, 0ms, 0.0));

    amplitude_ = connect(deps_.recorder.get(), &AudioRecorder::amplitudeChanged, this, [this](double dbfs) {
        setState(state_.copyWith({}, {}, levelOf(dbfs)));
    });
    deps_.recorder->setAmplitudeInterval(150ms);
    ticker_ = deps_.clock->createTimer([this] {
        const auto elapsed = elapsedNow();
        setState(state_.copyWith({}, elapsed));
        if (elapsed >= maxTake)
            detach(stopTake(), QStringLiteral("stopping the microphone take at its limit"));
    });
    ticker_->start(250ms, true);
}

QCoro::Task<void> MicRecordingNotifier::pauseTake()
{
    if (state_.status != MicStatus::recording) co_return;
    const QPointer<MicRecordingNotifier> self(this);
    co_await deps_.recorder->pause();
    if (!self || state_.status != MicStatus::recording) co_return;
    accumulated_ = elapsedNow();
    segmentStart_.reset();
    setState(state_.copyWith(MicStatus::paused, accumulated_, 0.0));
}

void MicRecordingNotifier::interrupted()
{
    // The recorder has paused the take itself.
    if (state_.status != MicStatus::recording) return;
    accumulated_ = elapsedNow();
    segmentStart_.reset();
    setState(state_.copyWith(MicStatus::paused, accumulated_, 0.0));
}

QCoro::Task<void> MicRecordingNotifier::resumeTake()
{
    if (state_.status != MicStatus::paused) co_return;
    const QPointer<MicRecordingNotifier> self(this);
    try {
        co_await deps_.recorder->resume();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("mic start failed: ") + wavorly::errorText(e);
        if (self && state_.status == MicStatus::paused)
            setState(state_.copyWith({}, {}, {}, {}, QStringLiteral("Could not start the microphone")));
        co_return;
    }
    if (!self || state_.status != MicStatus::paused) co_return;
    segmentStart_ = deps_.clock->now();
    setState(state_.copyWith(MicStatus::recording));
}

QCoro::Task<void> MicRecordingNotifier::stopTake()
{
    if (!active()) co_return;
    const QPointer<MicRecordingNotifier> self(this);
    const auto elapsed = elapsedNow();
    setState(state_.copyWith(MicStatus::finishing, elapsed));
    teardownMeters();
    segmentStart_.reset();

    std::optional<QString> path;
    bool stopFailed = false;
    try {
        path = co_await deps_.recorder->stop();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("mic stop failed: ") + wavorly::errorText(e);
        stopFailed = true;
        // The recorder could not finish the file, but what it wrote is the user's take.
        if (!path_.isEmpty() && QFileInfo(path_).isFile() && QFileInfo(path_).size() > 0)
            path = path_;
        else
            discard(path_);
    }
    pendinguploads::releaseWriting(path_);
    if (!self) co_return;
    // A failed finish on a full disk is the disk's doing, whatever the recorder's words.
    const bool diskFull = stopFailed && DiskBudget::isFull(QFileInfo(path_).path());
    if (path && path->isEmpty()) path.reset();
    if (!path || elapsed < 1s) {
        discard(path);
        const QString nothing = diskFull ? kDiskFull : QStringLiteral("Nothing was recorded");
        setState(idleState(path ? std::nullopt : std::optional<QString>(nothing)));
        co_return;
    }

    const QDateTime time = takeStart_.value_or(deps_.clock->now());
    const QString title = QStringLiteral("Recording ") + stamp(time);
    QString name = title;
    name.remove(u':');
    name += QStringLiteral(".m4a");

    PickedAudio audio;
    audio.name = name;
    audio.length = QFileInfo(*path).size();
    audio.path = *path;
    audio.ownsFile = true;
    audio.duration = elapsed; // the recorded time, pauses left out
    if (!takeId_.isEmpty())
        audio.id = takeId_;
    audio.open = [file = *path]() -> std::unique_ptr<QIODevice> {
        return pendinguploads::openOwnAudio(file);
    };
    // Called only once the take has reached the server or the user dismissed it: a failed upload
    // keeps the file for its retry.
    audio.cleanup = [file = *path](PickedAudio::End) -> QCoro::Task<void> {
        discard(file);
        co_return;
    };
    std::optional<QString> failure;
    try {
        if (!deps_.enqueue) throw WavorlyException(QStringLiteral("no upload queue"));
        co_await deps_.enqueue(std::move(audio), RecordingSource::Mic, title, time);
    } catch (const std::exception &e) {
        failure = wavorly::errorText(e);
    }
    if (failure) {
        qDebug().noquote() << QStringLiteral("mic enqueue failed: ") + *failure;
        discard(path);
    }
    if (!self) co_return;
    if (failure)
        setState(idleState(QStringLiteral("Could not save the recording")));
    else
        setState(idleState(diskFull ? std::optional<QString>(kDiskFullTakeKept) : std::nullopt));
}

QCoro::Task<void> MicRecordingNotifier::cancelTake()
{
    if (!active()) co_return;
    const QPointer<MicRecordingNotifier> self(this);
    teardownMeters();
    segmentStart_.reset();
    setState(state_.copyWith(MicStatus::finishing));
    std::optional<QString> path;
    try {
        path = co_await deps_.recorder->stop();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("mic stop failed: ") + wavorly::errorText(e);
    }
    pendinguploads::releaseWriting(path_);
    discard(path ? path : std::optional<QString>(path_));
    if (!self) co_return;
    setState(idleState(std::nullopt));
}

void MicRecordingNotifier::setQuality(MicQuality quality)
{
    if (active()) return;
    setState(state_.copyWith({}, {}, {}, quality));
}

void MicRecordingNotifier::setQuality(const QString &quality)
{
    if (quality == u"music") setQuality(MicQuality::music);
    else if (quality == u"voice") setQuality(MicQuality::voice);
}

void MicRecordingNotifier::start()
{
    detach(startTake(), QStringLiteral("starting the microphone"));
}

void MicRecordingNotifier::pause()
{
    detach(pauseTake(), QStringLiteral("pausing the microphone"));
}

void MicRecordingNotifier::resume()
{
    detach(resumeTake(), QStringLiteral("resuming the microphone"));
}

void MicRecordingNotifier::stop()
{
    const QPointer<MicRecordingNotifier> self(this);
    auto run = [](QPointer<MicRecordingNotifier> holder) -> QCoro::Task<void> {
        co_await holder->stopTake();
        // An error (a full disk) stays on the sheet for the user to read.
        if (holder && !holder->state().error) Q_EMIT holder->stopFinished();
    };
    detach(run(self), QStringLiteral("stopping the microphone"));
}

void MicRecordingNotifier::cancel()
{
    const QPointer<MicRecordingNotifier> self(this);
    auto run = [](QPointer<MicRecordingNotifier> holder) -> QCoro::Task<void> {
        co_await holder->cancelTake();
        if (holder) Q_EMIT holder->cancelFinished();
    };
    detach(run(self), QStringLiteral("discarding the microphone take"));
}

} // namespace wavorly
