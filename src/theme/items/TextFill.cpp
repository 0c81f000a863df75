/*
 * Fills the target's document either in one write or through a chain of zero-delay timer steps.
 * Each fill takes a new run_ number, which retires steps still queued from an earlier fill.
 * holdsFill_ and the document's modified flag together tell setText whether an equal text can be
 * skipped.
 */
#include "theme/items/TextFill.h"

#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace wavorly {

namespace {
QTextDocument *documentOf(QQuickItem *editor)
{
    auto *quick = editor ? editor->property("textDocument").value<QQuickTextDocument *>() : nullptr;
    return quick ? quick->textDocument() : nullptr;
}
} // namespace

void TextFill::setTarget(QQuickItem *target)
{
    if (target_ == target)
        return;
    target_ = target;
    Q_EMIT targetChanged();
    holdsFill_ = false;
    fill();
}

void TextFill::setText(const QString &text)
{
    QTextDocument *document = documentOf(target_);
    if (text == text_ && holdsFill_ && !filling_ && document && !document->isModified())
        return;
    const bool changed = text != text_;
    text_ = text;
    if (changed)
        Q_EMIT textChanged();
    fill();
}

void TextFill::fill()
{
    ++run_;
    holdsFill_ = false;
    QTextDocument *document = documentOf(target_);
    if (!document) {
        setFilling(false);
        return;
    }
    if (text_.size() <= kAtOnce) {
        // A long fill cut short by this one left undo switched off.
        if (filling_)
            document->setUndoRedoEnabled(true);
        target_->setProperty("text", text_);
        // A later edit sets the flag again, which is how setText learns that the editor has
        // drifted from text_.
        document->setModified(false);
        holdsFill_ = true;
        setFilling(false);
        return;
    }
    // No undo steps for the slices; turning it back on at the end starts an empty history.
    document->setUndoRedoEnabled(false);
    at_ = 0;
    setFilling(true);
    step(run_);
}

void TextFill::step(quint64 run)
{
    QTextDocument *document = documentOf(target_);
    if (run != run_ || !document)
        return;
    qsizetype end = qMin(text_.size(), at_ + kSlice);
    if (end < text_.size()) {
        // The cut falls after the first line break at or past the slice size: with a break at
        // 32800, the first slice ends at 32801. Without one, the whole rest goes in now.
        const qsizetype lineEnd = text_.indexOf(u'\n', end);
        end = lineEnd < 0 ? text_.size() : lineEnd + 1;
    }
    const QString slice = text_.mid(at_, end - at_);
    if (at_ == 0) {
        // The first slice replaces whatever the editor held; later ones append.
        document->setPlainText(slice);
    } else {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(slice);
    }
    at_ = end;
    if (at_ < text_.size()) {
        QTimer::singleShot(0, this, [this, run] { step(run); });
        return;
    }
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    // Set before filling turns false, so a fillingChanged handler that writes the same text does
    // not start another fill.
    holdsFill_ = true;
    setFilling(false);
}

void TextFill::setFilling(bool filling)
{
    if (filling_ == filling)
        return;
    filling_ = filling;
    Q_EMIT fillingChanged();
}

} // namespace wavorly
