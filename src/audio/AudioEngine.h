#pragma once
// One libmpv player. Every mpv event and property change is delivered on the thread that owns the
// engine; nothing here blocks that thread except mpv's own teardown in the destructor.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;

namespace wavorly {

class AudioEngine : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Loading, Buffering, Playing, Paused, Ended, Error };
    Q_ENUM(State)
    enum class EndReason { Eof, Stop, Error, Other };
    Q_ENUM(EndReason)
    enum class LoopMode { Off, One };
    Q_ENUM(LoopMode)

    struct Options
    {
        // mpv's "ao"; empty keeps mpv's default device. Tests use "null".
        QString audioOutput;
    };

    // Signals are emitted while the engine handles an mpv event: delete it from a slot only through
    // deleteLater().
    explicit AudioEngine(Options options = {}, QObject *parent = nullptr);
    ~AudioEngine() override;

    // False when libmpv did not load or initialise; initError() says why and every call is a no-op.
    bool isValid() const { return handle_ != nullptr; }
    QString initError() const { return initError_; }

    // Only http, https and file: mpv's own schemes (lavfi://, av://, edl://, ...) would let a station
    // URL run filters or read arbitrary inputs.
    static bool isAllowedUrl(const QUrl &url);

    // Starts loading without waiting; false (and errorOccurred) when the URL is refused.
    bool open(const QUrl &url);
    void play();
    void pause();
    void stop();
    void seek(double seconds);
    void setVolume(double level); // 0..1
    void setSpeed(double speed);
    void setLoopMode(LoopMode mode);

    State state() const { return state_; }
    std::optional<double> position() const { return position_; }
    // Length of a seekable item; none for live streams, whose mpv "duration" is only the buffered span.
    std::optional<double> duration() const { return isLive() ? std::nullopt : duration_; }
    bool isLive() const;
    bool isSeekable() const { return seekable_ && !partiallySeekable_; }
    double volume() const { return volume_; }
    double speed() const { return speed_; }
    LoopMode loopMode() const { return loopMode_; }
    // The station's ICY title exactly as libmpv hands it over (not necessarily UTF-8); empty when none.
    QByteArray icyTitle() const { return icyTitle_; }
    QString mediaTitle() const { return mediaTitle_; }
    QString lastError() const { return lastError_; }
    // The last item ended because no audio output could be opened (no sound device, no sound server):
    // the computer's fault, not the stream's. lastError() then starts with kNoAudioOutput.
    bool audioOutputFailed() const { return audioOutputFailed_; }
    static inline const QString kNoAudioOutput = QStringLiteral("No audio output device");

Q_SIGNALS:
    void stateChanged(wavorly::AudioEngine::State state);
    void positionChanged(double seconds);
    void durationChanged();
    void fileLoaded();
    void endOfFile(wavorly::AudioEngine::EndReason reason, const QString &error);
    void icyTitleChanged(const QByteArray &raw);
    void mediaTitleChanged(const QString &title);
    void errorOccurred(const QString &message);

private:
    struct Wakeup;

    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleProperty(const mpv_event &event);
    void command(std::initializer_list<const char *> args, quint64 tag = 0);
    void setFlag(const char *name, bool value);
    void setDouble(const char *name, double value);
    void fail(const QString &message);
    void updateState();
    void readClock();

    std::shared_ptr<Wakeup> wakeup_;
    mpv_handle *handle_ = nullptr;
    QString initError_;

    // What mpv last reported.
    bool coreIdle_ = true;
    bool paused_ = false;
    bool pausedForCache_ = false;
    bool eofReached_ = false;
    bool seekable_ = false;
    bool partiallySeekable_ = false;
    std::optional<double> position_;
    std::optional<double> duration_;
    // Position and length are read four times a second while an item plays, and once when it pauses,
    // seeks or loads: observed, mpv reports them with every decoded frame and every packet, and each
    // report woke this thread, many times a second even for a live stream that shows no position.
    QTimer clockPoll_;
    quint64 clockSerial_ = 0; // counts the items started
    QByteArray icyTitle_;
    QString mediaTitle_;

    // Our view of the item's life: opens not yet started by mpv, loading until FILE_LOADED, active
    // until END_FILE (mpv's idle-active follows a moment later), how the last item ended.
    int pendingOpens_ = 0;
    quint64 openSerial_ = 0;
    qint64 latestEntry_ = -1;  // playlist entry of the newest open, once loadfile answered
    qint64 currentEntry_ = -1; // the entry mpv started last
    // The newest open's playlist entries that mpv has still to finish, in the order it plays them: the
    // opened item itself, or, once mpv read it as a playlist (.m3u, .pls) and ended it with reason
    // "redirect", the entries it put in its place. Only the last one's end is the end of the open.
    QList<qint64> openEntries_;
    bool ownsEntry(qint64 entry) const;
    bool loading_ = false;
    bool active_ = false;
    std::optional<EndReason> lastEnd_;
    QString lastError_;
    bool audioOutputFailed_ = false;

    State state_ = State::Idle;
    double volume_ = 1.0;
    double speed_ = 1.0;
    LoopMode loopMode_ = LoopMode::Off;
};

} // namespace wavorly
