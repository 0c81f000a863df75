#include "core/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace wavorly {

bool makeOwnerOnlyFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    // One level at a time: QDir::mkpath would give each new parent the umask's mode.
    for (const QString &folder : missing) {
        if (!QDir().mkdir(folder, kOwnerOnlyFolder) && !QFileInfo(folder).isDir())
            return false;
        // mkdir's mode passes through the umask, which may take the owner's own rights away.
        QFile::setPermissions(folder, kOwnerOnlyFolder);
    }
    if (!QFileInfo(target).isDir())
        return false;
    if (missing.isEmpty())
        QFile::setPermissions(target, kOwnerOnlyFolder);
    return true;
}

bool restrictToOwner(QFileDevice &file) { return file.setPermissions(kOwnerOnlyFile); }

bool makeOwnerOnlyFile(const QString &path)
{
    if (QFileInfo::exists(path))
        return QFile::setPermissions(path, kOwnerOnlyFile);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile))
        return false;
    return restrictToOwner(file);
}

} // namespace wavorly
