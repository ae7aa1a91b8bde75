#include "commandline/KelvoranCommandLineParser.h"
#include "entry/runApplication.h"
#include "runmodes/KelvoranGuiRunModeFactory.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    KelvoranGuiRunModeFactory guiRunModes;
    return runApplication(
        argc, argv,
        [&guiRunModes](int argc, char *argv[]) {
            KelvoranCommandLineParser parser(QCoreApplication::applicationName(), guiRunModes);
            parser.process(argc, argv);
            return parser.createRunnable();
        },
        [](const QStringList &arguments) {
            return KelvoranCommandLineParser::choosesWindow(
                QCoreApplication::applicationName(), arguments);
        },
        [](const QStringList &arguments) {
            return KelvoranCommandLineParser::choosesCleanUp(
                QCoreApplication::applicationName(), arguments);
        });
}
