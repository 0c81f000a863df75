#include "providers/recordings/RecordingNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "services/PendingUploads.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCapture, "wavorly.capture")

namespace wavorly {

ActiveRecordingState ActiveRecordingState::copyWith(std::optional<QString> title, std::optional<qint64> bytes) const
{
    ActiveRecordingState next = *this;
    if (title) next.currentTrackTitle = std::move(title);
    if (bytes) next.bytesWritten = *bytes;
    return next;
}

RecordingNotifier::RecordingNotifier(RecordingDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps))
{
}

RecordingNotifier::~RecordingNotifier()
{
    if (auto session = std::exchange(session_, nullptr)) {
        // The frame keeps the session alive until its last file is reported.
        detach([](std::shared_ptr<CaptureSession> s) -> QCoro::Task<void> { co_await s->stop(); }(std::move(session)),
               QStringLiteral("stopping the capture"));
    }
}

void RecordingNotifier::setState(ActiveRecordingState state)
{
    if (state == state_) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

QCoro::Task<void> RecordingNotifier::startRecording(RadioStation station)
{
    if (!deps_.accessToken() || !deps_.makeSession) co_return;
    const QPointer<RecordingNotifier> self(this);
    if (recording()) {
        co_await stopRecording();
        if (!self) co_return;
    }
    const QString folder = deps_.folder();
    if (!pendinguploads::prepareFolder(folder)) {
        qCWarning(lcCapture) << "Could not create the recordings folder" << folder;
        if (deps_.notify) deps_.notify(QStringLiteral("Could not record: the recordings folder cannot be created"));
        co_return;
    }

    CaptureSession::Callbacks callbacks;
    // Set once the session exists, so the callbacks can tell a stale session from the running one.
    auto current = std::make_shared<const CaptureSession *>(nullptr);
    const auto isCurrent = [self, current] { return self && self->session_ && self->session_.get() == *current; };
    callbacks.bytesWritten = [self, isCurrent](qint64 total) {
        if (isCurrent()) self->setState(self->state_.copyWith(std::nullopt, total));
    };
    callbacks.fileOpened = [self, isCurrent](const QString &, const QString &title) {
        if (isCurrent()) self->setState(self->state_.copyWith(title));
    };
    // Also after the holder is gone: the last file of a capture stopped at exit still goes up.
    const std::optional<QString> account = deps_.account ? deps_.account() : std::nullopt;
    callbacks.trackSaved = [upload = deps_.upload, account](const Recording &recording) {
        if (upload) upload(recording, account);
    };
    callbacks.ended = [self, current](const QString &reason) {
        // Not from inside the session's own code: the holder lets go of it.
        QTimer::singleShot(0, self, [self, session = *current, reason] {
            if (self) self->sessionEnded(session, reason);
        });
    };

    auto session = deps_.makeSession(
        {station.name, station.stationUuid, station.codec, station.bitrate, account}, folder, std::move(callbacks));
    *current = session.get();
    session_ = session;
    ActiveRecordingState next;
    next.status = RecordingStatus::recording;
    next.stationUuid = station.stationUuid;
    next.startedAt = deps_.clock->now();
    next.station = station;
    setState(std::move(next));

    const QString url = station.urlResolved.isEmpty() ? station.url : station.urlResolved;
    co_await session->start(QUrl(url));
}

QCoro::Task<void> RecordingNotifier::stopRecording()
{
    const QPointer<RecordingNotifier> self(this);
    if (auto session = std::exchange(session_, nullptr)) {
        co_await session->stop();
        if (!self) co_return;
    }
    // A capture started while this one stopped is left running.
    if (!session_) setState(ActiveRecordingState::idle());
}

void RecordingNotifier::sessionEnded(const CaptureSession *session, const QString &reason)
{
    if (!session_ || session_.get() != session) return;
    qCInfo(lcCapture) << "Capture ended:" << reason;
    // The session has stopped itself and reported its last file.
    session_.reset();
    setState(ActiveRecordingState::idle());
    if (deps_.notify) {
        QString text = QStringLiteral("Recording stopped. ") + reason;
        if (!text.endsWith(u'.')) text += u'.';
        deps_.notify(text);
    }
}

void RecordingNotifier::start(const QVariant &station)
{
    if (!station.canConvert<RadioStation>()) return;
    detach(startRecording(station.value<RadioStation>()), QStringLiteral("starting a capture"));
}

void RecordingNotifier::stop()
{
    detach(stopRecording(), QStringLiteral("stopping a capture"));
}

} // namespace wavorly
