#pragma once
// Files and folders that hold the user's own data (preferences with the device id, crash reports,
// caches) are for that user alone: 0700 folders and 0600 files, whatever umask the app started with.

#include <QFileDevice>
#include <QString>

namespace wavorly {

inline constexpr QFileDevice::Permissions kOwnerOnlyFolder{QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner};
inline constexpr QFileDevice::Permissions kOwnerOnlyFile{QFileDevice::ReadOwner | QFileDevice::WriteOwner};

// Makes the folder and every missing parent owner-only; a folder that already existed at `path`
// is narrowed too. Returns whether the folder exists.
bool makeOwnerOnlyFolder(const QString &path);

// Narrows an open file (a QSaveFile's temporary file before anything is written to it).
bool restrictToOwner(QFileDevice &file);

// Creates an empty owner-only file when there is none, else narrows the one there.
bool makeOwnerOnlyFile(const QString &path);

} // namespace wavorly
