#pragma once
// An audio source for the upload queue: a file the user picked, or a finished microphone take.

#include <QCoroTask>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

namespace wavorly {

struct PickedAudio
{
    // The file name sent to the server.
    QString name;
    // Its length in bytes.
    qint64 length = 0;
    // Called once, when the upload starts: the bytes to send, read as the upload goes (never loaded
    // into memory as a whole). None or a closed device when the source cannot be read any more.
    std::function<std::unique_ptr<QIODevice>()> open;
    // Optional. The queue runs it exactly once for every queued source: after its upload has ended, or
    // when the job was dismissed before it ran. `uploaded` is true only when the server confirmed the
    // upload with a 2xx answer; after a failure, a skip or anything else it is false, and the source
    // must stay where it is (a microphone take deletes its file only when `uploaded` is true, so a
    // failed upload loses nothing).
    std::function<QCoro::Task<void>(bool uploaded)> cleanup;
};

} // namespace wavorly
