#include "app/models/NavigationCoordinator.h"

#include <QCoreApplication>
#include <QThread>

namespace corvane {

NavigationCoordinator& NavigationCoordinator::shared()
{
    // Requests run their receivers synchronously, which is only safe on the
    // thread every receiving view lives on.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    static NavigationCoordinator* const instance = new NavigationCoordinator;
    return *instance;
}

} // namespace corvane
