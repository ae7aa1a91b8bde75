/*
 * Defines one OpenVPN option as a checked value and the list functions that compare, label, filter
 * and pick among such options. The long constructors either pass validate or throw, so an option
 * that is not valid can only come from default construction, and it serves as the "no option"
 * answer. A list is treated as one group of alternatives, and several functions give an answer of
 * their own when it holds exactly one option.
 */
#include "model/OpenVpnConfigCipher.h"

#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>

namespace {

// UTF-8 keeps characters outside Latin-1 intact in the exception text.
[[noreturn]] void reject(const QString &message)
{
    throw std::invalid_argument(message.toUtf8().toStdString());
}

} // namespace

OpenVpnConfigCipher::OpenVpnConfigCipher(const QString &cipher, const QStringList &ciphers,
    const QString &protocol, int port, const QString &auth, const QString &tlsCrypt,
    const QString &tlsKey, bool defaultOption, const QString &scrambleMethod,
    const QString &scrambleMask, int stunnelPort, bool obfuscated)
    : m_valid(true),
      m_cipher(cipher),
      m_ciphers(ciphers),
      m_port(port),
      m_protocol(protocol),
      m_auth(auth),
      m_tlsCrypt(tlsCrypt),
      m_tlsKey(tlsKey),
      m_defaultOption(defaultOption),
      m_scrambleMethod(scrambleMethod),
      m_scrambleMask(scrambleMask),
      m_stunnelPort(stunnelPort),
      m_obfuscated(obfuscated)
{
    // Runs once all fields are set. If it throws, no object comes to exist, which is why the valid
    // flag can be set to true beforehand.
    validate();
}

// Leaves the cipher list empty, so pickCipherOption never finds such an option and cipherNames
// gets nothing from it, even though cipher() has a value.
OpenVpnConfigCipher::OpenVpnConfigCipher(const QString &cipher, const QString &protocol, int port,
    const QString &auth, const QString &tlsCrypt, const QString &tlsKey, bool defaultOption,
    const QString &scrambleMethod, const QString &scrambleMask, int stunnelPort, bool obfuscated)
    : OpenVpnConfigCipher(cipher, QStringList(), protocol, port, auth, tlsCrypt, tlsKey,
        defaultOption, scrambleMethod, scrambleMask, stunnelPort, obfuscated)
{
}

void OpenVpnConfigCipher::validate() const
{
    // Port 0 is refused here, while the stunnel port below may be 0, which means there is none.
    if (m_port < 1 || m_port > 65535)
        reject(QStringLiteral("Invalid port: %1").arg(m_port));
    // The comparison is case-sensitive, so "udp" is refused.
    if (m_protocol != QLatin1String("TCP") && m_protocol != QLatin1String("UDP"))
        reject(QStringLiteral("Invalid protocol: %1").arg(m_protocol));
    // Taken as unsigned so that a negative port fails as well.
    if (static_cast<unsigned int>(m_stunnelPort) > 65535u)
        reject(QStringLiteral("Invalid STunnelPort: %1").arg(m_stunnelPort));
    // Either key may be given alone, and both may be empty.
    if (!m_tlsCrypt.isEmpty() && !m_tlsKey.isEmpty())
        reject(QStringLiteral(
            "Invalid parameter combination: tls-crypt and tls-key are mutually exclusive"));
}

QString OpenVpnConfigCipher::authOrDefault() const
{
    // The fallback appears only here; auth(), displayText and the equality test keep seeing the
    // empty digest.
    return m_auth.isEmpty() ? QStringLiteral("SHA1") : m_auth;
}

bool OpenVpnConfigCipher::hasScrambleMethod() const
{
    return !m_scrambleMethod.isEmpty();
}

bool OpenVpnConfigCipher::hasSTunnelPort() const
{
    return m_stunnelPort != 0;
}

bool OpenVpnConfigCipher::isObfuscated() const
{
    // Either sign is enough: a named scramble method or the explicit flag.
    return hasScrambleMethod() || m_obfuscated;
}

bool OpenVpnConfigCipher::isAes128GcmSha256() const
{
    return m_cipher == QLatin1String("AES-128-GCM") && m_auth == QLatin1String("SHA256");
}

QString OpenVpnConfigCipher::displayText() const
{
    if (!m_valid)
        return QString();
    // Each part after the port is optional: port 443 with no digest and a scramble method gives
    // "443 | ObsTCP".
    QString text = QString::number(m_port);
    if (!m_auth.isEmpty())
        text += QStringLiteral(" ( ") + m_auth + QStringLiteral(" )");
    if (isObfuscated())
        text += QStringLiteral(" | ObsTCP");
    return text;
}

bool OpenVpnConfigCipher::operator==(const OpenVpnConfigCipher &other) const
{
    // The cipher lists are compared in order, so the same names in another order make a different
    // option. Two default-constructed options are equal.
    return m_valid == other.m_valid && m_protocol == other.m_protocol && m_port == other.m_port
        && m_cipher == other.m_cipher && m_ciphers == other.m_ciphers && m_auth == other.m_auth
        && m_tlsCrypt == other.m_tlsCrypt && m_tlsKey == other.m_tlsKey
        && m_scrambleMethod == other.m_scrambleMethod && m_scrambleMask == other.m_scrambleMask
        && m_stunnelPort == other.m_stunnelPort && m_obfuscated == other.m_obfuscated;
}

QString defaultCipherName()
{
    return QStringLiteral("AES-128-GCM");
}

QString cipherOptionsLabel(const OpenVpnConfigCipherList &options)
{
    // An empty list is labelled "Auto" just like one with several options, while a single invalid
    // option gives an empty label.
    return options.size() == 1 ? options.first().displayText() : QStringLiteral("Auto");
}

bool singleOptionHasScrambleMethod(const OpenVpnConfigCipherList &options)
{
    // The size test comes first because first() must not be called on an empty list.
    return options.size() == 1 && options.first().hasScrambleMethod();
}

bool singleOptionIsObfuscated(const OpenVpnConfigCipherList &options)
{
    return options.size() == 1 && options.first().isObfuscated();
}

bool allCipherOptionsValid(const OpenVpnConfigCipherList &options)
{
    // The explicit test is needed because all_of is true for an empty list, and no options should
    // not count as valid.
    return !options.isEmpty()
        && std::all_of(options.cbegin(), options.cend(),
            [](const OpenVpnConfigCipher &option) { return option.isValid(); });
}

bool allCipherOptionsHaveSTunnelPort(const OpenVpnConfigCipherList &options)
{
    // An empty list passes here, unlike in allCipherOptionsValid.
    return std::all_of(options.cbegin(), options.cend(),
        [](const OpenVpnConfigCipher &option) { return option.hasSTunnelPort(); });
}

bool sameCipherOptions(const OpenVpnConfigCipherList &a, const OpenVpnConfigCipherList &b)
{
    // Containment is tested both ways, so order and repeats do not matter: a list holding one
    // option twice equals a list holding it once. One direction alone would accept a mere subset.
    const auto coveredBy
        = [](const OpenVpnConfigCipherList &these, const OpenVpnConfigCipherList &those) {
              return std::all_of(these.cbegin(), these.cend(),
                  [&those](const OpenVpnConfigCipher &o) { return those.contains(o); });
          };
    return coveredBy(a, b) && coveredBy(b, a);
}

bool differentCipherOptions(const OpenVpnConfigCipherList &a, const OpenVpnConfigCipherList &b)
{
    return !sameCipherOptions(a, b);
}

QStringList cipherOptionAuths(const OpenVpnConfigCipherList &options)
{
    // Keeps list order and repeats, so entry n belongs to the same option as entry n of the port
    // lists below.
    QStringList auths;
    for (const OpenVpnConfigCipher &option : options)
        auths.append(option.auth());
    return auths;
}

QList<int> cipherOptionPorts(const OpenVpnConfigCipherList &options)
{
    QList<int> ports;
    for (const OpenVpnConfigCipher &option : options)
        ports.append(option.port());
    return ports;
}

QList<int> cipherOptionSTunnelPorts(const OpenVpnConfigCipherList &options)
{
    // Options without a stunnel port contribute a 0, which keeps the positions aligned.
    QList<int> ports;
    for (const OpenVpnConfigCipher &option : options)
        ports.append(option.stunnelPort());
    return ports;
}

QStringList cipherNames(const OpenVpnConfigCipherList &options)
{
    QStringList names;
    for (const OpenVpnConfigCipher &option : options) {
        for (const QString &name : option.ciphers()) {
            // Repeats are dropped by exact text although the sort ignores case, so names differing
            // only in case both stay.
            if (!names.contains(name))
                names.append(name);
        }
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QStringList selectableCipherNames(const OpenVpnConfigCipherList &options)
{
    QStringList names = cipherNames(options);
    // Removes the exact text "none" only; other spellings remain.
    names.removeAll(QStringLiteral("none"));
    return names;
}

OpenVpnConfigCipherList singleCipherOptionList(const OpenVpnConfigCipher &option)
{
    return { option };
}

OpenVpnConfigCipherList singleEmptyCipherOptionList()
{
    // A list of one invalid option, not an empty list, so its label is blank instead of "Auto".
    return { OpenVpnConfigCipher() };
}

OpenVpnConfigCipher pickCipherOption(
    const OpenVpnConfigCipherList &options, const QString &cipherName)
{
    OpenVpnConfigCipherList candidates;
    for (const OpenVpnConfigCipher &option : options) {
        if (option.ciphers().contains(cipherName))
            candidates.append(option);
    }
    // Must precede the draw, since there is no index to pick from an empty list.
    if (candidates.isEmpty())
        return OpenVpnConfigCipher();
    // The upper bound is exclusive: three candidates give index 0, 1 or 2.
    return candidates.at(static_cast<int>(QRandomGenerator::global()->bounded(candidates.size())));
}

OpenVpnConfigCipherList plainCipherOptions(const OpenVpnConfigCipherList &options)
{
    OpenVpnConfigCipherList plain;
    for (const OpenVpnConfigCipher &option : options) {
        if (!option.hasScrambleMethod())
            plain.append(option);
    }
    return plain;
}
