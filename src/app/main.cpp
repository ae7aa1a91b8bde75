/*
 * Hands runApplication a callback that parses the command line and turns it into the run mode to
 * execute.
 */
#include "app/KelvoranCommandLineParser.h"
#include "app/entry/runApplication.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    return runApplication(argc, argv, [](int argc, char *argv[]) {
        KelvoranCommandLineParser parser(QCoreApplication::applicationName());
        parser.process(argc, argv);
        return parser.createRunnable();
    });
}
