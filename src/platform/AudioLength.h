#pragma once
// How long an audio file plays, read from the audio itself by FFmpeg (loaded at run time): what its
// container says, else the end of its last packet. Reads through the given device only, so FFmpeg never
// opens a path or a reference of its own; only audio containers are taken. It may read the whole file:
// call it on a worker thread.

#include <QIODevice>
#include <chrono>
#include <optional>

namespace wavorly {

// None when FFmpeg cannot be loaded, the bytes are no audio container it reads, or it holds no audio.
std::optional<std::chrono::milliseconds> probeAudioLength(QIODevice &device);

} // namespace wavorly
