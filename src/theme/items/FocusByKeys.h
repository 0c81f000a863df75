#pragma once
// Shows the keys' mark wherever the focus goes while the user works the keyboard, as browsers decide
// what :focus-visible rings. Qt marks only a control that Tab reached, so a list's arrows, a dialog
// that focuses its own button, a screen that picks its first control or a focus handed back all left
// the control unmarked. While the keyboard leads (its last press came after the pointer's), a control
// the focus moves to gets the keys' reason; a popup that takes the focus for itself then hands it to
// its first control (a menu's first entry lights up, as Down would). The pointer's press ends it.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace wavorly {

class FocusByKeys : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool keysLead READ keysLead NOTIFY keysLeadChanged)

public:
    explicit FocusByKeys(QObject *parent = nullptr);

    QQuickWindow *window() const { return window_; }
    void setWindow(QQuickWindow *window);
    bool keysLead() const { return keysLead_; }

Q_SIGNALS:
    void windowChanged();
    void keysLeadChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setKeysLead(bool lead);
    void focusMoved();
    // Gives a popup's first control the focus when the popup kept it for itself, once it has opened.
    void handOn(QQuickItem *popup);
    void giveFirst(QQuickItem *popup);

private Q_SLOTS:
    void popupOpened();

private:
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection watch_;
    bool keysLead_ = false;
    bool inKey_ = false;                // a key event is being delivered
    QPointer<QQuickItem> lastPopup_;    // the popup that held the focus last, if any
    QPointer<QQuickItem> keyedPopup_;   // the popup holding the focus, when the keys opened it
};

} // namespace wavorly
