/*
 * Follows one item's window, filters that window's key events and turns the matching ones into
 * signals. A handler answers through accepted_ while the signal is being emitted, and eventFilter
 * returns that answer, so handlers must be connected directly. Changing the item, or moving it to
 * another window, runs follow, which shifts the filter and the focus watch together.
 */
#include "theme/items/TabKeyFilter.h"

#include <QKeyEvent>

namespace wavorly {

namespace {
bool isMoveKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End
        || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}
} // namespace

TabKeyFilter::TabKeyFilter(QObject *parent) : QObject(parent) {}

void TabKeyFilter::setItem(QQuickItem *item)
{
    if (item_ == item)
        return;
    disconnect(windowWatch_);
    item_ = item;
    follow(item ? item->window() : nullptr);
    // The item may enter a window only later or change windows, so the filter has to move with it.
    if (item)
        windowWatch_ = connect(item, &QQuickItem::windowChanged, this, &TabKeyFilter::follow);
    Q_EMIT itemChanged();
}

void TabKeyFilter::follow(QQuickWindow *window)
{
    if (window_ == window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    disconnect(focusWatch_);
    window_ = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // Seeded here so that the first focus change already has a previous item to report.
    focused_ = window->activeFocusItem();
    focusWatch_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, [this] {
        QQuickItem *focused = window_ ? window_->activeFocusItem() : nullptr;
        QQuickItem *previous = focused_;
        focused_ = focused;
        if (focused && item_ && item_->isAncestorOf(focused))
            Q_EMIT focusEntered(focused, previous);
    });
}

bool TabKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched != window_ || !item_ || !item_->isVisible())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keypad arrows count as plain ones; with another modifier the key is left to the control.
    if (moveKeys_ && isMoveKey(key->key()) && !(key->modifiers() & ~Qt::KeypadModifier)) {
        QQuickItem *focused = window_->activeFocusItem();
        if (!focused || (focused != item_ && !item_->isAncestorOf(focused)))
            return false;
        accepted_ = false;
        // A handler may delete this filter, so accepted_ is read only if it still exists.
        const QPointer<TabKeyFilter> self(this);
        Q_EMIT moveKeyPressed(key->key(), focused);
        return self && accepted_;
    }
    // The keys Qt Quick moves the focus with, and no others.
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    QQuickItem *focused = window_->activeFocusItem();
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    if (!focused || focused == item_)
        return false;
    // With the focus outside, the key matters only if Qt's next stop lies inside the item.
    if (!item_->isAncestorOf(focused) && !moveKeys_) {
        QQuickItem *next = focused->nextItemInFocusChain(forward);
        if (!next || !item_->isAncestorOf(next))
            return false;
    }
    accepted_ = false;
    const QPointer<TabKeyFilter> self(this);
    Q_EMIT tabPressed(forward, focused);
    return self && accepted_;
}

} // namespace wavorly
