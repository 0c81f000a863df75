#pragma once
// One capture of one live stream into local files, one file per announced track title. The service opens
// a connection of its own (independent of what the player plays; an IcyStreamConnection, so the
// "ICY 200 OK" of old SHOUTcast servers is read too), asks for ICY metadata, writes the audio as it comes
// and hands each finished file on as a Recording. Ogg streams are cut only at page boundaries: a new
// chained link (a station's next track) starts a file named from the link's comments, and every file
// begins with the header pages of the link its audio belongs to. MP3 and ADTS AAC are cut at frame
// boundaries. A file without audio is never reported.
//
// A capture begins at the station's live edge, some seconds ahead of what the player lets the user hear.
// libmpv's cache does hold that span, but only as demuxed packets: its dump-cache remuxes them through
// its own recorder (a new container with its own tag, the format guessed from the file name), blocks its
// caller for as long as a live stream runs, and leaves no point at which its bytes and this connection's
// meet exactly (a new listener gets a burst the cache already holds). Joining the two is not done.
//
// Files are named "<station>_<title>_<ms>.<ext>" inside the folder. A file that holds no audio or less
// than 2 s of it is deleted and never reported. Each file has its upload record (PendingUploads) from
// the moment it exists, kept current while it grows, so a capture the process never finished is still
// found at the next start. A write error (a full disk, a file-size limit) keeps what was written: the
// file is reported as a track cut short and the capture ends. Everything runs on the thread's event loop; the
// callbacks run there too, may call stop(), and must not delete the service (deleteLater() is fine).

#include "models/Recording.h"
#include "services/capture/OggPageSplitter.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace wavorly {

class Clock;
class AudioFrameCutter;
class IcyByteLoop;
class IcyResponseHead;
class IcyStreamConnection;
class Timer;
class Wakeup;

struct CaptureStation
{
    QString name;
    QString stationUuid;
    QString codec;
    qint64 bitrate = 0;
    // Whose capture it is: every track's upload record names it.
    std::optional<QString> account;
};

class StreamRecorderService : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(qint64 total)> bytesWritten; // audio bytes of the whole capture
        std::function<void(const QString &path, const QString &title)> fileOpened;
        std::function<void(const Recording &recording)> trackSaved; // a finished file, handed on for upload
        // The stream ended or failed by itself (never after stop()), once, with a short text for the user.
        std::function<void(const QString &reason)> ended;
    };

    // A live stream has no end, so only silence ends it: no byte for this long.
    static constexpr std::chrono::seconds stallTimeout{30};
    // Files with less audio than this are slivers (a title announced right after another). A file is
    // measured by the audio it holds (MPEG and ADTS frames, Ogg granule positions, else its bytes at the
    // announced bitrate), never by a clock: sources send ahead of real time and clocks step.
    static constexpr std::chrono::seconds minTrackLength{2};
    // On Ogg, a title announced this little audio before a new link names that link rather than cutting
    // the end off the link before.
    static constexpr std::chrono::seconds oggTitleWindow{5};
    // An "icy-metaint" above this is a broken header rather than an interval (at 128 kb/s a title would
    // come once a minute). Such a header, or one that is not a positive number, fails the capture.
    static constexpr qint64 maxMetadataInterval = 1024 * 1024;
    // How often the record of a growing file is brought up to date.
    static constexpr std::chrono::seconds recordRefresh{5};

    StreamRecorderService(CaptureStation station, QString folder, Callbacks callbacks, QObject *parent = nullptr);
    // Times, file names and the stall watch run on `clock`.
    StreamRecorderService(CaptureStation station, QString folder, Callbacks callbacks,
                          std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~StreamRecorderService() override;

    // Completes once connected (the first file is open) or failed (ended() has been called). Only http
    // and https; any other URL is refused before anything is sent. A service is started once.
    QCoro::Task<void> start(QUrl url);
    // Completes once the last file is closed and reported; any number of calls.
    QCoro::Task<void> stop();

    // The stream's MIME type, empty when it named none.
    QString streamContentType() const { return contentType_; }

private:
    struct OpenFile
    {
        std::unique_ptr<QFile> file;
        QString path;
        QString title;
        QDateTime openedAt;
        qint64 bytes = 0; // repeated Ogg header pages included
        qint64 audioBytes = 0; // Ogg header pages not included
        std::chrono::microseconds audio{0}; // how much audio those bytes hold
        bool unmeasured = false; // some of it could not be measured (no frames and no known bitrate)
        Recording record; // its upload record, from the moment the file exists
        QDateTime recordWrittenAt;
    };

    void onHead(const IcyResponseHead &head);
    void onBody(const QByteArray &chunk);
    void onFinished(const QString &error);
    bool onTitle(const QString &title);
    bool write(QByteArrayView bytes);
    enum class Bytes { Audio, NewHeaders, RepeatedHeaders };
    bool sinkAdd(QByteArrayView bytes, Bytes kind = Bytes::Audio);
    bool writeAudio(QByteArrayView bytes, qint64 samples, int sampleRate);
    std::optional<std::chrono::microseconds> lengthOf(qint64 bytes, qint64 samples, int sampleRate) const;
    bool writePage(const OggPageSplitter::Page &page);
    bool putPage(const OggPageSplitter::Page &page);
    bool releaseHeldPages(bool cut);
    bool startLink(const OggPageSplitter::Page &page);
    bool splitFile(const QString &title, bool repeatOggHeaders);
    bool openNewFile(const QString &title);
    // `cut`: ended by a write error, so kept whatever its length.
    void closeAndReport(OpenFile file, bool cut = false);
    void writeRecord(OpenFile &file, bool closed, bool cut = false);
    // The stream ended or failed by itself: shut down, then tell ended().
    void end(const QString &reason, const QString &logLine = {});
    void shutDown();
    void wakeStart();

    CaptureStation station_;
    QString folder_;
    Callbacks callbacks_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Timer> stallTimer_;
    std::unique_ptr<IcyStreamConnection> connection_;
    Wakeup *startWake_ = nullptr;
    bool started_ = false;
    bool stopped_ = false;
    bool headSeen_ = false;
    QString contentType_;
    // Kilobits per second, from the stream's "icy-br" or else the station's entry; 0 when neither says.
    qint64 bitrate_ = 0;
    OpenFile open_;
    qint64 total_ = 0;
    int filesOpened_ = 0;
    std::unique_ptr<IcyByteLoop> loop_;
    std::unique_ptr<OggPageSplitter> splitter_;
    // For every stream that is not Ogg: files begin and end at frame boundaries.
    std::unique_ptr<AudioFrameCutter> cutter_;
    bool sniffed_ = false;
    // A new Ogg link has begun; its header pages wait in the splitter until its first audio page.
    bool linkPending_ = false;
    // The header pages of the Ogg link being written; empty when joined in the middle of one.
    QByteArray linkHeaders_;
    std::optional<QString> pendingTitle_;
    // Ogg pages after a pending title, held until a new link begins or oggTitleWindow of audio has passed.
    QList<OggPageSplitter::Page> heldPages_;
    std::chrono::microseconds heldAudio_{0};
    qint64 heldBytes_ = 0;
    // The window has passed: the pending title cuts at the next page that begins a packet.
    bool titleCutDue_ = false;
};

} // namespace wavorly
