#include "providers/catalogue/ListFilter.h"

#include <QMetaProperty>

namespace wavorly {

ListFilter::ListFilter(QObject *parent) : KeyedListModel(parent) {}

bool ListFilter::passes(const QString &label, const QString &filterText)
{
    const QString needle = filterText.trimmed().toLower();
    return needle.isEmpty() || label.toLower().contains(needle);
}

void ListFilter::setItems(const QVariantList &items)
{
    const bool before = showFilterBox();
    items_ = items;
    refilter(true);
    Q_EMIT itemsChanged();
    updateShowFilterBox(before);
}

void ListFilter::setLabelProperty(const QString &name)
{
    if (labelProperty_ == name)
        return;
    labelProperty_ = name;
    refilter();
    Q_EMIT labelPropertyChanged();
}

void ListFilter::setLabelOf(LabelOf labelOf)
{
    labelOf_ = std::move(labelOf);
    refilter();
}

void ListFilter::setFilterText(const QString &text)
{
    if (filterText_ == text)
        return;
    filterText_ = text;
    refilter();
    Q_EMIT filterTextChanged();
}

void ListFilter::setMinItems(int minItems)
{
    if (minItems_ == minItems)
        return;
    const bool before = showFilterBox();
    minItems_ = minItems;
    Q_EMIT minItemsChanged();
    updateShowFilterBox(before);
}

QString ListFilter::labelOf(const QVariant &item) const
{
    if (labelOf_)
        return labelOf_(item);
    if (labelProperty_.isEmpty())
        return item.toString();
    if (item.metaType() == QMetaType::fromType<QVariantMap>())
        return item.toMap().value(labelProperty_).toString();
    const QByteArray name = labelProperty_.toUtf8();
    if (QObject *object = item.value<QObject *>())
        return object->property(name.constData()).toString();
    // A record (Q_GADGET) stored by value.
    if (const QMetaObject *meta = item.metaType().metaObject()) {
        const int at = meta->indexOfProperty(name.constData());
        if (at >= 0)
            return meta->property(at).readOnGadget(item.constData()).toString();
    }
    return {};
}

int ListFilter::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ListFilter::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariant &item = items_.at(rows_.at(index.row()));
    switch (role) {
    case ItemRole:
        return item;
    case LabelRole:
        return labelOf(item);
    default:
        return {};
    }
}

QHash<int, QByteArray> ListFilter::roleNames() const
{
    return {{ItemRole, "item"}, {LabelRole, "label"}};
}

void ListFilter::refilter(bool newItems)
{
    const int before = count();
    QList<int> next;
    for (int at = 0; at < items_.size(); ++at) {
        if (passes(labelOf(items_.at(at)), filterText_))
            next.append(at);
    }
    if (newItems) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    } else {
        applyRows(rows_, std::move(next), [](int at) { return at; });
    }
    if (count() != before)
        Q_EMIT countChanged();
}

void ListFilter::updateShowFilterBox(bool before)
{
    if (showFilterBox() != before)
        Q_EMIT showFilterBoxChanged();
}

} // namespace wavorly
