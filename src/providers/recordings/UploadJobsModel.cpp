/*
 * Holds the upload rows in jobs_ and, beside them, at_, which finds a row by its id without a
 * search through the list. Both change together between the begin and end calls of the Qt model,
 * so a view that reacts to the signals finds them in step. The answers of replace(), remove() and
 * reset() let the caller signal only real changes.
 */
#include "providers/recordings/UploadJobsModel.h"

namespace wavorly {

void UploadJobsModel::append(QList<UploadJob> more)
{
    if (more.isEmpty())
        return;
    const qsizetype first = jobs_.size();
    // The last row is inclusive: three jobs added to five take rows 5 to 7.
    beginInsertRows({}, int(first), int(first + more.size() - 1));
    for (const UploadJob &job : std::as_const(more))
        at_.append(job.id);
    jobs_.append(std::move(more));
    endInsertRows();
}

bool UploadJobsModel::replace(const UploadJob &job)
{
    const std::optional<qsizetype> found = at_.at(job.id);
    if (!found)
        return false;
    const qsizetype row = *found;
    if (jobs_.at(row) == job)
        return false;
    jobs_[row] = job;
    const QModelIndex changed = index(int(row));
    Q_EMIT dataChanged(changed, changed);
    return true;
}

bool UploadJobsModel::remove(const QString &id)
{
    const std::optional<qsizetype> found = at_.at(id);
    if (!found)
        return false;
    const qsizetype row = *found;
    beginRemoveRows({}, int(row), int(row));
    jobs_.removeAt(row);
    // Given the shortened list to read ids from, so jobs_ must lose its row first.
    at_.remove(id, jobs_.size(), [this](qsizetype i) { return jobs_.at(i).id; });
    endRemoveRows();
    return true;
}

bool UploadJobsModel::reset(QList<UploadJob> jobs)
{
    if (jobs == jobs_)
        return false;
    beginResetModel();
    jobs_ = std::move(jobs);
    at_.recount(jobs_.size(), [this](qsizetype i) { return jobs_.at(i).id; });
    endResetModel();
    return true;
}

int UploadJobsModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; a count here would make views treat the list as a tree.
    return parent.isValid() ? 0 : int(jobs_.size());
}

QVariant UploadJobsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UploadJob &job = jobs_.at(index.row());
    switch (role) {
    case JobRole:
        return QVariant::fromValue(job);
    case IdRole:
        return job.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> UploadJobsModel::roleNames() const
{
    return {{JobRole, "job"}, {IdRole, "jobId"}};
}

} // namespace wavorly
