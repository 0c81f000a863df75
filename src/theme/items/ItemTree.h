#pragma once
// Small questions about the item tree that the focus helpers share.

#include <QQuickItem>

namespace wavorly {

// Whether `item` is `in` or lies inside it (a null item lies nowhere).
inline bool liesIn(const QQuickItem *item, const QQuickItem *in)
{
    return item && in && (item == in || in->isAncestorOf(item));
}

} // namespace wavorly
