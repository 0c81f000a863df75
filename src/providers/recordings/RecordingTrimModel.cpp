#include "providers/recordings/RecordingTrimModel.h"

#include "core/Async.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "services/RecordingsApi.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace wavorly {

namespace {

double toMillis(double seconds) { return std::round(seconds * 1000) / 1000; }


} // namespace

RecordingTrimModel::RecordingTrimModel(RecordingEditDependencies deps, Recording recording, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), audio_(deps_.audio), recording_(std::move(recording))
{
    if (audio_)
        connect(audio_, &AudioNotifier::stateChanged, this, &RecordingTrimModel::onPlayerState);
}

RecordingTrimModel::~RecordingTrimModel() = default;

void RecordingTrimModel::setWaveform(std::optional<QList<double>> peaks)
{
    waveform_ = std::move(peaks);
    waveformVariant_.clear();
    if (waveform_) {
        waveformVariant_.reserve(waveform_->size());
        for (double p : *waveform_)
            waveformVariant_.append(p);
    }
    Q_EMIT waveformChanged();
}

bool RecordingTrimModel::playerHolds() const
{
    if (!audio_)
        return false;
    const PlayerState &s = audio_->state();
    return s.recording && s.recording->id == recording_.id && s.status != PlayStatus::stopped;
}

std::optional<double> RecordingTrimModel::playerPosition() const
{
    if (!playerHolds() || !audio_->state().position)
        return std::nullopt;
    // A decoder may land a hair before 0 after a seek there.
    return std::max(0.0, toMillis(audio_->state().position->count()));
}

double RecordingTrimModel::position() const { return playerPosition().value_or(0); }

double RecordingTrimModel::headReal() const
{
    if (previewPlaying_)
        return position();
    return toMillis(parked_.value_or(position()));
}

bool RecordingTrimModel::playerLoading() const
{
    return playerLoading_ || (playerHolds() && audio_->state().status == PlayStatus::loading);
}

double RecordingTrimModel::speed() const { return audio_ ? audio_->state().speed : 1.0; }
double RecordingTrimModel::volume() const { return audio_ ? audio_->state().volume : 1.0; }

double RecordingTrimModel::fineTuneValue() const
{
    const double value = fineTuneForStart_ ? trimStart_ : trimEnd_;
    return std::clamp(value, windowFrom_, std::max(windowFrom_, windowTo_));
}

bool RecordingTrimModel::fineTunePlayheadShown() const
{
    const double at = scrub_.value_or(headReal());
    return fineTuneOpen_ && at >= windowFrom_ - 0.05 && at <= windowTo_ + 0.05;
}

QString RecordingTrimModel::cropPrompt() const
{
    return QStringLiteral("Trim this recording to %1\u2013%2 (%3)?\n\nThis replaces the original and can't be undone.")
        .arg(fmt(trimStart_), fmt(trimEnd_), fmt(trimEnd_ - trimStart_));
}

QString RecordingTrimModel::fmt(double seconds)
{
    const qint64 total = std::max<qint64>(0, std::llround(seconds));
    const qint64 h = total / 3600, m = total % 3600 / 60, s = total % 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

std::pair<double, double> RecordingTrimModel::fineTuneWindow(double point, double duration)
{
    const auto clamp = [duration](double v) { return std::clamp(v, 0.0, std::max(0.0, duration)); };
    double from = clamp(point - 3), to = clamp(point + 3);
    if (to - from < 6) {
        if (from == 0)
            to = clamp(6);
        else if (to == duration)
            from = clamp(duration - 6);
    }
    return {from, to};
}

void RecordingTrimModel::onPlayerState()
{
    if (previewPlaying_ && audio_) {
        const PlayerState &s = audio_->state();
        const double at = position();
        const bool atEnd = s.status == PlayStatus::paused && s.duration && at >= s.duration->count() - 0.3;
        // Something else started in the player: the preview is over.
        if (!playerHolds() || atEnd) {
            previewPlaying_ = false;
            parked_ = at;
        }
    }
    Q_EMIT changed();
}

QCoro::Task<void> RecordingTrimModel::waitForPlayerDuration()
{
    const QPointer<RecordingTrimModel> self(this);
    QElapsedTimer waited;
    waited.start();
    while (self && audio_ && !(audio_->state().duration && audio_->state().duration->count() > 0) &&
           audio_->state().status != PlayStatus::stopped && waited.elapsed() < deps_.durationWait.count()) {
        // Shared, so that a late timer or signal finds the wake-up still there. The timer has no
        // context: it fires even when the section has gone, so the wait always ends.
        auto wake = std::make_shared<Wakeup>();
        const auto link = connect(audio_, &AudioNotifier::stateChanged, this, [wake] { wake->fire(); });
        QTimer::singleShot(200, [wake] { wake->fire(); });
        co_await *wake;
        if (self)
            disconnect(link);
    }
}

QCoro::Task<void> RecordingTrimModel::loadPlayer()
{
    auto loading = loadInto(true);
    co_await std::move(loading);
}

QCoro::Task<void> RecordingTrimModel::loadInto(bool reset)
{
    const QPointer<RecordingTrimModel> self(this);
    const quint64 load = reset ? ++load_ : load_;
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (!hasToken(token)) {
        loading_ = false;
        loadError_ = QStringLiteral("Not logged in.");
        Q_EMIT changed();
        co_return;
    }
    try {
        if (!audio_)
            throw WavorlyException(QStringLiteral("no player"));
        const QString url = deps_.api()->audioUrl(*token, recording_.id);
        auto play = audio_->playRecording(recording_, url, QList<Recording>{recording_});
        co_await std::move(play);
        if (!self)
            co_return;
        if (!audio_ || !audio_->state().recording || audio_->state().recording->id != recording_.id ||
            audio_->state().status == PlayStatus::stopped)
            throw WavorlyException(QStringLiteral("the player could not open it"));
        auto paused = audio_->pause();
        co_await std::move(paused);
        if (!self)
            co_return;
        auto wait = waitForPlayerDuration();
        co_await std::move(wait);
        if (!self)
            co_return;
        std::optional<double> length;
        if (audio_ && audio_->state().duration && audio_->state().duration->count() > 0)
            length = toMillis(audio_->state().duration->count());
        else if (const auto own = recording_.duration(); own && own->count() > 0)
            length = own->count() / 1000.0;
        const bool fresh = reset;
        loading_ = false;
        loadError_.reset();
        // An end still where the old length put it follows the audio's length.
        const bool endUntouched = !duration_ || trimEnd_ >= *duration_;
        duration_ = length;
        if (fresh) {
            trimStart_ = 0;
            trimEnd_ = length.value_or(0);
            parked_ = 0.0;
        } else {
            const double l = length.value_or(0);
            trimEnd_ = endUntouched ? l : std::min(trimEnd_, l);
            trimStart_ = std::min(trimStart_, trimEnd_);
        }
        previewPlaying_ = false;
        Q_EMIT changed();
        if (fresh) {
            setWaveform(std::nullopt);
            detach(loadWaveform(*token, load), QStringLiteral("recording waveform"));
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        loading_ = false;
        loadError_ = QStringLiteral("Could not load audio: ") + errorText(e);
        Q_EMIT changed();
    }
}

QCoro::Task<void> RecordingTrimModel::loadWaveform(QString token, quint64 load)
{
    const QPointer<RecordingTrimModel> self(this);
    try {
        auto api = deps_.api();
        auto pending = api->waveform(token, recording_.id);
        QList<double> peaks = co_await std::move(pending);
        if (self && load == load_ && !peaks.isEmpty())
            setWaveform(std::move(peaks));
    } catch (...) {
        // No waveform: the bars show none.
    }
}

QCoro::Task<void> RecordingTrimModel::togglePlay()
{
    if (!audio_)
        co_return;
    const QPointer<RecordingTrimModel> self(this);
    if (!previewPlaying_) {
        auto loaded = ensurePlayer();
        if (!(co_await std::move(loaded)) || !self)
            co_return;
    }
    const QPointer<AudioNotifier> audio = audio_;
    if (previewPlaying_) {
        const double at = position();
        previewPlaying_ = false;
        parked_ = scrub_.value_or(at);
        Q_EMIT changed();
        {
            auto step = audio->pause();
            co_await std::move(step);
        }
        co_return;
    }
    const std::optional<double> parked = parked_;
    previewPlaying_ = true;
    parked_.reset();
    Q_EMIT changed();
    if (parked) {
        {
            auto step = audio->seek(Seconds(toMillis(*parked)));
            co_await std::move(step);
        }
        if (!audio)
            co_return;
    }
    {
        auto step = audio->pause();
        co_await std::move(step);
    }
    if (audio) {
        auto step = audio->resume();
        co_await std::move(step);
    }
}

QCoro::Task<void> RecordingTrimModel::seekTo(double seconds)
{
    if (!audio_)
        co_return;
    const QPointer<RecordingTrimModel> self(this);
    {
        auto loaded = ensurePlayer();
        if (!(co_await std::move(loaded)) || !self)
            co_return;
    }
    const QPointer<AudioNotifier> audio = audio_;
    const double to = toMillis(std::clamp(seconds, 0.0, duration_.value_or(0)));
    {
        auto step = audio->seek(Seconds(to));
        co_await std::move(step);
    }
    if (!self || !audio || previewPlaying_)
        co_return;
    parked_ = to;
    Q_EMIT changed();
    {
        auto step = audio->pause();
        co_await std::move(step);
    }
}

QCoro::Task<void> RecordingTrimModel::commitScrub(double seconds)
{
    const QPointer<RecordingTrimModel> self(this);
    scrub_ = seconds;
    Q_EMIT changed();
    auto seeking = seekTo(seconds);
    co_await std::move(seeking);
    if (self) {
        scrub_.reset();
        Q_EMIT changed();
    }
}

QCoro::Task<void> RecordingTrimModel::openFineTune(bool forStart)
{
    if (!duration_ || *duration_ <= 0 || !audio_)
        co_return;
    const QPointer<RecordingTrimModel> self(this);
    // The window lies around the handle on the audio's own length, which loading the preview may move.
    {
        auto loaded = ensurePlayer();
        if (!(co_await std::move(loaded)) || !self || !duration_)
            co_return;
    }
    const auto [from, to] = fineTuneWindow(forStart ? trimStart_ : trimEnd_, *duration_);
    if (!(to > from))
        co_return;
    previewPlaying_ = false;
    Q_EMIT changed();
    {
        auto step = audio_->pause();
        co_await std::move(step);
    }
    if (!self)
        co_return;
    auto seeking = seekTo(from);
    co_await std::move(seeking);
    if (!self)
        co_return;
    fineTuneOpen_ = true;
    fineTuneForStart_ = forStart;
    windowFrom_ = from;
    windowTo_ = to;
    Q_EMIT changed();
}

QCoro::Task<void> RecordingTrimModel::closeFineTune()
{
    const QPointer<RecordingTrimModel> self(this);
    if (previewPlaying_)
        parked_ = position();
    previewPlaying_ = false;
    Q_EMIT changed();
    if (playerHolds()) {
        auto step = audio_->pause();
        co_await std::move(step);
    }
    if (!self)
        co_return;
    fineTuneOpen_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> RecordingTrimModel::crop()
{
    if (cropping_ || !deps_.library)
        co_return;
    const QPointer<RecordingTrimModel> self(this);
    const QPointer<RecordingsLibraryNotifier> library = deps_.library;
    // The range is checked against the audio's own length, which only the player knows.
    {
        auto loaded = ensurePlayer();
        co_await std::move(loaded);
        if (!self)
            co_return;
    }
    previewPlaying_ = false;
    Q_EMIT changed();
    if (playerHolds()) {
        auto step = audio_->pause();
        co_await std::move(step);
    }
    if (!self)
        co_return;
    cropping_ = true;
    Q_EMIT changed();
    try {
        if (!library)
            throw WavorlyException(QStringLiteral("the library is gone"));
        auto pending = library->cropRecording(recording_.id, trimStart_, trimEnd_);
        Recording fresh = co_await std::move(pending);
        if (!self)
            co_return;
        recording_ = std::move(fresh);
        Q_EMIT cropped(recording_);
        fineTuneOpen_ = false;
        auto reload = loadPlayer();
        co_await std::move(reload);
        if (!self)
            co_return;
        cropping_ = false;
        Q_EMIT changed();
        Q_EMIT notice(QStringLiteral("Recording cropped"), 4000);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        cropping_ = false;
        Q_EMIT changed();
        Q_EMIT notice(QStringLiteral("Failed to crop: ") + errorText(e), 0);
    }
}

void RecordingTrimModel::start()
{
    if (started_)
        return;
    started_ = true;
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    const auto own = recording_.duration();
    // Without a length of its own, only the player can tell one.
    if (!hasToken(token) || !own || own->count() <= 0) {
        detach(loadPlayer(), QStringLiteral("recording preview"));
        return;
    }
    loading_ = false;
    loadError_.reset();
    duration_ = own->count() / 1000.0;
    trimStart_ = 0;
    trimEnd_ = *duration_;
    parked_ = 0.0;
    Q_EMIT changed();
    detach(loadWaveform(*token, ++load_), QStringLiteral("recording waveform"));
}

QCoro::Task<bool> RecordingTrimModel::ensurePlayer()
{
    const QPointer<RecordingTrimModel> self(this);
    if (playerHolds())
        co_return true;
    if (playerLoading_) {
        co_await qCoro(this, &RecordingTrimModel::playerLoadEnded);
        co_return self && playerHolds();
    }
    playerLoading_ = true;
    Q_EMIT changed();
    {
        auto loading = loadInto(false);
        co_await std::move(loading);
    }
    if (!self)
        co_return false;
    playerLoading_ = false;
    Q_EMIT changed();
    Q_EMIT playerLoadEnded();
    co_return playerHolds();
}

void RecordingTrimModel::playPause() { detach(togglePlay(), QStringLiteral("preview play")); }

void RecordingTrimModel::skip(bool forward)
{
    const double step = skipSeconds();
    detach(seekTo(position() + (forward ? step : -step)), QStringLiteral("preview skip"));
}

void RecordingTrimModel::seek(double seconds) { detach(seekTo(seconds), QStringLiteral("preview seek")); }

void RecordingTrimModel::scrubTo(double seconds)
{
    scrub_ = seconds;
    Q_EMIT changed();
}

void RecordingTrimModel::endScrub(double seconds) { detach(commitScrub(seconds), QStringLiteral("preview scrub")); }

void RecordingTrimModel::setTrim(double start, double end)
{
    // A handle is a use of the preview: the audio's real length may move the end.
    if (!playerHolds() && !playerLoading_)
        detach([](RecordingTrimModel *self) -> QCoro::Task<void> { co_await self->ensurePlayer(); }(this),
               QStringLiteral("recording preview"));
    const double length = duration_.value_or(0);
    const double s = std::clamp(start, 0.0, length);
    const double e = std::clamp(end, s, length);
    if (s == trimStart_ && e == trimEnd_)
        return;
    trimStart_ = s;
    trimEnd_ = e;
    Q_EMIT changed();
}

void RecordingTrimModel::setFineTune(double value)
{
    if (fineTuneForStart_)
        trimStart_ = std::clamp(value, 0.0, trimEnd_);
    else
        trimEnd_ = std::clamp(value, trimStart_, duration_.value_or(0));
    Q_EMIT changed();
}

void RecordingTrimModel::fineTune(bool forStart) { detach(openFineTune(forStart), QStringLiteral("fine-tune")); }
void RecordingTrimModel::closeFineTunePanel() { detach(closeFineTune(), QStringLiteral("fine-tune")); }
void RecordingTrimModel::cropToSelection() { detach(crop(), QStringLiteral("crop")); }

void RecordingTrimModel::changeVolume(double volume)
{
    if (audio_)
        audio_->changeVolume(volume);
}

void RecordingTrimModel::toggleMute()
{
    if (audio_)
        audio_->mute();
}

} // namespace wavorly
