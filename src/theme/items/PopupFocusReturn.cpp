#include "theme/items/PopupFocusReturn.h"

namespace wavorly {

namespace {

bool showsMark(QQuickItem *item) { return item && item->property("visualFocus").toBool(); }

bool lies(QQuickItem *item, QQuickItem *in)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (at == in)
            return true;
    return false;
}

} // namespace

PopupFocusReturn::PopupFocusReturn(QObject *parent) : QObject(parent) {}

void PopupFocusReturn::setWindow(QQuickWindow *window)
{
    if (window_ == window)
        return;
    disconnect(watch_);
    window_ = window;
    openers_.clear();
    focused_ = window ? window->activeFocusItem() : nullptr;
    focusedByKeys_ = showsMark(focused_);
    if (window)
        watch_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &PopupFocusReturn::focusMoved);
    Q_EMIT windowChanged();
}

QQuickItem *PopupFocusReturn::popupHolding(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem"))
            return at;
    return nullptr;
}

void PopupFocusReturn::focusMoved()
{
    QQuickItem *now = window_ ? window_->activeFocusItem() : nullptr;
    QQuickItem *popup = popupHolding(now);
    if (popup && !openers_.contains(popup) && popupHolding(focused_) != popup) {
        openers_.insert(popup, {focused_, focusedByKeys_});
        const QPointer<QQuickItem> watched(popup);
        connect(popup, &QQuickItem::visibleChanged, this, [this, watched] {
            if (watched && !watched->isVisible())
                popupHidden(watched);
        });
        connect(popup, &QObject::destroyed, this, [this, popup] { openers_.remove(popup); });
    }
    focused_ = now;
    focusedByKeys_ = showsMark(now);
    // A control learns why it got the focus just after the window moves it.
    QMetaObject::invokeMethod(
        this,
        [this, at = QPointer<QQuickItem>(now)] {
            if (at && at == focused_)
                focusedByKeys_ = showsMark(at);
        },
        Qt::QueuedConnection);
}

void PopupFocusReturn::popupHidden(QQuickItem *popup)
{
    disconnect(popup, nullptr, this, nullptr);
    const Opener opener = openers_.take(popup);
    // A popup opened from this one (a dialog from a menu's entry) goes back to where this one came from.
    for (Opener &other : openers_)
        if (other.item && lies(other.item, popup))
            other = opener;
    // The popup hands the focus to the window's content, and its closed() handlers may move it on:
    // look once all that is done.
    QMetaObject::invokeMethod(
        this, [this, opener] { giveBack(opener); }, Qt::QueuedConnection);
}

void PopupFocusReturn::giveBack(const Opener &opener)
{
    QQuickItem *to = opener.item;
    if (!window_ || !to || to->window() != window_ || !to->isVisible() || !to->isEnabled())
        return;
    QQuickItem *at = window_->activeFocusItem();
    if (popupHolding(at))
        return;
    // Where a closing popup leaves the focus by itself: the window's content, or the opener without
    // its mark. Anything else was chosen.
    const auto *content = window_->property("contentItem").value<QQuickItem *>();
    const bool leftAlone = !at || at == window_->contentItem() || at == content || at == to;
    if (!leftAlone)
        return;
    if (at == to) {
        if (opener.byKeys && !showsMark(to) && to->metaObject()->indexOfProperty("focusReason") >= 0)
            to->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
        return;
    }
    to->forceActiveFocus(opener.byKeys ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

} // namespace wavorly
