#pragma once
// The run command's stand-in keeps what users made (recordings and their audio, own stations, edits,
// schedules, alarms, subscriptions, admin decisions) across runs: the server's kept stores go into one
// JSON file, uploaded audio into a folder beside it ("<file>.audio", one file per content), both
// owner-only and written atomically. Tests keep their fresh in-memory server and never use this.

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace wavorly::test {

class StandinServer;

class StandinDataFile
{
public:
    // Lives on a thread with an event loop (the program's main thread): saves run there.
    StandinDataFile(StandinServer &server, QString path,
                    std::chrono::milliseconds saveDelay = std::chrono::milliseconds(300));
    ~StandinDataFile();
    StandinDataFile(const StandinDataFile &) = delete;
    StandinDataFile &operator=(const StandinDataFile &) = delete;

    // Before the server starts: puts the file's data into the stores. No file is a first run. A damaged
    // file is moved aside ("<file>.damaged-<time>") and the stores keep their demo data; when it cannot
    // be moved, nothing is ever saved over it. What happened goes into `notes`, one line each.
    void load(QStringList *notes);
    // From now on every change is saved at most `saveDelay` after it.
    void watch();
    // Writes now, when anything changed since the last write. False (with the reason) when the file
    // or an audio file could not be written; what the file held before is then still there.
    bool save(QString *error = nullptr);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace wavorly::test
