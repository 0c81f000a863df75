#include "services/capture/StreamRecorderService.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/DiskBudget.h"
#include "services/IcyResponseHead.h"
#include "services/IcyStreamConnection.h"
#include "services/PendingUploads.h"
#include "core/FileSizeLimit.h"
#include "core/OwnerOnly.h"
#include "services/capture/AudioFrameCutter.h"
#include "services/capture/CaptureNames.h"
#include "services/capture/IcyByteLoop.h"
#include "services/capture/OggPageSplitter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <utility>

namespace wavorly {

namespace {

// The reply stops reading from the socket once this much waits, so a fast station never grows memory.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// Names already taken in the same millisecond get a numbered suffix; past this many, give up.
constexpr int kMaxNameSuffix = 100;
// Ogg pages held for a pending title never grow memory past this, whatever the bitrate.
constexpr qint64 kMaxHeldPageBytes = 2 * 1024 * 1024;

const QString kRecorderPrefix = QStringLiteral("StreamRecorder: ");

void recorderLog(const QString &line) { qInfo().noquote() << kRecorderPrefix + line; }

const QString kCannotConnect = QStringLiteral("Could not connect to the station");
const QString kCannotCreate = QStringLiteral("Could not create a file in the recordings folder");
const QString kCannotWrite = QStringLiteral("Could not write to the recordings folder");
const QString kDiskFull = QStringLiteral("The disk is full");
const QString kUnreadableInterval = QStringLiteral("The station's metadata interval cannot be read");

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && url.isValid() && !url.host().isEmpty();
}

bool startsWithOggCapture(QByteArrayView bytes)
{
    return bytes.size() >= 4 && bytes.first(4) == QByteArrayView("OggS", 4);
}

} // namespace

StreamRecorderService::StreamRecorderService(CaptureStation station, QString folder, Callbacks callbacks,
                                             QObject *parent)
    : StreamRecorderService(std::move(station), std::move(folder), std::move(callbacks), Clock::system(), parent)
{
}

StreamRecorderService::StreamRecorderService(CaptureStation station, QString folder, Callbacks callbacks,
                                             std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), station_(std::move(station)), folder_(std::move(folder)), callbacks_(std::move(callbacks)),
      clock_(std::move(clock)), stallTimer_(clock_->createTimer())
{
    stallTimer_->setCallback([this] {
        if (headSeen_)
            end(QStringLiteral("The station stopped sending audio"),
                QStringLiteral("stream error: no data for %1 s").arg(stallTimeout.count()));
        else
            end(kCannotConnect, QStringLiteral("connect error: no answer in %1 s").arg(stallTimeout.count()));
    });
}

StreamRecorderService::~StreamRecorderService()
{
    // Whatever is still open is closed and reported as a stop would; nobody hears ended().
    shutDown();
    wakeStart();
}

QCoro::Task<void> StreamRecorderService::start(QUrl url)
{
    if (started_) {
        recorderLog(QStringLiteral("already started"));
        co_return;
    }
    started_ = true;
    stopped_ = false;
    // A file-size limit must end the write that meets it, not the process.
    ignoreFileSizeSignal();
    if (!isWebUrl(url)) {
        end(QStringLiteral("The station's address is not an http or https address"),
            QStringLiteral("connect error: unsupported URL scheme \"%1\"").arg(url.scheme()));
        co_return;
    }
    connection_ = std::make_unique<IcyStreamConnection>(kReadBufferBytes);
    connect(connection_.get(), &IcyStreamConnection::headReady, this, &StreamRecorderService::onHead);
    connect(connection_.get(), &IcyStreamConnection::body, this, &StreamRecorderService::onBody);
    connect(connection_.get(), &IcyStreamConnection::finished, this, &StreamRecorderService::onFinished);
    connection_->open(url);
    stallTimer_->start(stallTimeout, false);

    if (headSeen_ || stopped_)
        co_return;
    const QPointer<StreamRecorderService> self(this);
    Wakeup wake;
    startWake_ = &wake;
    co_await wake;
    if (self)
        startWake_ = nullptr;
}

QCoro::Task<void> StreamRecorderService::stop()
{
    shutDown();
    wakeStart();
    co_return;
}

void StreamRecorderService::wakeStart()
{
    if (Wakeup *wake = std::exchange(startWake_, nullptr))
        wake->fire();
}

void StreamRecorderService::onHead(const IcyResponseHead &head)
{
    if (headSeen_ || stopped_)
        return;
    const int code = head.statusCode();
    headSeen_ = true;
    stallTimer_->start(stallTimeout, false);
    if (code < 200 || code > 299) {
        end(QStringLiteral("The station answered HTTP %1").arg(code), QStringLiteral("connect error: HTTP %1").arg(code));
        return;
    }
    bitrate_ = station_.bitrate;
    if (head.hasHeader("icy-br")) {
        // Some servers list several ("128,128"): the first is the stream's.
        bool ok = false;
        const qint64 announced = head.header("icy-br").split(',').value(0).trimmed().toLongLong(&ok);
        if (ok && announced > 0 && announced <= 100'000)
            bitrate_ = announced;
    }
    const QString type = QString::fromLatin1(head.header("content-type"));
    contentType_ = type.section(u';', 0, 0).trimmed();
    if (contentType_.toLower().contains(u"ogg")) {
        splitter_ = std::make_unique<OggPageSplitter>();
        sniffed_ = true;
    }
    std::optional<qint64> metaint;
    if (head.hasHeader("icy-metaint")) {
        const QByteArray raw = head.header("icy-metaint");
        bool ok = false;
        const qint64 value = raw.trimmed().toLongLong(&ok, 10);
        // Recorded whole, its metadata blocks would end up inside the audio.
        if (!ok || value <= 0 || value > maxMetadataInterval) {
            end(kUnreadableInterval, QStringLiteral("connect error: unreadable icy-metaint \"%1\"")
                                         .arg(QString::fromLatin1(raw.left(32))));
            return;
        }
        metaint = value;
    } else {
        recorderLog(QStringLiteral("no ICY metadata, recording single file"));
    }
    if (metaint) {
        IcyByteLoop::Output output;
        output.audio = [this](QByteArrayView audio) { return write(audio) && !stopped_; };
        output.title = [this](const QString &title) { return onTitle(title) && !stopped_; };
        loop_ = std::make_unique<IcyByteLoop>(*metaint, std::move(output));
    }
    if (!openNewFile(QStringLiteral("stream")))
        return;
    wakeStart();
}

void StreamRecorderService::onBody(const QByteArray &chunk)
{
    if (stopped_ || !headSeen_)
        return;
    stallTimer_->start(stallTimeout, false);
    if (loop_)
        loop_->feed(chunk);
    else
        write(chunk);
}

void StreamRecorderService::onFinished(const QString &error)
{
    if (stopped_)
        return;
    if (!headSeen_)
        end(kCannotConnect, QStringLiteral("connect error: ") + error);
    // A station without a length ends its body by closing the connection.
    else if (error.isEmpty())
        end(QStringLiteral("The stream ended"), QStringLiteral("stream ended"));
    else
        end(QStringLiteral("The connection to the station was lost"), QStringLiteral("stream error: ") + error);
}

bool StreamRecorderService::onTitle(const QString &title)
{
    if (title == open_.title) {
        pendingTitle_.reset(); // back to the track being written
        titleCutDue_ = false;
        return releaseHeldPages(false);
    }
    if (pendingTitle_ && title == *pendingTitle_)
        return true;
    // The audio so far belongs to the finished track.
    if (loop_ && !loop_->flush())
        return false;
    if (stopped_)
        return false;
    if (!splitter_)
        return splitFile(title, false);
    pendingTitle_ = title;
    return true;
}

bool StreamRecorderService::write(QByteArrayView bytes)
{
    if (!sniffed_) {
        sniffed_ = true;
        if (startsWithOggCapture(bytes))
            splitter_ = std::make_unique<OggPageSplitter>();
    }
    if (!splitter_) {
        if (!cutter_)
            cutter_ = std::make_unique<AudioFrameCutter>();
        const qint64 before = cutter_->samples();
        const QByteArray out = cutter_->add(bytes);
        const qint64 samples = cutter_->samples() - before;
        // Bytes handed on before or without a lock are no frames: they are measured by the bitrate.
        return writeAudio(out, samples, samples > 0 ? cutter_->sampleRate() : 0);
    }
    const QList<OggPageSplitter::Page> pages = splitter_->add(bytes);
    for (const OggPageSplitter::Page &page : pages)
        if (!writePage(page))
            return false;
    return true;
}

std::optional<std::chrono::microseconds> StreamRecorderService::lengthOf(qint64 bytes, qint64 samples,
                                                                      int sampleRate) const
{
    if (sampleRate > 0)
        return std::chrono::microseconds(samples * 1'000'000 / sampleRate);
    if (bitrate_ > 0)
        return std::chrono::microseconds(bytes * 8'000 / bitrate_);
    return std::nullopt;
}

// `sampleRate` 0: the bytes are measured by the bitrate, else by their samples.
bool StreamRecorderService::writeAudio(QByteArrayView bytes, qint64 samples, int sampleRate)
{
    if (!sinkAdd(bytes))
        return false;
    if (!open_.file || bytes.isEmpty())
        return true;
    if (const auto length = lengthOf(bytes.size(), samples, sampleRate))
        open_.audio += *length;
    else
        open_.unmeasured = true;
    return true;
}

bool StreamRecorderService::putPage(const OggPageSplitter::Page &page)
{
    return writeAudio(page.bytes, page.samples, page.sampleRate);
}

bool StreamRecorderService::writePage(const OggPageSplitter::Page &page)
{
    if (page.startsLink) {
        linkPending_ = true;
        // A title announced shortly before a new link names it; the pages held since are the end of the
        // link before and stay in its file.
        if (!releaseHeldPages(false))
            return false;
    }
    // Header pages are written only with their link's first audio page: a file never ends with the
    // headers of the next link, and a link without audio leaves nothing behind.
    if (page.header)
        return true;
    if (page.completesHeaders)
        linkHeaders_ = page.headers;
    if (linkPending_) {
        linkPending_ = false;
        if (!startLink(page))
            return false;
    } else if (pendingTitle_ && !stopped_) {
        if (linkHeaders_.isEmpty()) {
            // Joined mid-stream: without the header pages no later file could be decoded.
            recorderLog(QStringLiteral("Ogg stream joined without its header pages, keeping one file"));
            pendingTitle_.reset();
        } else if (!titleCutDue_) {
            heldPages_.append(page);
            heldBytes_ += page.bytes.size();
            heldAudio_ += lengthOf(page.bytes.size(), page.samples, page.sampleRate)
                              .value_or(std::chrono::microseconds(page.bytes.size() * 8'000 / 128));
            if (heldAudio_ < oggTitleWindow && heldBytes_ < kMaxHeldPageBytes)
                return true;
            return releaseHeldPages(true);
        } else if (!OggPageSplitter::continuesPacket(page.bytes)) {
            // A file must not begin with the rest of a packet begun in the one before.
            titleCutDue_ = false;
            const QString title = *std::exchange(pendingTitle_, std::nullopt);
            if (!splitFile(title, true))
                return false;
        }
    }
    return putPage(page);
}

bool StreamRecorderService::releaseHeldPages(bool cut)
{
    const QList<OggPageSplitter::Page> pages = std::exchange(heldPages_, {});
    heldBytes_ = 0;
    heldAudio_ = std::chrono::microseconds(0);
    titleCutDue_ = cut && pendingTitle_;
    for (const OggPageSplitter::Page &page : pages) {
        if (titleCutDue_ && pendingTitle_ && !stopped_ && !OggPageSplitter::continuesPacket(page.bytes)) {
            // No new link came: the title cuts at the first page after it, as in the middle of any link.
            titleCutDue_ = false;
            const QString title = *std::exchange(pendingTitle_, std::nullopt);
            if (!splitFile(title, true))
                return false;
        }
        if (!putPage(page))
            return false;
    }
    return true;
}

bool StreamRecorderService::startLink(const OggPageSplitter::Page &page)
{
    const QByteArray &headers = page.headers;
    if (headers.isEmpty()) {
        // Too large to keep: its audio cannot be decoded on its own, so it stays with the file before.
        recorderLog(QStringLiteral("Ogg header pages over %1 bytes, not splitting").arg(OggPageSplitter::kMaxHeaderBytes));
        return true;
    }
    // A title announced over ICY shortly before the link names it; otherwise the link's comments do.
    std::optional<QString> title = pendingTitle_ ? pendingTitle_ : page.title;
    pendingTitle_.reset();
    titleCutDue_ = false;
    if (open_.audioBytes > 0 || (title && *title != open_.title)) {
        // At the stop a new link's file could only be a sliver.
        if (stopped_)
            return false;
        if (!splitFile(title.value_or(QStringLiteral("stream")), false))
            return false;
    }
    return sinkAdd(headers, Bytes::NewHeaders);
}

bool StreamRecorderService::sinkAdd(QByteArrayView bytes, Bytes kind)
{
    if (!open_.file || bytes.isEmpty())
        return true;
    qint64 written = open_.file->write(bytes.data(), bytes.size());
    // A write cut short carries no reason: the rest is tried once, and either goes or fails saying why.
    if (written >= 0 && written < bytes.size()) {
        const qint64 more = open_.file->write(bytes.data() + written, bytes.size() - written);
        written += std::max<qint64>(more, 0);
    }
    // Part of it may have reached the disk: it is counted and kept.
    const qint64 kept = std::max<qint64>(written, 0);
    open_.bytes += kept;
    if (kind == Bytes::Audio)
        open_.audioBytes += kept;
    if (kind != Bytes::RepeatedHeaders)
        total_ += kept;
    if (written != bytes.size()) {
        const QString error = open_.file->errorString();
        // A write cut short leaves errno unread, so a full disk is also told by its free space.
        const bool full = open_.file->error() == QFileDevice::ResourceError || DiskBudget::isFull(folder_);
        // What was written stays, as a track cut short.
        closeAndReport(std::exchange(open_, OpenFile{}), true);
        end(full ? kDiskFull : kCannotWrite, QStringLiteral("write error: ") + error);
        return false;
    }
    // A clock stepped back must not hold the record back until it catches up.
    const QDateTime now = clock_->now();
    if (now >= open_.recordWrittenAt.addSecs(recordRefresh.count()) || now < open_.recordWrittenAt)
        writeRecord(open_, false);
    if (kind == Bytes::RepeatedHeaders)
        return true;
    if (callbacks_.bytesWritten)
        callbacks_.bytesWritten(total_);
    return true;
}

bool StreamRecorderService::splitFile(const QString &title, bool repeatOggHeaders)
{
    // An unfinished frame waits for the next file; bytes not yet known as frames end this one.
    if (cutter_ && !writeAudio(cutter_->cut(), 0, 0))
        return false;
    // The finished track is handed on before the next file is tried, so a failing folder never loses it.
    closeAndReport(std::exchange(open_, OpenFile{}));
    if (stopped_)
        return false;
    if (!openNewFile(title))
        return false;
    if (repeatOggHeaders && !sinkAdd(linkHeaders_, Bytes::RepeatedHeaders))
        return false;
    return !stopped_;
}

bool StreamRecorderService::openNewFile(const QString &title)
{
    const QDateTime now = clock_->now();
    const QString extension = captureFileExtension(station_.codec);
    OpenFile next{std::make_unique<QFile>(), QString(), title, now, 0, 0, {}, false, {}, {}};
    Recording &record = next.record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.stationName = station_.name;
    record.stationUuid = station_.stationUuid;
    record.trackTitle = title;
    record.codec = station_.codec;
    record.streamContentType = contentType_;
    record.bitrate = station_.bitrate;
    record.startedAt = now;
    record.source = RecordingSource::Stream;
    for (int suffix = 0;; ++suffix) {
        const QString name = captureFileName(station_.name, title, now.toMSecsSinceEpoch(), extension, suffix);
        next.path = QDir(folder_).filePath(name);
        // Never over an existing file or record, which may be a track of an earlier capture still
        // waiting for its upload.
        const bool taken = QFile::exists(next.path) || QFile::exists(pendinguploads::recordPathFor(next.path));
        if (!taken) {
            // The record first: a file never exists without it, whenever the process dies.
            record.filePath = next.path;
            writeRecord(next, false);
            next.file->setFileName(next.path);
            // Unbuffered, so a full disk shows at the write that hits it.
            if (next.file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, kOwnerOnlyFile))
                break;
            QFile::remove(pendinguploads::recordPathFor(next.path));
        }
        if (!(taken || QFile::exists(next.path)) || suffix >= kMaxNameSuffix) {
            end(kCannotCreate, QStringLiteral("error opening file: ") + next.file->errorString());
            return false;
        }
    }
    restrictToOwner(*next.file); // the umask may have left more than asked for
    open_ = std::move(next);
    pendinguploads::claimWriting(open_.path);
    ++filesOpened_;
    if (callbacks_.fileOpened)
        callbacks_.fileOpened(open_.path, title);
    return !stopped_;
}

void StreamRecorderService::writeRecord(OpenFile &file, bool closed, bool cut)
{
    PendingUpload upload;
    upload.kind = PendingUpload::Kind::track;
    upload.state = cut ? PendingUpload::State::cut : closed ? PendingUpload::State::closed : PendingUpload::State::writing;
    upload.recording = file.record;
    upload.account = station_.account;
    upload.recording.fileSize = file.bytes;
    upload.recording.endedAt = clock_->now();
    upload.recordPath = pendinguploads::recordPathFor(file.path);
    file.recordWrittenAt = clock_->now();
    QString error;
    // A failed write leaves the record before it whole: the track is still found and offered.
    if (!pendinguploads::write(upload, &error))
        recorderLog(QStringLiteral("error writing the upload record: ") + error);
}

void StreamRecorderService::closeAndReport(OpenFile file, bool cut)
{
    if (!file.file)
        return;
    file.file->close();
    if (file.file->error() != QFileDevice::NoError)
        recorderLog(QStringLiteral("error closing file: ") + file.file->errorString());
    pendinguploads::releaseWriting(file.path);
    const QDateTime now = clock_->now();
    // Audio, not header pages: a file of headers alone decodes to nothing. A file cut short by a write
    // error is kept whatever its length: it is all there is of that track. Audio that cannot be measured
    // is kept too rather than guessed away.
    if (file.audioBytes < 1 || (!cut && !file.unmeasured && file.audio < minTrackLength)) {
        if (QFile::exists(file.path) && !QFile::remove(file.path))
            recorderLog(QStringLiteral("error deleting sliver: ") + file.file->errorString());
        QFile::remove(pendinguploads::recordPathFor(file.path));
        return;
    }
    writeRecord(file, true, cut);
    Recording recording = file.record;
    recording.endedAt = now;
    recording.fileSize = file.bytes;
    if (callbacks_.trackSaved)
        callbacks_.trackSaved(recording);
}

void StreamRecorderService::end(const QString &reason, const QString &logLine)
{
    if (stopped_)
        return;
    if (!logLine.isEmpty())
        recorderLog(logLine);
    shutDown();
    wakeStart();
    if (callbacks_.ended)
        callbacks_.ended(reason);
}

void StreamRecorderService::shutDown()
{
    if (stopped_)
        return;
    stopped_ = true;
    stallTimer_->stop();
    // The audio held back belongs to the last file, Ogg pages held for a pending title too: no file can
    // be opened any more, and no audio is given up for a title that came too late.
    releaseHeldPages(false);
    if (loop_)
        loop_->flush();
    // Nothing can decode an unfinished last frame.
    if (cutter_)
        writeAudio(cutter_->finish(), 0, 0);
    closeAndReport(std::exchange(open_, OpenFile{}));
    // Dropped later: this may run inside one of the connection's own signals.
    if (IcyStreamConnection *connection = connection_.release()) {
        disconnect(connection, nullptr, this, nullptr);
        connection->close();
        connection->deleteLater();
    }
}

} // namespace wavorly
