#include "app/dictation/DictationService.h"

#include "platform/paths/StandardPaths.h"

#include <QDir>

namespace corvane {

QString DictationService::recoveryDirectory()
{
    const QString support = StandardPaths::applicationSupport();
    if (support.isEmpty())
        return QDir::tempPath() + QStringLiteral("/DictationRecovery");
    return support + QStringLiteral("/Corvane/DictationRecovery");
}

} // namespace corvane
