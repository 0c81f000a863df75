#pragma once
// How much a download may write to the volume of its folder: a body that never ends fails while the disk
// still has room to spare, not once it is full. The budget is the free space beyond a reserve; it is
// looked at again as the writing goes on, so whatever else fills the disk meanwhile counts too.

#include <QString>
#include <optional>

namespace wavorly {

class DiskBudget
{
public:
    static constexpr qint64 kMiB = 1024 * 1024;
    // The space left free: 1 % of the volume, at least 512 MiB.
    static qint64 standardReserve(qint64 volumeBytes);

    // `reserve` none: the standard reserve of the folder's volume. A folder whose volume cannot be read
    // has no budget of its own.
    explicit DiskBudget(QString folder, std::optional<qint64> reserve = std::nullopt);
    // A budget of so many bytes, whatever the disk says (the disk is never looked at).
    static DiskBudget ofBytes(qint64 bytes);

    // Whether the folder's volume has next to no room left: after a failed write there, the reason.
    static bool isFull(const QString &folder);

    // Why a body of `length` bytes cannot be kept; none when it fits.
    std::optional<QString> refusesLength(qint64 length) const;
    // Why writing must stop once `written` bytes are in the file; none while they fit.
    std::optional<QString> refusesWritten(qint64 written);

private:
    void look(qint64 written);

    DiskBudget() = default;

    QString folder_;
    bool fixed_ = false;
    std::optional<qint64> reserve_;
    std::optional<qint64> limit_;
    qint64 nextLook_ = 0;
};

} // namespace wavorly
