#include "core/DiskBudget.h"

#include <QStorageInfo>
#include <algorithm>
#include <limits>

namespace wavorly {

namespace {
// Asking the system for the free space is a system call and a walk of the mount table: not per piece.
constexpr qint64 kLookEvery = 16 * DiskBudget::kMiB;
// Less than this free counts as full: a write fails there long before the last byte is taken.
constexpr qint64 kFullBelow = DiskBudget::kMiB;

QString mib(qint64 bytes) { return QString::number(bytes / DiskBudget::kMiB); }
} // namespace

qint64 DiskBudget::standardReserve(qint64 volumeBytes) { return std::max(512 * kMiB, volumeBytes / 100); }

DiskBudget::DiskBudget(QString folder, std::optional<qint64> reserve) : folder_(std::move(folder)), reserve_(reserve)
{
    look(0);
}

DiskBudget DiskBudget::ofBytes(qint64 bytes)
{
    DiskBudget budget;
    budget.fixed_ = true;
    budget.reserve_ = 0;
    budget.limit_ = bytes;
    return budget;
}

bool DiskBudget::isFull(const QString &folder)
{
    const QStorageInfo volume(folder);
    return volume.isValid() && volume.isReady() && volume.bytesAvailable() < kFullBelow;
}

void DiskBudget::look(qint64 written)
{
    nextLook_ = written + kLookEvery;
    if (fixed_)
        return;
    const QStorageInfo volume(folder_);
    if (!volume.isValid() || !volume.isReady())
        return;
    if (!reserve_)
        reserve_ = standardReserve(volume.bytesTotal());
    // What is in the file already no longer shows as free.
    const qint64 limit = written + volume.bytesAvailable() - *reserve_;
    limit_ = std::min(limit_.value_or(std::numeric_limits<qint64>::max()), limit);
}

std::optional<QString> DiskBudget::refusesLength(qint64 length) const
{
    if (!limit_ || length <= *limit_)
        return std::nullopt;
    return QStringLiteral("The file of %1 MiB does not fit: %2 has %3 MiB to spare")
        .arg(mib(length), folder_, mib(std::max<qint64>(0, *limit_)));
}

std::optional<QString> DiskBudget::refusesWritten(qint64 written)
{
    if (written >= nextLook_)
        look(written);
    if (!limit_ || written <= *limit_)
        return std::nullopt;
    return QStringLiteral("Stopped after %1 MiB: the disk of %2 would keep less than %3 MiB free")
        .arg(mib(written), folder_, mib(reserve_.value_or(0)));
}

} // namespace wavorly
