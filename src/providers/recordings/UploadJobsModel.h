#pragma once
// The upload rows the recordings screen shows, as a list model that signals each row it adds, changes or
// removes: thousands of waiting uploads must not rebuild the view, or copy the list, at every step.

#include "providers/RowPositions.h"
#include "providers/recordings/UploadsNotifier.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

namespace wavorly {

class UploadJobsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { JobRole = Qt::UserRole + 1, IdRole };

    using QAbstractListModel::QAbstractListModel;

    const QList<UploadJob> &jobs() const { return jobs_; }
    bool contains(const QString &id) const { return at_.contains(id); }

    void append(QList<UploadJob> more);
    // Each answers whether the rows changed; an id not shown changes nothing.
    bool replace(const UploadJob &job);
    bool remove(const QString &id);
    // Another account's rows: the one place that resets.
    bool reset(QList<UploadJob> jobs);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<UploadJob> jobs_;
    RowPositions at_;
};

} // namespace wavorly
