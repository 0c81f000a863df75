#include "theme/items/FocusByKeys.h"

#include "theme/items/ItemTree.h"
#include "theme/items/PopupFocusReturn.h"

#include <QEvent>

namespace wavorly {

namespace {

bool isKeyReason(int reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// The popup object behind a popup's item: the one that says whether it has finished opening.
QObject *popupOf(QQuickItem *popupItem)
{
    for (QObject *at = popupItem; at; at = at->parent())
        if (at->inherits("QQuickPopup"))
            return at;
    return nullptr;
}

// A control the focus came to for no reason of the keys' takes theirs, so that it shows their mark.
void markAsKeys(QQuickItem *item)
{
    if (!item || item->metaObject()->indexOfProperty("focusReason") < 0)
        return;
    if (!isKeyReason(item->property("focusReason").toInt()))
        item->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
}

} // namespace

FocusByKeys::FocusByKeys(QObject *parent) : QObject(parent) {}

void FocusByKeys::setWindow(QQuickWindow *window)
{
    if (window_ == window)
        return;
    disconnect(watch_);
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    setKeysLead(false);
    if (window) {
        window->installEventFilter(this);
        watch_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusByKeys::focusMoved);
    }
    Q_EMIT windowChanged();
}

void FocusByKeys::setKeysLead(bool lead)
{
    if (keysLead_ == lead)
        return;
    keysLead_ = lead;
    Q_EMIT keysLeadChanged();
}

bool FocusByKeys::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        setKeysLead(true);
        // What the key itself moves (a list's current row, a screen it opens) is the keys' doing; a
        // hand-back queued behind it is not.
        if (!inKey_) {
            inKey_ = true;
            QMetaObject::invokeMethod(this, [this] { inKey_ = false; }, Qt::QueuedConnection);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setKeysLead(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusByKeys::focusMoved()
{
    QQuickItem *at = window_ ? window_->activeFocusItem() : nullptr;
    QQuickItem *popup = PopupFocusReturn::popupHolding(at);
    if (popup != lastPopup_) {
        // A popup that takes the focus while the keys lead was opened by them.
        keyedPopup_ = popup && keysLead_ ? popup : nullptr;
        lastPopup_ = popup;
    }
    const bool byKeys = popup ? keysLead_ && popup == keyedPopup_ : inKey_;
    if (!at || !byKeys)
        return;
    markAsKeys(at);
    // A control learns why it got the focus just after the window moves it: once more after that.
    QMetaObject::invokeMethod(
        this,
        [this, item = QPointer<QQuickItem>(at)] {
            if (item && window_ && window_->activeFocusItem() == item)
                markAsKeys(item);
        },
        Qt::QueuedConnection);
    if (popup && !at->activeFocusOnTab())
        handOn(popup);
}

void FocusByKeys::handOn(QQuickItem *popup)
{
    // A dialog focuses its own first choice once it has opened: only what is left then is handed on.
    QObject *object = popupOf(popup);
    if (object && !object->property("opened").toBool()) {
        const QMetaObject *meta = object->metaObject();
        const int signal = meta->indexOfSignal("opened()");
        if (signal >= 0) {
            connect(object, meta->method(signal), this,
                    metaObject()->method(metaObject()->indexOfSlot("popupOpened()")), Qt::UniqueConnection);
            return;
        }
    }
    QMetaObject::invokeMethod(
        this, [this, watched = QPointer<QQuickItem>(popup)] { giveFirst(watched); }, Qt::QueuedConnection);
}

void FocusByKeys::popupOpened()
{
    QObject *object = sender();
    disconnect(object, nullptr, this, nullptr);
    auto *popup = object ? object->property("popupItem").value<QQuickItem *>() : nullptr;
    if (!popup)
        popup = keyedPopup_;
    QMetaObject::invokeMethod(
        this, [this, watched = QPointer<QQuickItem>(popup)] { giveFirst(watched); }, Qt::QueuedConnection);
}

void FocusByKeys::giveFirst(QQuickItem *popup)
{
    if (!popup || !window_ || !keysLead_ || popup != keyedPopup_)
        return;
    QQuickItem *at = window_->activeFocusItem();
    // The popup chose a control meanwhile (its own first choice, a field), or lost the focus.
    if (!at || !liesIn(at, popup) || at->activeFocusOnTab())
        return;
    QQuickItem *first = popup->nextItemInFocusChain(true);
    if (first && first != popup && liesIn(first, popup))
        first->forceActiveFocus(Qt::TabFocusReason);
}

} // namespace wavorly
