#include "platform/bundle/Bundle.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const corvane::Bundle& bundle = corvane::Bundle::main();
    const QString version
        = bundle.infoString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(version);
    if (QApplication::arguments().contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Corvane " << version << " ("
                            << bundle.identifier().value_or(QStringLiteral("unidentified-bundle")) << ")\n";
        return 0;
    }
    return 0;
}
