/*
 * Reads a WireGuard configuration into a record, checks it and writes back the part that the wg
 * tool takes. A file passes through readWireGuardConfigFile, which limits its size and decodes it,
 * to parseWireGuardConfig, which walks the lines and hands values to the small readers above it.
 * The constructors turn a false result into a WireGuardException, while the two free functions
 * report it as a bool. Values are checked on the way in, and wgSetConfText relies on that when it
 * joins them into text.
 */
#include "model/WireGuardConfig.h"

#include "base/isDottedQuad.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>

namespace {

// Widgets keep entries as item data.
void registerMetaType()
{
    qRegisterMetaType<WireGuardConfig>("WireGuardConfig");
}
// Runs when the program or library is loaded, so the type is registered before main() creates a
// widget.
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

enum class Section { None, Interface, Peer, Other };

enum class Key {
    PrivateKey,
    Address,
    Dns,
    PublicKey,
    PresharedKey,
    AllowedIps,
    PersistentKeepalive,
    Endpoint,
};

// The section is the one place where the key is accepted; the parser rejects a text that has it
// elsewhere.
struct KeyName {
    Key key;
    const char *name;
    Section section;
};

// The keys this record reads. Every other key of the format (ListenPort, MTU,
// PreUp, PostUp, Table, ...) is ignored wherever it stands.
const KeyName keyNames[] = {
    { Key::PrivateKey, "PrivateKey", Section::Interface },
    { Key::Address, "Address", Section::Interface },
    { Key::Dns, "DNS", Section::Interface },
    { Key::PublicKey, "PublicKey", Section::Peer },
    { Key::PresharedKey, "PresharedKey", Section::Peer },
    { Key::AllowedIps, "AllowedIPs", Section::Peer },
    { Key::PersistentKeepalive, "PersistentKeepalive", Section::Peer },
    { Key::Endpoint, "Endpoint", Section::Peer },
};

// DNS, PresharedKey and PersistentKeepalive are optional, so they are not listed.
const Key requiredKeys[]
    = { Key::PrivateKey, Key::Address, Key::PublicKey, Key::AllowedIps, Key::Endpoint };

// Null means a key this record does not read, which the parser skips without calling the text
// invalid.
const KeyName *findKey(const QString &name)
{
    for (const KeyName &entry : keyNames) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

// 32 bytes in standard base64: 43 characters and one "=", as WireGuard
// writes keys and as it insists on reading them. The last character carries
// two bits beyond the 32 bytes, which must be zero.
bool isKey(const QString &text)
{
    // 43 characters of six bits make 258 bits, two more than the key's 256. The last class
    // therefore lists the 16 characters whose value is a multiple of four, such as A (0), E (4)
    // and 8 (60).
    static const QRegularExpression key(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=")));
    return key.match(text).hasMatch();
}

// Decimal digits only, blanks around them allowed.
bool readNumber(const QString &text, int *number)
{
    // Nine digits give at most 999999999, which fits an int, so toInt() below cannot overflow. A
    // sign makes the text fail.
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return false;
    *number = trimmed.toInt();
    return true;
}

// IPv4 only in its four-number form, as WireGuard's tools insist.
bool readAddress(const QString &text, QHostAddress *address)
{
    const QString trimmed = text.trimmed();
    const QHostAddress parsed(trimmed);
    if (parsed.isNull())
        return false;
    if (parsed.protocol() == QAbstractSocket::IPv4Protocol) {
        if (!isDottedQuad(trimmed))
            return false;
    } else if (!parsed.scopeId().isEmpty()) {
        // A scope id names a link of this machine; no configuration file means one.
        return false;
    }
    *address = parsed;
    return true;
}

// "address/prefix" with the prefix in range for the address family.
bool readNetwork(const QString &text, QHostAddress *address, int *prefixLength)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2 || !readAddress(parts.at(0), address)
        || !readNumber(parts.at(1), prefixLength))
        return false;
    const int maximum = address->protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    return *prefixLength <= maximum;
}

// A host name or an IPv4 address in its four-number form: the endpoint is
// handed to WireGuard's tools as root and becomes part of the site's id. The
// resolver reads whatever inet_aton takes as that address ("010.0.0.1" as
// 8.0.0.1, "0x7f000001" as 127.0.0.1), and no top-level name is all digits.
bool isEndpointHost(const QString &host)
{
    // A label has 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with a hyphen; the
    // lookahead caps the whole name at 253.
    static const QRegularExpression hostName(QRegularExpression::anchoredPattern(
        QStringLiteral("(?=.{1,253}\\z)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    static const QRegularExpression numericTopLevel(QStringLiteral("(?:^|\\.)[0-9]+\\z"));
    if (isDottedQuad(host))
        return true;
    in_addr address {};
    // inet_aton returns 0 for text it cannot read as an address. It catches forms such as
    // "0x7f000001", which pass both patterns. The host pattern runs first, so toLatin1() loses no
    // characters.
    return hostName.match(host).hasMatch() && !numericTopLevel.match(host).hasMatch()
        && inet_aton(host.toLatin1().constData(), &address) == 0;
}

QString networkText(const QHostAddress &address, int prefixLength)
{
    return address.toString() + QLatin1Char('/') + QString::number(prefixLength);
}

} // namespace

WireGuardConfig::WireGuardConfig(
    const QString &countryCode, const QString &comment, const QString &text)
    : m_countryCode(countryCode), m_comment(comment)
{
    // The parser replaces the whole record but carries over the country code and comment, so these
    // are set before it runs.
    if (!parseWireGuardConfig(*this, text))
        throw WireGuardException(QStringLiteral("WireGuard configuration is not valid."));
}

WireGuardConfig::WireGuardConfig(
    const QString &countryCode, const QString &comment, const QFileInfo &file)
    : m_countryCode(countryCode), m_comment(comment)
{
    if (!readWireGuardConfigFile(*this, file))
        throw WireGuardException(QStringLiteral("WireGuard config file is not valid."));
}

// Address and DNS are left out because wg itself does not know them; they belong to wg-quick's
// extension of the format.
QString WireGuardConfig::wgSetConfText() const
{
    // An empty private key marks a record without a usable configuration, which gives a null text.
    if (m_privateKey.isEmpty())
        return QString();
    QStringList allowed;
    // The two lists run in parallel: entry i of one belongs to entry i of the other, and the
    // parser appends to both together.
    for (int i = 0; i < m_allowedIps.size(); ++i)
        allowed.append(networkText(m_allowedIps.at(i), m_allowedIpPrefixLengths.at(i)));

    QString text = QStringLiteral("[Interface]\nPrivateKey = %1\n\n[Peer]\nPublicKey = %2\n")
                       .arg(m_privateKey, m_publicKey);
    // The lines appended from here on stand under [Peer], so an interface key must not be added
    // after this point.
    if (!m_presharedKey.isEmpty())
        text += QStringLiteral("PresharedKey = %1\n").arg(m_presharedKey);
    text += QStringLiteral("AllowedIPs = %1\nEndpoint = %2:%3\n")
                .arg(allowed.join(QStringLiteral(", ")), m_endpointHost)
                .arg(m_endpointPort);
    // Zero stands for no keep-alive, which is expressed by leaving the line out.
    if (m_persistentKeepalive > 0)
        text += QStringLiteral("PersistentKeepalive = %1\n").arg(m_persistentKeepalive);
    return text;
}

bool parseWireGuardConfig(WireGuardConfig &config, const QString &text)
{
    // Parsing fills a fresh record, so addresses from an earlier parse of the same object do not
    // mix with the new ones.
    WireGuardConfig parsed;
    parsed.m_countryCode = config.m_countryCode;
    parsed.m_comment = config.m_comment;
    parsed.m_configText = text;

    bool valid = true;
    Section section = Section::None;
    int peerSections = 0;
    QList<Key> seen;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Drops a comment from the first "#" on; trimming also removes the carriage return of
        // Windows line ends.
        const QString content = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (content.isEmpty())
            continue;
        if (content.startsWith(QLatin1Char('[')) && content.endsWith(QLatin1Char(']'))) {
            const QString name = content.mid(1, content.size() - 2).trimmed();
            if (name.compare(QLatin1String("Interface"), Qt::CaseInsensitive) == 0) {
                section = Section::Interface;
            } else if (name.compare(QLatin1String("Peer"), Qt::CaseInsensitive) == 0) {
                section = Section::Peer;
                ++peerSections;
            } else {
                section = Section::Other;
            }
            continue;
        }

        const int equals = content.indexOf(QLatin1Char('='));
        // Without "=", equals is -1 and left() returns the whole line. A bare "PrivateKey" is thus
        // recognised and rejected below, while a bare unknown word is skipped. Splitting at the
        // first "=" leaves the padding of a base64 key in the value.
        const KeyName *key = findKey(content.left(equals).trimmed());
        if (!key)
            continue;
        seen.append(key->key);
        // Before the first header the section is None, which no key has, so a known key there
        // makes the text invalid.
        if (equals < 0 || key->section != section) {
            valid = false;
            continue;
        }
        const QString value = content.mid(equals + 1).trimmed();

        bool lineValid = true;
        switch (key->key) {
        case Key::PrivateKey:
            lineValid = isKey(value);
            if (lineValid)
                parsed.m_privateKey = value;
            break;
        case Key::Address: {
            QHostAddress address;
            int prefixLength = 0;
            lineValid = readNetwork(value, &address, &prefixLength);
            if (lineValid) {
                parsed.m_address = address;
                parsed.m_addressPrefixLength = prefixLength;
            }
            break;
        }
        case Key::Dns:
            // Servers add up over several DNS lines. Entries must be addresses, so a host name or
            // the empty part after a trailing comma makes the line invalid.
            for (const QString &part : value.split(QLatin1Char(','))) {
                QHostAddress address;
                if (readAddress(part, &address))
                    parsed.m_dnsServers.append(address);
                else
                    lineValid = false;
            }
            break;
        case Key::PublicKey:
            lineValid = isKey(value);
            if (lineValid)
                parsed.m_publicKey = value;
            break;
        case Key::PresharedKey:
            lineValid = isKey(value);
            if (lineValid)
                parsed.m_presharedKey = value;
            break;
        case Key::AllowedIps:
            // Networks also add up over several lines. An empty value still gives one empty part,
            // which fails.
            for (const QString &part : value.split(QLatin1Char(','))) {
                QHostAddress address;
                int prefixLength = 0;
                if (readNetwork(part, &address, &prefixLength)) {
                    parsed.m_allowedIps.append(address);
                    parsed.m_allowedIpPrefixLengths.append(prefixLength);
                } else {
                    lineValid = false;
                }
            }
            break;
        case Key::PersistentKeepalive: {
            // A word, as "off", means no keep-alive; a number must fit the
            // 16 bits that WireGuard keeps.
            static const QRegularExpression signedNumber(
                QRegularExpression::anchoredPattern(QStringLiteral("[-+]?[0-9]+")));
            int seconds = 0;
            // "25" gives 25 and "70000" fails the limit. "off" leaves seconds at 0 and is valid.
            // "-5" and the ten digits "1234567890" are no number to readNumber but match
            // signedNumber, so they are rejected, not taken for words.
            if (readNumber(value, &seconds))
                lineValid = seconds <= 65535;
            else
                lineValid = !signedNumber.match(value).hasMatch();
            if (lineValid)
                parsed.m_persistentKeepalive = seconds;
            break;
        }
        case Key::Endpoint: {
            // Exactly one colon is allowed, so an IPv6 endpoint such as "[fd00::1]:51820" is
            // rejected.
            const QStringList parts = value.split(QLatin1Char(':'));
            int port = 0;
            lineValid = parts.size() == 2 && isEndpointHost(parts.at(0).trimmed())
                && readNumber(parts.at(1), &port) && port >= 1 && port <= 65535;
            if (lineValid) {
                parsed.m_endpointHost = parts.at(0).trimmed();
                parsed.m_endpointPort = port;
            }
            break;
        }
        }
        // One bad line settles the result, but the loop goes on, so the remaining lines still fill
        // the record.
        valid = valid && lineValid;
    }

    // The record has room for one peer; a second would overwrite the first one's key and endpoint
    // and add to its allowed networks.
    if (peerSections != 1)
        valid = false;
    for (Key key : requiredKeys) {
        // A key counts as seen even when its value was bad, as valid is already false then.
        if (!seen.contains(key))
            valid = false;
    }
    // The caller's record is replaced on failure too, then holding whatever parts were valid, so
    // the return value has to be checked.
    config = parsed;
    return valid;
}

bool readWireGuardConfigFile(WireGuardConfig &config, const QFileInfo &file)
{
    QFile input(file.absoluteFilePath());
    if (!file.isFile() || !input.open(QIODevice::ReadOnly))
        return false;
    // A UTF-8 character takes at most four bytes, so a file of more bytes than
    // this is too long whatever it holds. The file is decoded in one piece:
    // decoding parts of it could split a character.
    constexpr qint64 maximumBytes = 4 * (WireGuardConfig::maximumFileLength + 1);
    // Asking for one byte beyond the limit reveals a longer file without reading it whole.
    QByteArray bytes = input.read(maximumBytes + 1);
    if (bytes.size() > maximumBytes)
        return false;
    // The text ends at the first zero byte and the rest is dropped. A file that begins with one
    // becomes empty and is rejected below.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes);
    // The byte limit was only a coarse bound; this is the exact one, counted in UTF-16 units after
    // decoding.
    if (text.isEmpty() || text.size() > WireGuardConfig::maximumFileLength)
        return false;
    return parseWireGuardConfig(config, text);
}

bool isValidWireGuardConfigFile(const QString &path)
{
    try {
        // Construction is the test: it throws unless the file can be read and parsed. Country code
        // and comment play no part in that, so they stay empty.
        const WireGuardConfig config { QString(), QString(), QFileInfo(path) };
        Q_UNUSED(config);
        return true;
    } catch (const WireGuardException &) {
        return false;
    }
}
