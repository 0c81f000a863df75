#include "audio/AudioEngine.h"

#include "audio/MpvLibrary.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <mutex>

namespace wavorly {

namespace {

enum PropertyId : quint64 {
    CoreIdle = 1,
    Pause,
    PausedForCache,
    EofReached,
    Seekable,
    PartiallySeekable,
    TimePos,
    Duration,
    IcyTitle,
    MediaTitle,
};

// Position readings carry the item's serial above this shift, so a late one can be told from a fresh one.
constexpr int ClockSerialShift = 16;

// Replies to loadfile carry the open's serial above this base, so a reply can be matched to its open.
constexpr quint64 LoadTagBase = quint64(1) << 32;
bool isLoadTag(quint64 tag) { return tag >= LoadTagBase; }

// The playlist entry id that loadfile answers with (libmpv 0.33 and later); -1 when absent. With it
// come the entry ids and playlist fields of START_FILE and END_FILE (client API 1.108), which an older
// libmpv's smaller structs do not have: none is read unless the library is that recent.
qint64 entryIdOf(const mpv_node &result)
{
    static const bool numbered = MpvLibrary::api().client_api_version() >= MPV_MAKE_VERSION(1, 108);
    if (!numbered) return -1;
    if (result.format != MPV_FORMAT_NODE_MAP || !result.u.list)
        return -1;
    for (int i = 0; i < result.u.list->num; ++i) {
        if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
            result.u.list->values[i].format == MPV_FORMAT_INT64)
            return result.u.list->values[i].u.int64;
    }
    return -1;
}

struct Observed
{
    PropertyId id;
    const char *name;
    mpv_format format;
};

// Titles are observed as nodes: the string inside is the byte sequence libmpv holds, unvalidated.
constexpr Observed observedProperties[] = {
    {CoreIdle, "core-idle", MPV_FORMAT_FLAG},
    {Pause, "pause", MPV_FORMAT_FLAG},
    {PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {EofReached, "eof-reached", MPV_FORMAT_FLAG},
    {Seekable, "seekable", MPV_FORMAT_FLAG},
    {PartiallySeekable, "partially-seekable", MPV_FORMAT_FLAG},
    {IcyTitle, "metadata/by-key/icy-title", MPV_FORMAT_NODE},
    {MediaTitle, "media-title", MPV_FORMAT_NODE},
};

const MpvApi &mpv()
{
    return MpvLibrary::api();
}

std::optional<QByteArray> nodeString(const mpv_event_property &property)
{
    if (property.format != MPV_FORMAT_NODE || !property.data) return std::nullopt;
    const auto *node = static_cast<const mpv_node *>(property.data);
    if (node->format != MPV_FORMAT_STRING || !node->u.string) return std::nullopt;
    return QByteArray(node->u.string);
}

} // namespace

// Shared with mpv's threads through the wakeup callback's context pointer. The engine clears `engine`
// before tearing mpv down, so a wakeup racing the destructor posts nothing.
struct AudioEngine::Wakeup
{
    std::mutex mutex;
    AudioEngine *engine = nullptr;
    std::atomic<bool> queued{false};

    static void callback(void *context)
    {
        auto *self = static_cast<Wakeup *>(context);
        const std::lock_guard lock(self->mutex);
        // One queued drain at a time: mpv wakes us for every event, the drain empties the queue.
        if (!self->engine || self->queued.exchange(true)) return;
        QMetaObject::invokeMethod(self->engine, &AudioEngine::drainEvents, Qt::QueuedConnection);
    }
};

AudioEngine::AudioEngine(Options options, QObject *parent)
    : QObject(parent), wakeup_(std::make_shared<Wakeup>())
{
    const auto &library = MpvLibrary::loadOnce();
    if (!library.ok) {
        initError_ = library.error;
        return;
    }
    // mpv refuses to start under a locale whose decimal separator is not '.'; Qt set the user's.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *handle = mpv().create();
    if (!handle) {
        initError_ = QStringLiteral("mpv_create failed");
        return;
    }
    const QByteArray ao = options.audioOutput.toUtf8();
    const std::pair<const char *, const char *> settings[] = {
        {"vid", "no"},
        {"idle", "yes"},
        {"terminal", "no"},
        {"config", "no"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"input-default-bindings", "no"},
        {"audio-display", "no"},
        // mpv keeps up to 150 MiB ahead and 50 MiB behind by default, and each kept packet costs about
        // three times its size: a 128 kb/s station grew the process by 2.6 MB a minute, for hours.
        // Two MiB each way is still minutes of audio; seeking further re-reads from the source.
        {"demuxer-max-bytes", "2MiB"},
        {"demuxer-max-back-bytes", "2MiB"},
    };
    for (const auto &[name, value] : settings) {
        if (const int rc = mpv().set_option_string(handle, name, value); rc < 0) {
            initError_ = QStringLiteral("mpv option %1: %2")
                             .arg(QString::fromLatin1(name), QString::fromUtf8(mpv().error_string(rc)));
            mpv().terminate_destroy(handle);
            return;
        }
    }
    // mpv's built-in Lua scripts (on-screen controller, stats, console, auto profiles) are of no use
    // to an audio player without a video window, and each would start its own thread. Optional: an
    // older libmpv without one of these options still plays.
    for (const char *script : {"osc", "load-stats-overlay", "load-osd-console", "load-auto-profiles"})
        mpv().set_option_string(handle, script, "no");
    // mpv keeps the sound server's buffer short for video lip sync (100 ms to PulseAudio, 20 ms to
    // PipeWire) and wakes its audio threads about a hundred times a second to keep it filled: that
    // doubled the CPU of a playing station. A quarter of a second wakes them a few times a second and
    // delays nothing a listener notices (pause and stop drop the buffer; only a level change waits).
    // Optional: a libmpv built without one of these outputs has no such option.
    mpv().set_option_string(handle, "pulse-buffer", "250");
    mpv().set_option_string(handle, "pipewire-buffer", "250");
    if (!ao.isEmpty()) mpv().set_option_string(handle, "ao", ao.constData());
    if (const int rc = mpv().initialize(handle); rc < 0) {
        initError_ = QStringLiteral("mpv_initialize: ") + QString::fromUtf8(mpv().error_string(rc));
        mpv().terminate_destroy(handle);
        return;
    }
    for (const auto &property : observedProperties)
        mpv().observe_property(handle, property.id, property.name, property.format);

    handle_ = handle;
    clockPoll_.setInterval(250);
    connect(&clockPoll_, &QTimer::timeout, this, &AudioEngine::readClock);
    wakeup_->engine = this;
    mpv().set_wakeup_callback(handle_, &Wakeup::callback, wakeup_.get());
    // Events queued before the callback was set raise no wakeup of their own.
    Wakeup::callback(wakeup_.get());
}

AudioEngine::~AudioEngine()
{
    if (!handle_) return;
    {
        const std::lock_guard lock(wakeup_->mutex);
        wakeup_->engine = nullptr;
    }
    mpv().set_wakeup_callback(handle_, nullptr, nullptr);
    // Joins mpv's threads; after it no callback can run, so wakeup_ may go with this object.
    mpv().terminate_destroy(handle_);
    handle_ = nullptr;
}

bool AudioEngine::isAllowedUrl(const QUrl &url)
{
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // Absolute only: "file:lavfi://sine" has the local path "lavfi://sine", which mpv reads as its own URL.
    if (scheme == QLatin1String("file")) return url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile());
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool AudioEngine::open(const QUrl &url)
{
    if (!handle_) {
        fail(QStringLiteral("audio engine unavailable: ") + initError_);
        return false;
    }
    if (!isAllowedUrl(url)) {
        fail(QStringLiteral("refused to open %1: only http, https and file URLs play")
                 .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return false;
    }
    // A local path, never a file:// URL string: mpv resolves both, but a path needs no decoding rules.
    const QByteArray target = url.isLocalFile() ? url.toLocalFile().toUtf8() : url.toEncoded();
    ++pendingOpens_;
    ++openSerial_;
    latestEntry_ = -1;
    openEntries_.clear();
    loading_ = true;
    lastEnd_.reset();
    lastError_.clear();
    command({"loadfile", target.constData(), "replace"}, LoadTagBase + openSerial_);
    updateState();
    return true;
}

void AudioEngine::play()
{
    setFlag("pause", false);
}
void AudioEngine::pause()
{
    setFlag("pause", true);
}
void AudioEngine::stop()
{
    command({"stop"});
}

void AudioEngine::seek(double seconds)
{
    const QByteArray position = QByteArray::number(std::max(0.0, seconds), 'f', 3);
    command({"seek", position.constData(), "absolute"});
}

void AudioEngine::setVolume(double level)
{
    volume_ = std::clamp(level, 0.0, 1.0);
    setDouble("volume", volume_ * 100.0);
}

void AudioEngine::setSpeed(double speed)
{
    speed_ = std::clamp(speed, 0.01, 100.0);
    setDouble("speed", speed_);
}

void AudioEngine::setLoopMode(LoopMode mode)
{
    loopMode_ = mode;
    if (!handle_) return;
    const char *value = mode == LoopMode::One ? "inf" : "no";
    mpv().set_property_async(handle_, 0, "loop-file", MPV_FORMAT_STRING, &value);
}

bool AudioEngine::ownsEntry(qint64 entry) const
{
    // Until loadfile has answered with its entry (and always with a libmpv older than 0.33, which
    // numbers no entries), only an open still queued can be told apart.
    return latestEntry_ >= 0 ? openEntries_.contains(entry) : pendingOpens_ == 0;
}

bool AudioEngine::isLive() const
{
    // Observed with Icecast MP3 and Ogg mounts (libmpv 0.35): "seekable" and "partially-seekable" are
    // both no, while "duration" reports the buffered span (0.6 s, growing). A seekable item that is
    // seekable only through the cache counts as live too.
    return active_ && !isSeekable();
}

void AudioEngine::command(std::initializer_list<const char *> args, quint64 tag)
{
    if (!handle_) return;
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    if (const int rc = mpv().command_async(handle_, tag, argv.data()); rc < 0) {
        if (isLoadTag(tag)) {
            --pendingOpens_;
            if (tag == LoadTagBase + openSerial_) loading_ = false;
        }
        fail(QStringLiteral("mpv %1: %2")
                 .arg(QString::fromUtf8(argv.front()), QString::fromUtf8(mpv().error_string(rc))));
    }
}

void AudioEngine::setFlag(const char *name, bool value)
{
    if (!handle_) return;
    int flag = value ? 1 : 0;
    mpv().set_property_async(handle_, 0, name, MPV_FORMAT_FLAG, &flag);
}

void AudioEngine::setDouble(const char *name, double value)
{
    if (!handle_) return;
    mpv().set_property_async(handle_, 0, name, MPV_FORMAT_DOUBLE, &value);
}

void AudioEngine::fail(const QString &message)
{
    lastError_ = message;
    Q_EMIT errorOccurred(message);
}

void AudioEngine::drainEvents()
{
    // Cleared first: a wakeup during the drain queues another one rather than being lost.
    wakeup_->queued = false;
    QPointer<AudioEngine> self(this);
    while (self && handle_) {
        const mpv_event *event = mpv().wait_event(handle_, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        handleEvent(*event);
    }
}

void AudioEngine::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        handleProperty(event);
        return;
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        // A reading asked for before the item changed belongs to the one before.
        if (event.reply_userdata >> ClockSerialShift != clockSerial_) return;
        mpv_event reading = event;
        reading.reply_userdata &= (quint64(1) << ClockSerialShift) - 1;
        handleProperty(reading);
        return;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        readClock(); // after a seek: the new position at once
        return;
    case MPV_EVENT_COMMAND_REPLY: {
        if (!isLoadTag(event.reply_userdata)) return;
        pendingOpens_ = std::max(0, pendingOpens_ - 1);
        const bool latest = event.reply_userdata == LoadTagBase + openSerial_;
        if (event.error < 0) {
            if (latest) {
                loading_ = false;
                fail(QStringLiteral("mpv loadfile: ") + QString::fromUtf8(mpv().error_string(event.error)));
            }
        } else if (latest && event.data) {
            latestEntry_ = entryIdOf(static_cast<const mpv_event_command *>(event.data)->result);
            if (latestEntry_ >= 0) openEntries_ = {latestEntry_};
        }
        updateState();
        return;
    }
    case MPV_EVENT_START_FILE:
        currentEntry_ = event.data ? static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id : -1;
        // Opens replaced by a newer one before they played may still start for a moment.
        if (!ownsEntry(currentEntry_)) return;
        loading_ = true;
        active_ = true;
        lastEnd_.reset();
        audioOutputFailed_ = false;
        ++clockSerial_;
        position_.reset();
        if (duration_) {
            duration_.reset();
            Q_EMIT durationChanged();
        }
        updateState();
        return;
    case MPV_EVENT_FILE_LOADED:
        if (!ownsEntry(currentEntry_)) return;
        loading_ = false;
        updateState();
        readClock();
        Q_EMIT fileLoaded();
        return;
    case MPV_EVENT_END_FILE: {
        // An item replaced by a newer open() ends with "stop"; that is not the end of what plays now.
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        // Known only with a libmpv whose ends carry entry ids and playlist fields (see entryIdOf).
        const bool numbered = latestEntry_ >= 0;
        if (numbered ? !openEntries_.contains(end->playlist_entry_id) : pendingOpens_ > 0) return;
        loading_ = false;
        active_ = false;
        const bool redirect = end->reason == MPV_END_FILE_REASON_REDIRECT;
        if (numbered) {
            const qsizetype at = openEntries_.indexOf(end->playlist_entry_id);
            openEntries_.removeAt(at);
            if (redirect) {
                // A playlist: mpv put its entries where it stood and plays them next.
                for (int i = 0; i < end->playlist_insert_num_entries; ++i)
                    openEntries_.insert(at + i, end->playlist_insert_id + i);
            } else if (end->reason != MPV_END_FILE_REASON_EOF && end->reason != MPV_END_FILE_REASON_ERROR) {
                // Stopped or quitting: mpv dropped the rest of the playlist.
                openEntries_.clear();
            }
        }
        // The playlist item's own end, or an entry that failed or ended with more after it: mpv goes
        // straight on to the next entry (its start is the next event; no command runs between), so
        // this is no end of the open. Without entry ids a redirect is all that can be told.
        if (numbered ? !openEntries_.isEmpty() : redirect) {
            loading_ = true;
            updateState();
            return;
        }
        EndReason reason = EndReason::Other;
        QString error;
        switch (end->reason) {
        case MPV_END_FILE_REASON_EOF:
            reason = EndReason::Eof;
            break;
        case MPV_END_FILE_REASON_STOP:
            reason = EndReason::Stop;
            break;
        case MPV_END_FILE_REASON_ERROR:
            reason = EndReason::Error;
            error = QString::fromUtf8(mpv().error_string(end->error));
            audioOutputFailed_ = end->error == MPV_ERROR_AO_INIT_FAILED;
            if (audioOutputFailed_)
                error = kNoAudioOutput + QStringLiteral(": ") + error;
            lastError_ = error;
            break;
        case MPV_END_FILE_REASON_REDIRECT:
            // A playlist without entries: mpv goes idle with nothing to play.
            reason = EndReason::Error;
            error = QStringLiteral("the playlist has no entries");
            lastError_ = error;
            break;
        default:
            break;
        }
        lastEnd_ = reason;
        updateState();
        Q_EMIT endOfFile(reason, error);
        return;
    }
    default:
        return;
    }
}

void AudioEngine::handleProperty(const mpv_event &event)
{
    const auto &property = *static_cast<const mpv_event_property *>(event.data);
    const auto flag = [&] {
        return property.format == MPV_FORMAT_FLAG && *static_cast<const int *>(property.data);
    };
    const auto number = [&]() -> std::optional<double> {
        if (property.format != MPV_FORMAT_DOUBLE) return std::nullopt;
        return *static_cast<const double *>(property.data);
    };
    switch (PropertyId(event.reply_userdata)) {
    case CoreIdle:
        coreIdle_ = flag();
        break;
    case Pause:
        paused_ = flag();
        if (paused_)
            readClock(); // where it stopped, exactly
        break;
    case PausedForCache:
        pausedForCache_ = flag();
        break;
    case EofReached:
        eofReached_ = flag();
        break;
    case Seekable:
    case PartiallySeekable:
        (event.reply_userdata == Seekable ? seekable_ : partiallySeekable_) = flag();
        Q_EMIT durationChanged();
        return;
    case TimePos:
        position_ = number();
        if (position_) Q_EMIT positionChanged(*position_);
        return;
    case Duration: {
        const auto before = duration();
        duration_ = number();
        if (duration() != before) Q_EMIT durationChanged();
        return;
    }
    case IcyTitle: {
        // libmpv passes the station's bytes through untouched: a Latin-1 title arrives as Latin-1,
        // not as UTF-8 and not with replacement characters. Decoding is the caller's business.
        const QByteArray title = nodeString(property).value_or(QByteArray());
        if (title != icyTitle_) {
            icyTitle_ = title;
            Q_EMIT icyTitleChanged(icyTitle_);
        }
        return;
    }
    case MediaTitle: {
        const QString title = QString::fromUtf8(nodeString(property).value_or(QByteArray()));
        if (title != mediaTitle_) {
            mediaTitle_ = title;
            Q_EMIT mediaTitleChanged(mediaTitle_);
        }
        return;
    }
    }
    updateState();
}

void AudioEngine::readClock()
{
    if (!handle_ || !active_) return;
    // Asynchronous: a busy mpv core never holds this thread. The replies arrive as property events.
    const quint64 serial = clockSerial_ << ClockSerialShift;
    mpv().get_property_async(handle_, serial | TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv().get_property_async(handle_, serial | Duration, "duration", MPV_FORMAT_DOUBLE);
}

void AudioEngine::updateState()
{
    State next = State::Playing;
    if (pendingOpens_ > 0 || loading_)
        next = State::Loading;
    else if (!active_)
        next = lastEnd_ == EndReason::Error ? State::Error
               : lastEnd_ == EndReason::Eof ? State::Ended
                                            : State::Idle;
    else if (eofReached_)
        next = State::Ended;
    else if (paused_)
        next = State::Paused;
    else if (pausedForCache_ || coreIdle_)
        next = State::Buffering;
    const bool ticking = next == State::Playing; // starved or paused, the position stands still
    if (ticking != clockPoll_.isActive())
        ticking ? clockPoll_.start() : clockPoll_.stop();
    if (next == state_) return;
    state_ = next;
    Q_EMIT stateChanged(state_);
}

} // namespace wavorly
