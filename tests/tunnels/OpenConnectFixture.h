#pragma once

#include "ConfigDirectory.h"
#include "RecordingHandler.h"
#include "lab/ProviderBundle.h"
#include "lab/provider/ProviderTestKeys.h"
#include "tunnels/openconnect/OpenConnectManagementSocket.h"

#include <QFile>

// What the OpenConnect driver's tests share.
namespace openconnecttest {

// Writes the signed list of trusted server certificates into the
// configuration directory, signed as the provider signs its bundle.
inline void trustCertificates(ConfigDirectory &directory, const QStringList &values,
    const QMap<QString, QByteArray> &otherFiles = {})
{
    const QString name = QLatin1String(OpenConnectManagementSocket::trustedCertificatesFile);
    QMap<QString, QByteArray> files = otherFiles;
    files.insert(name, values.join('\n').toUtf8() + '\n');
    directory.write(name, files.value(name));
    const QByteArray list = kelvoran::test::ProviderBundle::checksums(files);
    directory.write("checksums.sha256", list);
    directory.write("checksums.sha256.signature",
        kelvoran::test::ProviderBundle::sign(
            QByteArray::fromBase64(kelvoran::test::providerkeys::signingSeed), list)
            + "\n");
}

// The recording handler with the DTLS cipher and the whole environment of an
// up event, as the OpenConnect driver fills it.
class Recorder : public RecordingHandler {
public:
    void onUp(UpDownEnvironment &environment) override
    {
        QStringList variables;
        const QMap<QString, QString> all = environment.variables();
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            variables << it.key() + '=' + it.value();
        events << "up " + variables.join(';');
    }
    void onDtlsCipher(const QString &version, const QString &cipher) override
    {
        events << "dtls " + version + ' ' + cipher;
    }
};

} // namespace openconnecttest
