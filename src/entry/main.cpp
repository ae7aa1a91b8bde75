/*
 * Starts the client through runApplication, which calls the second function to learn the kind of
 * run from the arguments, then the first to parse them and build what is run.
 */
#include "commandline/KelvoranCommandLineParser.h"
#include "entry/runApplication.h"
#include "runmodes/KelvoranGuiRunModeFactory.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Lives here because the function below captures it by reference and is called inside
    // runApplication.
    KelvoranGuiRunModeFactory guiRunModes;
    return runApplication(
        argc, argv,
        [&guiRunModes](int argc, char *argv[]) {
            KelvoranCommandLineParser parser(QCoreApplication::applicationName(), guiRunModes);
            parser.process(argc, argv);
            return parser.createRunnable();
        },
        [](const QStringList &arguments) {
            const QString name = QCoreApplication::applicationName();
            // The first match wins, so arguments that only print are not treated as a clean-up.
            if (KelvoranCommandLineParser::onlyPrints(name, arguments))
                return RunModeKind::PrintOnly;
            if (KelvoranCommandLineParser::choosesCleanUp(name, arguments))
                return RunModeKind::CleanUp;
            return KelvoranCommandLineParser::choosesWindow(name, arguments) ? RunModeKind::Window
                                                                             : RunModeKind::Console;
        });
}
