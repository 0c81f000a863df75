#include "providers/recordings/RecordingEditModel.h"

#include "core/Async.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "services/RecordingsApi.h"

namespace wavorly {

RecordingEditModel::RecordingEditModel(RecordingEditDependencies deps, Recording recording, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), recording_(std::move(recording)), audio_(deps_.audio)
{
    title_ = recording_.trackTitle;
    artist_ = recording_.artist;
    album_ = recording_.album;
    stationName_ = recording_.stationName;
    description_ = recording_.description;
    folderChoice_ = recording_.folderId;
    songDetailsOpen_ = !(recording_.source == RecordingSource::Mic && artist_.isEmpty() && album_.isEmpty());
    tags_ = recording_.tags;
    trim_ = new RecordingTrimModel(deps_, recording_, this);
    connect(trim_, &RecordingTrimModel::changed, this, &RecordingEditModel::busyChanged);
    connect(trim_, &RecordingTrimModel::cropped, this, [this](const Recording &r) {
        recording_ = r;
        Q_EMIT recordingChanged();
    });
    connect(trim_, &RecordingTrimModel::notice, this, &RecordingEditModel::notice);
    if (deps_.folders)
        connect(deps_.folders, &FoldersNotifier::stateChanged, this, &RecordingEditModel::folderChanged);
    for (auto changed : {&RecordingEditModel::fieldsChanged, &RecordingEditModel::tagsChanged,
                         &RecordingEditModel::folderChanged, &RecordingEditModel::recordingChanged})
        connect(this, changed, this, &RecordingEditModel::editedChanged);
}

bool RecordingEditModel::edited() const
{
    const auto differs = [](const QString &typed, const QString &was) { return typed.trimmed() != was.trimmed(); };
    return differs(title_, recording_.trackTitle) || differs(artist_, recording_.artist)
        || differs(album_, recording_.album) || differs(stationName_, recording_.stationName)
        || differs(description_, recording_.description) || tags_ != recording_.tags
        || !tagInput_.trimmed().isEmpty() || (folderPicked_ && folderChoice_ != recording_.folderId);
}

// The preview goes whenever the editor does; nobody waits for the stop.
RecordingEditModel::~RecordingEditModel()
{
    if (audio_ && (trim_->playerHolds() || trim_->playerLoading()))
        detach(audio_->stop(), QStringLiteral("closing the recording editor"));
}

QString RecordingEditModel::folderLabel() const
{
    const QString path = deps_.folders ? deps_.folders->pathLabel(folderChoiceVariant()) : QString();
    return path.isEmpty() ? QStringLiteral("Recordings (top level)") : path;
}

MetadataChange RecordingEditModel::change() const
{
    MetadataChange c;
    c.trackTitle = title_.trimmed();
    c.artist = artist_.trimmed();
    c.album = album_.trimmed();
    c.stationName = stationName_.trimmed();
    c.description = description_.trimmed();
    c.tags = tags_;
    if (folderPicked_) {
        if (folderChoice_)
            c.folderId = folderChoice_;
        else
            c.moveToRoot = true;
    }
    return c;
}

void RecordingEditModel::setSaving(bool saving)
{
    if (saving_ == saving)
        return;
    saving_ = saving;
    Q_EMIT busyChanged();
}

QCoro::Task<void> RecordingEditModel::save()
{
    if (saving_)
        co_return;
    const QPointer<RecordingEditModel> self(this);
    setSaving(true);
    try {
        const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
        if (!token || token->isEmpty() || !deps_.library)
            throw WavorlyException(QStringLiteral("Not logged in"));
        auto pending = deps_.library->updateRecording(recording_.id, change());
        co_await std::move(pending);
        if (self)
            Q_EMIT saved();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setSaving(false);
        Q_EMIT notice(QStringLiteral("Failed to save: ") + errorText(e), 0);
    }
}

void RecordingEditModel::submit()
{
    if (!busy())
        detach(save(), QStringLiteral("saving a recording"));
}

void RecordingEditModel::addTag(const QString &text)
{
    const QString tag = text.trimmed();
    if (!tag.isEmpty() && !tags_.contains(tag, Qt::CaseSensitive)) {
        tags_.append(tag);
        Q_EMIT tagsChanged();
    }
    tagInput_.clear();
    Q_EMIT fieldsChanged();
}

void RecordingEditModel::removeTag(const QString &tag)
{
    if (tags_.removeOne(tag))
        Q_EMIT tagsChanged();
}

void RecordingEditModel::swapArtistTitle()
{
    std::swap(artist_, title_);
    Q_EMIT fieldsChanged();
}

void RecordingEditModel::openSongDetails()
{
    if (songDetailsOpen_)
        return;
    songDetailsOpen_ = true;
    Q_EMIT fieldsChanged();
}

void RecordingEditModel::chooseFolder(const QVariant &folderId)
{
    const QString id = folderId.isValid() && !folderId.isNull() ? folderId.toString() : QString();
    folderChoice_ = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    folderPicked_ = true;
    Q_EMIT folderChanged();
}

} // namespace wavorly
