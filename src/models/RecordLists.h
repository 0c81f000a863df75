#pragma once
// Lists of records, as state holders compare them and hand them to QML.

#include <QList>
#include <QVariantList>

namespace wavorly {

// Records define no equality of their own: two lists hold the same records when their JSON forms match.
template <class T> bool sameRecords(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].toJson().toJson() != b[i].toJson().toJson())
            return false;
    return true;
}

template <class T> QVariantList variantList(const QList<T> &items)
{
    QVariantList out;
    out.reserve(items.size());
    for (const T &item : items)
        out.append(QVariant::fromValue(item));
    return out;
}

} // namespace wavorly
