#include "FakeServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <cstdio>

// The provider's web services, or a VPN server's setup API, as a lab peer:
//   kelvoran-provider-fake <config.json>
// The configuration is written by the lab (ProviderLab); the program runs in
// a lab namespace as a child of the test, prints {"ready": true} once it
// listens and ends when its standard input closes.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QFile file(argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "usage: kelvoran-provider-fake <config.json>\n");
        return 2;
    }
    FakeServer server(QJsonDocument::fromJson(file.readAll()).object());
    QString error;
    if (!server.start(&error)) {
        fprintf(stdout, "fatal: %s\n", qPrintable(error));
        return 1;
    }
    return application.exec();
}
