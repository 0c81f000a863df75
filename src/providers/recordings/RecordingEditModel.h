#pragma once
// The recording editor: one recording's title, song details, station, folder, notes and tags, sent in
// one change by "Save", and its trim section (RecordingTrimModel). Nothing is written before "Save";
// a crop is done on the server at once. Closing the editor stops the preview.
//
// A save while signed out fails with "Not logged in" and the form stays open with its input: the
// library quietly does nothing without a token, and closing as if saved would lose the user's edits.

#include "models/Recording.h"
#include "providers/recordings/RecordingTrimModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace wavorly {

struct MetadataChange;

class RecordingEditModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::Recording recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString title MEMBER title_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString artist MEMBER artist_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString album MEMBER album_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString stationName MEMBER stationName_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString description MEMBER description_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString tagInput MEMBER tagInput_ NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(bool songDetailsOpen READ songDetailsOpen NOTIFY fieldsChanged)
    Q_PROPERTY(bool showStation READ showStation NOTIFY recordingChanged)
    Q_PROPERTY(QVariant folderChoice READ folderChoiceVariant NOTIFY folderChanged)
    Q_PROPERTY(bool folderPicked READ folderPicked NOTIFY folderChanged)
    // The chosen folder's path, or "Recordings (top level)"; follows renames in the folder tree.
    Q_PROPERTY(QString folderLabel READ folderLabel NOTIFY folderChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY busyChanged)
    // Saving or cropping: the busy layer covers the form and "Save" is off.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(wavorly::RecordingTrimModel *trim READ trim CONSTANT)
    // Something typed or chosen differs from the recording (a tag typed but not added counts): leaving
    // asks first.
    Q_PROPERTY(bool edited READ edited NOTIFY editedChanged)

public:
    RecordingEditModel(RecordingEditDependencies deps, Recording recording, QObject *parent = nullptr);
    ~RecordingEditModel() override;

    const Recording &recording() const { return recording_; }
    QStringList tags() const { return tags_; }
    bool songDetailsOpen() const { return songDetailsOpen_; }
    bool showStation() const { return recording_.source == RecordingSource::Stream; }
    QVariant folderChoiceVariant() const { return folderChoice_ ? QVariant(*folderChoice_) : QVariant(); }
    bool folderPicked() const { return folderPicked_; }
    QString folderLabel() const;
    bool saving() const { return saving_; }
    bool busy() const { return saving_ || trim_->cropping(); }
    RecordingTrimModel *trim() const { return trim_; }
    bool edited() const;

    // The one change "Save" sends: every text trimmed, the tags, the folder only once one was picked.
    MetadataChange change() const;
    QCoro::Task<void> save();

    Q_INVOKABLE void submit();
    Q_INVOKABLE void addTag(const QString &text);
    Q_INVOKABLE void removeTag(const QString &tag);
    Q_INVOKABLE void swapArtistTitle();
    Q_INVOKABLE void openSongDetails();
    // The folder picker's answer: an id, or nothing (undefined, null, "") for the top level.
    Q_INVOKABLE void chooseFolder(const QVariant &folderId);

Q_SIGNALS:
    void recordingChanged();
    void fieldsChanged();
    void tagsChanged();
    void folderChanged();
    void busyChanged();
    void editedChanged();
    void saved();
    // A snack bar: its text and how long it shows (0: the view's default).
    void notice(const QString &text, int durationMs);

private:
    void setSaving(bool saving);

    RecordingEditDependencies deps_;
    Recording recording_;
    QString title_, artist_, album_, stationName_, description_, tagInput_;
    QStringList tags_;
    bool songDetailsOpen_ = true;
    std::optional<QString> folderChoice_;
    bool folderPicked_ = false;
    bool saving_ = false;
    RecordingTrimModel *trim_ = nullptr;
    QPointer<AudioNotifier> audio_;
};

} // namespace wavorly
