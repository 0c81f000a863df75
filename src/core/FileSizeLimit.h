#pragma once
// A file-size limit (RLIMIT_FSIZE) sends SIGXFSZ, whose default ends the process: a capture or a take
// that grows past it would take the whole app down. Ignored, the write fails with EFBIG instead and is
// handled like any write error.

namespace wavorly {

// Safe to call any number of times; only the first call changes anything.
void ignoreFileSizeSignal();

} // namespace wavorly
