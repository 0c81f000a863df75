#include "app/QmlTypes.h"

#include "providers/ListFilter.h"
#include "providers/PagedListController.h"

#include <QtQml>

namespace wavorly {

void registerQmlTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    qmlRegisterUncreatableType<PagedListController>("Wavorly.Core", 1, 0, "PagedListController",
                                                    QStringLiteral("Paged lists are made by the container"));
    qmlRegisterType<PagedListViewModel>("Wavorly.Core", 1, 0, "PagedListViewModel");
    qmlRegisterType<ListFilter>("Wavorly.Core", 1, 0, "ListFilter");
}

} // namespace wavorly
