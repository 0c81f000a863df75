#pragma once
// Gives the keyboard focus back to the control that opened a popup (a dialog, menu, sheet or drawer)
// once the popup has closed, by Escape or by a choice, so the next Tab goes on from there, with the
// keyboard's mark when the control had it. One per window: it follows the window's focus into and out
// of the popups, so no popup needs code of its own. A choice that put the focus somewhere on purpose
// (another popup, a new screen, a field) keeps it there; an opener that is gone or hidden gets nothing.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace wavorly {

class PopupFocusReturn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit PopupFocusReturn(QObject *parent = nullptr);

    QQuickWindow *window() const { return window_; }
    void setWindow(QQuickWindow *window);

    // The popup's own item that `item` lies in; none for an item of the window's content.
    static QQuickItem *popupHolding(QQuickItem *item);

Q_SIGNALS:
    void windowChanged();

private:
    struct Opener
    {
        QPointer<QQuickItem> item;
        bool byKeys = false; // it showed the keyboard's mark when the popup took the focus
    };

    void focusMoved();
    void popupHidden(QQuickItem *popup);
    void giveBack(const Opener &opener);

    QPointer<QQuickWindow> window_;
    QMetaObject::Connection watch_;
    QPointer<QQuickItem> focused_;
    bool focusedByKeys_ = false;
    QHash<QQuickItem *, Opener> openers_; // by the popup's item, while it shows
};

} // namespace wavorly
