#include "app/entry/AppMenus.h"

#include "app/entry/SceneServices.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace corvane {

void installAppMenus(QMenuBar& bar, SceneServices& scene, std::function<void()> quit)
{
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menu.file"));
    scene.addUpdateCommands(&bar);
    scene.addGoCommands(&bar);
    scene.addRecordingCommands(&bar);
    scene.addHelpCommands(&bar);

    file->addSeparator();
    QAction* search = file->addAction(QStringLiteral("Search…"), &scene, [&scene] { scene.requestGlobalSearch(); });
    search->setObjectName(QStringLiteral("command.search"));
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QAction* youTube = file->addAction(QStringLiteral("Import YouTube Transcript..."), &scene,
        [&scene] { scene.presentYouTubeImportFromClipboard(); });
    youTube->setObjectName(QStringLiteral("command.importYouTube"));
    youTube->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    file->addSeparator();
    QAction* quitAction = file->addAction(QStringLiteral("Quit Corvane"), file, std::move(quit));
    quitAction->setObjectName(QStringLiteral("command.quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
}

} // namespace corvane
