/*
 * Issues with openssl the certificates that the provider lab's listeners present, one for each
 * kind and host, and gives the paths of their files. The constructor does all the issuing: first
 * the intermediate and the second authority, as some leaves are signed by them, then each leaf
 * with its key and chain file. The first failing openssl command ends the work and is kept as the
 * failure. The path methods only put names together, so a path does not show that its file exists.
 */
#include "ProviderCertificates.h"

#include "NamespaceSandbox.h"
#include "NetworkLab.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>

namespace kelvoran::test {

namespace {

// -nodes leaves the keys unencrypted, so no command and no listener has to ask for a passphrase.
const QStringList ecKey { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };

// The value of a subjectAltName extension: servers A and B give "IP:A,IP:B". The web host needs
// its bare name beside the wildcard, which matches subdomains only.
QString names(ProviderCertificates::Host host)
{
    if (host == ProviderCertificates::Host::Web)
        return "DNS:" + NetworkLab::webHost() + ",DNS:*." + NetworkLab::webHost();
    return "IP:" + NetworkLab::serverAddresses().join(",IP:");
}

// The file is flushed as it closes on return, so the openssl command that follows finds the
// content.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The kinds are parts of the file names and also the strings that issue() compares to choose
// issuer and names.
QStringList ProviderCertificates::kinds()
{
    return { "lab", "intermediate", "other-ca", "self-signed", "wrong-name" };
}

// The directory has to exist already. A failure does not throw, so the caller has to ask
// isReady().
ProviderCertificates::ProviderCertificates(
    const QString &directory, const QString &caCertificate, const QString &caKey)
    : m_directory(directory), m_caCertificate(caCertificate), m_caKey(caKey)
{
    issue();
}

bool ProviderCertificates::isReady() const
{
    return m_failure.isEmpty();
}

QString ProviderCertificates::failure() const
{
    return m_failure;
}

QString ProviderCertificates::file(const QString &name) const
{
    return m_directory + "/" + name;
}

QString ProviderCertificates::hostName(Host host)
{
    return host == Host::Web ? QStringLiteral("web") : QStringLiteral("api");
}

QString ProviderCertificates::caCertificate() const
{
    return m_caCertificate;
}

QString ProviderCertificates::intermediateCa() const
{
    return file("intermediate-ca.crt");
}

QString ProviderCertificates::otherCa() const
{
    return file("other-ca.crt");
}

QString ProviderCertificates::leaf(const QString &kind, Host host) const
{
    return file(kind + "-" + hostName(host) + ".crt");
}

QString ProviderCertificates::chain(const QString &kind, Host host) const
{
    return file(kind + "-" + hostName(host) + ".chain.pem");
}

QString ProviderCertificates::key(const QString &kind, Host host) const
{
    return file(kind + "-" + hostName(host) + ".key");
}

// Later failures do not replace the first one, whose command line and output are kept.
bool ProviderCertificates::openssl(const QStringList &arguments)
{
    QString output;
    if (NamespaceSandbox::run("openssl", arguments, &output) == 0)
        return true;
    if (m_failure.isEmpty())
        m_failure = "openssl " + arguments.join(' ') + ": " + output.trimmed();
    return false;
}

bool ProviderCertificates::issue()
{
    // "req -x509" takes extensions on the command line, while "x509 -req" below reads them from a
    // file.
    const QStringList caExtensions { "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
        "keyUsage=critical,keyCertSign,cRLSign" };
    // The chain stops at the first failure. The order matters: the lab's CA signs the
    // intermediate's request, which needs the key made just before. pathlen:0 lets the
    // intermediate issue leaves but no further authority.
    const bool authorities = writeFile(file("intermediate.ext"),
                                 "basicConstraints=critical,CA:TRUE,pathlen:0\n"
                                 "keyUsage=critical,keyCertSign,cRLSign\n")
        && openssl(QStringList { "req" } + ecKey
            + QStringList { "-keyout", file("intermediate-ca.key"), "-out",
                file("intermediate-ca.csr"), "-subj", "/CN=Kelvoran Lab Intermediate CA" })
        && openssl({ "x509", "-req", "-in", file("intermediate-ca.csr"), "-CA", m_caCertificate,
            "-CAkey", m_caKey, "-CAcreateserial", "-out", intermediateCa(), "-days", "2",
            "-extfile", file("intermediate.ext") })
        // The same name as the lab's CA: only the key tells them apart.
        && openssl(QStringList { "req", "-x509" } + ecKey
            + QStringList { "-keyout", file("other-ca.key"), "-out", otherCa(), "-days", "2",
                "-subj", "/CN=Kelvoran Lab CA" }
            + caExtensions);
    if (!authorities)
        return false;

    // The text ends in an open "subjectAltName=", to which each leaf's names are added.
    const QString leafExtensions = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                   "extendedKeyUsage=serverAuth\nsubjectAltName=";
    for (const Host host : { Host::Web, Host::Api }) {
        const QString hostSubject = "/CN="
            + (host == Host::Web ? NetworkLab::webHost() : NetworkLab::serverAddresses()[0]);
        for (const QString &kind : kinds()) {
            // A leaf for other names names none of the host's, not even in
            // its common name, which some clients still match.
            const QString subject
                = kind == "wrong-name" ? QStringLiteral("/CN=wrong.lab.example") : hostSubject;
            const QString altNames = kind == "wrong-name"
                ? QStringLiteral("DNS:wrong.lab.example,IP:192.0.2.99")
                : names(host);
            bool ok;
            // The leaf's own key signs it, so one command does and there is neither a request file
            // nor an issuer.
            if (kind == "self-signed") {
                ok = openssl(QStringList { "req", "-x509" } + ecKey
                    + QStringList { "-keyout", key(kind, host), "-out", leaf(kind, host), "-days",
                        "2", "-subj", subject, "-addext", "subjectAltName=" + altNames, "-addext",
                        "basicConstraints=critical,CA:FALSE", "-addext",
                        "extendedKeyUsage=serverAuth" });
            } else {
                // Issuer and key have to be chosen alike, or openssl refuses the pair. "lab" and
                // "wrong-name" both fall through to the lab's CA.
                const QString issuer = kind == "intermediate" ? intermediateCa()
                    : kind == "other-ca"                      ? otherCa()
                                                              : m_caCertificate;
                const QString issuerKey = kind == "intermediate" ? file("intermediate-ca.key")
                    : kind == "other-ca"                         ? file("other-ca.key")
                                                                 : m_caKey;
                const QString csr = file(kind + "-" + hostName(host) + ".csr");
                const QString extensions = file(kind + "-" + hostName(host) + ".ext");
                ok = writeFile(extensions, (leafExtensions + altNames + "\n").toUtf8())
                    && openssl(QStringList { "req" } + ecKey
                        + QStringList { "-keyout", key(kind, host), "-out", csr, "-subj", subject })
                    && openssl({ "x509", "-req", "-in", csr, "-CA", issuer, "-CAkey", issuerKey,
                        "-CAcreateserial", "-out", leaf(kind, host), "-days", "2", "-extfile",
                        extensions });
            }
            QFile leafFile(leaf(kind, host));
            QFile intermediate(intermediateCa());
            // A TLS server sends its own certificate first, then the one that issued it; for the
            // other kinds the chain file holds the leaf alone. Testing ok first keeps a leaf from
            // being read after its command failed.
            const bool chained = ok && leafFile.open(QIODevice::ReadOnly)
                && intermediate.open(QIODevice::ReadOnly)
                && writeFile(chain(kind, host),
                    leafFile.readAll() + (kind == "intermediate" ? intermediate.readAll() : ""));
            if (!chained) {
                // A failing openssl has already left its message; this one covers files that
                // cannot be read or written.
                if (m_failure.isEmpty())
                    m_failure = "cannot issue the " + kind + " certificate";
                return false;
            }
        }
    }
    return true;
}

// Only the first certificate in the file counts, so a chain file gives its leaf's fingerprint. The
// bytes 0a ff become "0A:FF"; a file without a certificate gives an empty string.
QString ProviderCertificates::fingerprint(const QString &pemFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemFile);
    if (certificates.isEmpty())
        return QString();
    return QString::fromLatin1(
        certificates.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

} // namespace kelvoran::test
