#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("DravimondLLC"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvoran"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVORAN_VERSION));
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kelvoran VPN client"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    std::fprintf(stderr, "kelvoran: the graphical client is not built yet\n");
    return 70;
}
