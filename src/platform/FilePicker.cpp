#include "platform/FilePicker.h"

#include "core/Async.h"

#include <QApplication>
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
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(title + QStringLiteral(" (") + patterns.join(u' ') + u')');
    // Not exec(): a nested event loop would run the app's coroutines from inside this one. A Wakeup,
    // not QCoro's signal awaiter: that one is copied by co_await and never resumed here.
    Wakeup closed;
    int result = QDialog::Rejected;
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [&closed, &result](int r) {
        result = r;
        closed.fire();
    });
    QObject::connect(dialog.data(), &QObject::destroyed, [&closed] {
        if (!closed.fired())
            closed.fire();
    });
    dialog->open();
    co_await closed;
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->disconnect();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace wavorly
