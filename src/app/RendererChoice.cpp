#include "app/RendererChoice.h"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>

namespace wavorly {

bool preferSoftwareRenderer(const QProcessEnvironment &environment, const QStringList &renderNodes)
{
    if (!environment.value(QStringLiteral("QT_QUICK_BACKEND")).isEmpty() ||
        !environment.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty())
        return false; // the user's choice, which Qt applies itself
    const QString forced = environment.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"));
    if (!forced.isEmpty() && forced != u"0" && forced.compare(u"false", Qt::CaseInsensitive) != 0)
        return true;
    return !std::any_of(renderNodes.cbegin(), renderNodes.cend(),
                        [](const QString &node) { return node.startsWith(u"renderD"); });
}

void chooseRenderer()
{
    const QStringList nodes = QDir(QStringLiteral("/dev/dri")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    if (preferSoftwareRenderer(QProcessEnvironment::systemEnvironment(), nodes))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace wavorly
