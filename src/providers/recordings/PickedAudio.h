#pragma once
// An audio source for the upload queue: a file the user picked, or a finished microphone take.

#include <QCoroTask>
#include <QIODevice>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

struct PickedAudio
{
    // How a queued source ended for good.
    enum class End {
        uploaded,  // the server confirmed the upload with a 2xx answer
        dismissed, // the user dismissed its row before it was uploaded
    };

    // The file name sent to the server.
    QString name;
    // Its length in bytes.
    qint64 length = 0;
    // Called when an upload attempt starts (again for a retry): the bytes to send, read as the upload
    // goes (never loaded into memory as a whole). None when the source cannot be read any more.
    std::function<std::unique_ptr<QIODevice>()> open;
    // A file on this computer: the queue then keeps a record of it (PendingUploads) until it ends, so a
    // quit or a crash never loses it and the next start offers it again. `ownsFile`: the file is the
    // app's own (a take), deleted by its cleanup; else it is the user's and is never touched.
    std::optional<QString> path;
    bool ownsFile = false;
    // How long it plays, when that is known (a take's recorded time, a length its record kept); none
    // else, and the upload queue reads it from the file at `path`.
    std::optional<std::chrono::milliseconds> duration;
    // The id the source already goes by (a take has one from its start); a new one else.
    std::optional<QString> id;
    // Optional. Run once, when the source has ended for good. A failed upload is no end: the source
    // stays, with its row offering a retry, so nothing is lost until the user says so.
    std::function<QCoro::Task<void>(End)> cleanup;
};

} // namespace wavorly
