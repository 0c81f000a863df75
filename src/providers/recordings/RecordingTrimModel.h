#pragma once
// The recording editor's trim section: the recording loaded into the app's one player as a paused
// preview, its waveform from the server, a selection between two handles with a six-second fine-tune
// window, and the crop on the server, after which the preview is loaded again from the new audio.
//
// Opening the editor leaves whatever plays alone: the recording goes into the player only when the
// user first uses the preview (play, skip, scrub, a handle, fine-tune, crop). Until then the length is
// the recording's own (its time stamps); once the player knows the audio's length, that one counts.
// Time stamps say when a capture started and stopped, which is not how long its audio is, so an end
// left where it was follows the audio's length (a crop of the start only keeps the tail).

#include "models/Recording.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace wavorly {

class AudioNotifier;
class FoldersNotifier;
class RecordingsApi;
class RecordingsLibraryNotifier;

struct RecordingEditDependencies
{
    RecordingsLibraryNotifier *library = nullptr;
    FoldersNotifier *folders = nullptr;
    AudioNotifier *audio = nullptr;
    // A client holding the current token, and the token itself (none while signed out).
    std::function<std::shared_ptr<RecordingsApi>()> api;
    std::function<std::optional<QString>()> accessToken;
    // How long the preview waits for the player to report the audio's length.
    std::chrono::milliseconds durationWait{5000};
};

class RecordingTrimModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool hasDuration READ hasDuration NOTIFY changed)
    Q_PROPERTY(double duration READ durationValue NOTIFY changed)
    Q_PROPERTY(double trimStart READ trimStart NOTIFY changed)
    Q_PROPERTY(double trimEnd READ trimEnd NOTIFY changed)
    Q_PROPERTY(QVariantList waveform READ waveformVariant NOTIFY waveformChanged)
    Q_PROPERTY(bool previewPlaying READ previewPlaying NOTIFY changed)
    Q_PROPERTY(QVariant scrub READ scrubVariant NOTIFY changed)
    Q_PROPERTY(bool fineTuneOpen READ fineTuneOpen NOTIFY changed)
    Q_PROPERTY(bool fineTuneForStart READ fineTuneForStart NOTIFY changed)
    Q_PROPERTY(double windowFrom READ windowFrom NOTIFY changed)
    Q_PROPERTY(double windowTo READ windowTo NOTIFY changed)
    Q_PROPERTY(bool cropping READ cropping NOTIFY changed)
    // The player's reported position (0 when unknown) and the playhead to draw.
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(double head READ headReal NOTIFY changed)
    Q_PROPERTY(bool playerLoading READ playerLoading NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(bool canCrop READ canCrop NOTIFY changed)
    Q_PROPERTY(int skipSeconds READ skipSeconds NOTIFY changed)
    // The fine-tune panel: its target's value, and whether its playhead shows.
    Q_PROPERTY(double fineTuneValue READ fineTuneValue NOTIFY changed)
    Q_PROPERTY(bool fineTunePlayheadShown READ fineTunePlayheadShown NOTIFY changed)
    Q_PROPERTY(QString cropPrompt READ cropPrompt NOTIFY changed)

public:
    RecordingTrimModel(RecordingEditDependencies deps, Recording recording, QObject *parent = nullptr);
    ~RecordingTrimModel() override;

    bool loading() const { return loading_; }
    QString loadError() const { return loadError_.value_or(QString()); }
    bool hasDuration() const { return duration_.has_value(); }
    std::optional<double> duration() const { return duration_; }
    double durationValue() const { return duration_.value_or(0); }
    double trimStart() const { return trimStart_; }
    double trimEnd() const { return trimEnd_; }
    const std::optional<QList<double>> &waveform() const { return waveform_; }
    QVariantList waveformVariant() const { return waveformVariant_; }
    bool previewPlaying() const { return previewPlaying_; }
    std::optional<double> parkedHead() const { return parked_; }
    QVariant scrubVariant() const { return scrub_ ? QVariant(*scrub_) : QVariant(); }
    bool fineTuneOpen() const { return fineTuneOpen_; }
    bool fineTuneForStart() const { return fineTuneForStart_; }
    double windowFrom() const { return windowFrom_; }
    double windowTo() const { return windowTo_; }
    bool cropping() const { return cropping_; }
    double position() const;
    std::optional<double> playerPosition() const;
    double headReal() const;
    bool playerLoading() const;
    double speed() const;
    double volume() const;
    bool canCrop() const { return duration_ && (trimStart_ > 0 || trimEnd_ < *duration_); }
    int skipSeconds() const { return fineTuneOpen_ ? 1 : 15; }
    double fineTuneValue() const;
    bool fineTunePlayheadShown() const;
    QString cropPrompt() const;
    const Recording &recording() const { return recording_; }

    // Seconds as "0:05", "3:07", "1:02:03": whole seconds, never below 0.
    static QString fmt(double seconds);
    // The six-second window around `point`, clamped into 0 .. duration and shifted off either edge.
    static std::pair<double, double> fineTuneWindow(double point, double duration);

    // The operations of the section. Each awaits the player and checks afterwards that the section is
    // still there.
    QCoro::Task<void> loadPlayer();
    // Loads the preview into the player unless it holds it already; true when it does afterwards.
    QCoro::Task<bool> ensurePlayer();
    // The player holds this recording (the preview is loaded and nothing else replaced it).
    bool playerHolds() const;
    QCoro::Task<void> togglePlay();
    QCoro::Task<void> seekTo(double seconds);
    QCoro::Task<void> commitScrub(double seconds);
    QCoro::Task<void> openFineTune(bool forStart);
    QCoro::Task<void> closeFineTune();
    // The range as chosen; the dialog has asked already. Emits cropped() with the server's recording.
    QCoro::Task<void> crop();

    // For the view.
    Q_INVOKABLE QString timeText(double seconds) const { return fmt(seconds); }
    Q_INVOKABLE void start();
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void skip(bool forward);
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void scrubTo(double seconds);
    Q_INVOKABLE void endScrub(double seconds);
    // The trim bar's report of both handles.
    Q_INVOKABLE void setTrim(double start, double end);
    // The fine-tune panel's handle.
    Q_INVOKABLE void setFineTune(double value);
    Q_INVOKABLE void fineTune(bool forStart);
    Q_INVOKABLE void closeFineTunePanel();
    Q_INVOKABLE void cropToSelection();
    Q_INVOKABLE void changeVolume(double volume);
    Q_INVOKABLE void toggleMute();

Q_SIGNALS:
    void changed();
    void waveformChanged();
    void cropped(const wavorly::Recording &recording);
    // A snack bar: its text and how long it shows (0: the view's default).
    void notice(const QString &text, int durationMs);
    void playerLoadEnded();

private:
    void onPlayerState();
    QCoro::Task<void> loadWaveform(QString token, quint64 load);
    // Loads the player; `reset` starts the section over (a new selection and waveform).
    QCoro::Task<void> loadInto(bool reset);
    QCoro::Task<void> waitForPlayerDuration();
    void setWaveform(std::optional<QList<double>> peaks);

    RecordingEditDependencies deps_;
    QPointer<AudioNotifier> audio_;
    Recording recording_;
    bool loading_ = true;
    std::optional<QString> loadError_;
    std::optional<double> duration_;
    double trimStart_ = 0;
    double trimEnd_ = 0;
    std::optional<QList<double>> waveform_;
    QVariantList waveformVariant_; // built once per waveform: the bars read it on every redraw
    bool previewPlaying_ = false;
    std::optional<double> parked_;
    std::optional<double> scrub_;
    bool fineTuneOpen_ = false;
    bool fineTuneForStart_ = true;
    double windowFrom_ = 0;
    double windowTo_ = 0;
    bool cropping_ = false;
    bool started_ = false;
    bool playerLoading_ = false;
    quint64 load_ = 0; // counts preview loads: a waveform asked for by an older one is dropped
};

} // namespace wavorly
