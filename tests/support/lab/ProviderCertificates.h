#pragma once

#include <QString>
#include <QStringList>

namespace kelvoran::test {

// The TLS identities of the provider lab, issued with openssl per run.
//
// Every kind exists for both hosts: the web host (DNS names of
// NetworkLab::webHost() and its subdomains) and the VPN servers' API (IP
// addresses of NetworkLab::serverAddresses()):
//   "lab"           leaf issued by the network lab's CA (the default);
//   "intermediate"  leaf issued by an intermediate CA under the lab's CA,
//                   presented with the intermediate;
//   "other-ca"      leaf issued by a second CA with the same common name as
//                   the lab's CA and another key;
//   "self-signed"   self-signed leaf with the right names;
//   "wrong-name"    leaf issued by the lab's CA for other names (in its
//                   alternative names and its common name).
class ProviderCertificates {
public:
    enum class Host { Web, Api };

    static QStringList kinds();

    // Issues everything into directory, with the network lab's CA.
    ProviderCertificates(
        const QString &directory, const QString &caCertificate, const QString &caKey);

    bool isReady() const;
    QString failure() const;

    // PEM files.
    QString caCertificate() const;
    QString intermediateCa() const;
    QString otherCa() const;
    QString leaf(const QString &kind, Host host) const;
    // What a listener presents: the leaf, then any intermediate.
    QString chain(const QString &kind, Host host) const;
    QString key(const QString &kind, Host host) const;

    // Colon-separated upper-case hexadecimal SHA-256 of a PEM certificate's DER
    // form, as the trusted CA list writes it.
    static QString fingerprint(const QString &pemFile);

private:
    bool issue();
    bool openssl(const QStringList &arguments);
    QString file(const QString &name) const;
    static QString hostName(Host host);

    QString m_directory;
    QString m_caCertificate;
    QString m_caKey;
    QString m_failure;
};

} // namespace kelvoran::test
