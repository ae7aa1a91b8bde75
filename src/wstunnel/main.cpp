// A WebSocket tunnel that speaks the wire protocol of the stock servers
// providers run:
//   client -L tcp://[BIND:]LPORT:HOST:PORT wss://SERVER[:PORT]
//   client -L udp://[BIND:]LPORT:HOST:PORT[?timeout_sec=N] wss://SERVER[:PORT]
//   server wss://ADDRESS:PORT --tls-certificate FILE --tls-private-key FILE
#include "wstunnel/WsTunnelClient.h"
#include "wstunnel/WsTunnelLog.h"
#include "wstunnel/WsTunnelServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: wstunnel client -L tcp|udp://[BIND:]LPORT:HOST:PORT wss://SERVER[:PORT]\n"
               "       wstunnel server wss://ADDRESS:PORT --tls-certificate FILE "
               "--tls-private-key FILE\n",
        stderr);
    // Exit code 2 marks wrong arguments; a start that fails later returns 1.
    return 2;
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    // A file that cannot be opened reads as empty, which gives a null certificate or key and is
    // caught by the null check in main.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    // The URL is the fourth argument for a client and the second otherwise. value() returns an
    // empty string beyond the end of the list, so too few arguments lead to the usage text and not
    // to an invalid index.
    const QUrl url(arguments.value(arguments.value(0) == QLatin1String("client") ? 3 : 1));
    if (url.scheme() != QLatin1String("wss") || url.host().isEmpty())
        return usage();

    // Count and order are fixed: the word client, -L, the forward and then the URL.
    if (arguments.size() == 4 && arguments[0] == QLatin1String("client")
        && arguments[1] == QLatin1String("-L")) {
        const auto forward = WsTunnelClient::parseForward(arguments[2]);
        if (!forward)
            return usage();
        // Without a port in the URL, 443 is used, the default for wss.
        static WsTunnelClient client(*forward, url.host(), url.port(443));
        if (!client.listen()) {
            WsTunnelLog::error(QStringLiteral("wstunnel"),
                QStringLiteral("Cannot listen on port %1").arg(forward->localPort));
            return 1;
        }
        return application.exec();
    }

    if (arguments.size() == 6 && arguments[0] == QLatin1String("server")
        && arguments[2] == QLatin1String("--tls-certificate")
        && arguments[4] == QLatin1String("--tls-private-key")) {
        const QSslCertificate certificate(readFile(arguments[3]), QSsl::Pem);
        // QSslKey has to be told the algorithm, so the file is tried as RSA first and as EC when
        // that gives a null key.
        QSslKey key(readFile(arguments[5]), QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(readFile(arguments[5]), QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) {
            WsTunnelLog::error(
                QStringLiteral("wstunnel"), QStringLiteral("Cannot read the certificate or key"));
            return 1;
        }
        // Declared after the application, so it is destroyed first, while the application still
        // exists.
        WsTunnelServer server(certificate, key);
        // The host has to be a literal IP address, as QHostAddress does not look up names.
        if (!server.listen(QHostAddress(url.host()), quint16(url.port(443)))) {
            WsTunnelLog::error(QStringLiteral("wstunnel"), server.errorString());
            return 1;
        }
        // Only now: whoever waits for the line connects at once.
        WsTunnelLog::info(QStringLiteral("wstunnel"),
            QStringLiteral("Starting wss server on %1:%2").arg(url.host()).arg(url.port(443)));
        return application.exec();
    }
    // Reached when the URL is valid but the other arguments match neither form.
    return usage();
}
