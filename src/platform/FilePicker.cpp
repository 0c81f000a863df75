#include "platform/FilePicker.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDebug>
#include <QFileDialog>
#include <QPointer>

namespace wavorly {

QCoro::Task<std::optional<QString>> DialogFilePicker::pickOne(QString title, QStringList extensions)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning() << "file dialog: the app runs without widgets";
        co_return std::nullopt;
    }
    QStringList patterns;
    for (const QString &extension : std::as_const(extensions))
        patterns << QStringLiteral("*.") + extension;
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(title + QStringLiteral(" (") + patterns.join(u' ') + u')');
    dialog->open();
    // Not exec(): a nested event loop would run the app's coroutines from inside this one.
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace wavorly
