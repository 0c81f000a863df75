#pragma once
// An in-memory list narrowed by a filter text, and whether its filter box shows at all.

#include "providers/KeyedListModel.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace wavorly {

class ListFilter : public KeyedListModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    // The property (or map key) of an item that the filter searches; empty: the item's own text.
    Q_PROPERTY(QString labelProperty READ labelProperty WRITE setLabelProperty NOTIFY labelPropertyChanged)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
    Q_PROPERTY(int minItems READ minItems WRITE setMinItems NOTIFY minItemsChanged)
    Q_PROPERTY(bool showFilterBox READ showFilterBox NOTIFY showFilterBoxChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ItemRole = Qt::UserRole + 1, LabelRole };
    using LabelOf = std::function<QString(const QVariant &)>;

    explicit ListFilter(QObject *parent = nullptr);

    // The filter rule: the text trimmed and lower-cased; empty passes all, else the lower-cased label
    // (not trimmed) must contain it.
    static bool passes(const QString &label, const QString &filterText);

    QVariantList items() const { return items_; }
    void setItems(const QVariantList &items);
    QString labelProperty() const { return labelProperty_; }
    void setLabelProperty(const QString &name);
    // For C++ owners: a label function instead of a property name.
    void setLabelOf(LabelOf labelOf);
    QString filterText() const { return filterText_; }
    void setFilterText(const QString &text);
    int minItems() const { return minItems_; }
    void setMinItems(int minItems);
    bool showFilterBox() const { return items_.size() >= minItems_; }
    int count() const { return int(rows_.size()); }

    QString labelOf(const QVariant &item) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void itemsChanged();
    void labelPropertyChanged();
    void filterTextChanged();
    void minItemsChanged();
    void showFilterBoxChanged();
    void countChanged();

private:
    // New items are a new list; a new filter text or label keeps the rows that still pass.
    void refilter(bool newItems = false);
    void updateShowFilterBox(bool before);

    QVariantList items_;
    QString labelProperty_;
    LabelOf labelOf_;
    QString filterText_;
    int minItems_ = 40;
    // Source positions of the items that pass, in their order.
    QList<int> rows_;
};

} // namespace wavorly
