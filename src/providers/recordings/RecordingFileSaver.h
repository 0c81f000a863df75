#pragma once
// Saving a recording to a file of the user's choice: the save dialog proposes a readable name, and the
// audio streams from the server into that file.
//
// The chosen file is replaced only by a complete download: the bytes go to a temporary file beside it,
// which takes its place once the body has ended with as many bytes as the server announced. A refused,
// broken, short or overlong download raises and leaves an existing file as it was; so does one that
// stalls for the client's idle limit, or that would leave less than a reserve free on the disk (a body
// without an end).

#include "core/DiskBudget.h"
#include "models/Recording.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class FilePicker;
class RecordingsApi;

// The proposed file name: an upload's own name without its last extension, else the title (or the
// station) and the UTC start as "yyyy-MM-dd HHmm", else "Recording " and that stamp; with the audio's
// extension.
QString suggestedFilename(const Recording &recording);

// "Saved to <path>" once the file is written; none when the user cancelled the dialog. `budget`: what
// the file may take, by default the free space of its disk beyond DiskBudget's standard reserve.
QCoro::Task<std::optional<QString>> saveRecordingFile(std::shared_ptr<RecordingsApi> api, std::optional<QString> token,
                                                      Recording recording, std::shared_ptr<FilePicker> picker,
                                                      std::optional<DiskBudget> budget = std::nullopt);

// The row menu's "Save file…" for views: asks, downloads and reports in snack bars.
class RecordingFileSaver : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::function<std::shared_ptr<RecordingsApi>()> api;
        std::function<std::optional<QString>()> accessToken;
        std::shared_ptr<FilePicker> picker;
        // Shows a snack bar for so many milliseconds; hides the current one.
        std::function<void(const QString &, int)> show;
        std::function<void()> hide;
    };
    explicit RecordingFileSaver(Dependencies deps, QObject *parent = nullptr);

    // Signed out it does nothing.
    QCoro::Task<void> saveRecording(Recording recording);
    Q_INVOKABLE void save(const QVariant &recording);

Q_SIGNALS:
    void finished();

private:
    Dependencies deps_;
};

} // namespace wavorly
