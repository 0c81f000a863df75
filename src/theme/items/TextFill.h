#pragma once
// Puts a text into a text editor (a TextEdit or TextArea) as a binding to its `text` would, but a long
// one a slice per event-loop turn: laying out a document of some megabytes at once holds the window
// for seconds. While it fills, `filling` is true (the editor should take no typing) and its undo history
// records nothing, so an undo never takes a slice back out.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace wavorly {

class TextFill : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool filling READ filling NOTIFY fillingChanged)

public:
    // Up to this many characters go in at once, through the editor's own `text`.
    static constexpr qsizetype kAtOnce = 64 * 1024;
    // About this many characters per turn, cut at a line's end.
    static constexpr qsizetype kSlice = 32 * 1024;

    using QObject::QObject;
    QQuickItem *target() const { return target_; }
    void setTarget(QQuickItem *target);
    QString text() const { return text_; }
    // Every write fills again, as a binding's new evaluation would, unless the editor still holds exactly
    // what the last fill put there.
    void setText(const QString &text);
    bool filling() const { return filling_; }

Q_SIGNALS:
    void targetChanged();
    void textChanged();
    void fillingChanged();

private:
    void fill();
    void step(quint64 run);
    void setFilling(bool filling);

    QPointer<QQuickItem> target_;
    QString text_;
    qsizetype at_ = 0;
    quint64 run_ = 0;
    bool filling_ = false;
    // The editor holds what the last fill put there (nothing typed or set since).
    bool holdsFill_ = false;
};

} // namespace wavorly
