// The settings file belongs to the user, and some of its values reach
// commands that run as root or files that root writes. Each such value has
// one check, which its setter and its getter share: what a user (or anything
// running as the user) plants in the file is refused where root reads it,
// with a log line, and a refused read or write changes nothing stored.

#include "LogCapture.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "settings/BackendSettings.h"
#include "settings/MtuPreference.h"

#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>

using kelvoran::test::LogCapture;
using kelvoran::test::readFile;

namespace {

enum class Value {
    ProxyAddress,
    ProxyPort,
    OpenVpnMtu,
    WireGuardMtu,
    DnsActionServer,
    DnsListServer,
    PinnedIp,
    BulkReadPinnedIp,
};

struct Kind {
    Value value;
    const char *name;
    // A value root takes, as the program itself stores it.
    QString valid;
};

const QList<Kind> kinds {
    { Value::ProxyAddress, "proxy address", QStringLiteral("proxy.example") },
    { Value::ProxyPort, "proxy port", QStringLiteral("3128") },
    { Value::OpenVpnMtu, "OpenVPN MTU", QStringLiteral("1400") },
    { Value::WireGuardMtu, "WireGuard MTU", QStringLiteral("1380") },
    { Value::DnsActionServer, "DNS action server", QStringLiteral("198.51.100.53") },
    { Value::DnsListServer, "DNS list server", QStringLiteral("2001:db8::53") },
    { Value::PinnedIp, "pinned address", QStringLiteral("192.0.2.10") },
    { Value::BulkReadPinnedIp, "pinned address of the site list", QStringLiteral("2001:db8::10") },
};

const QString siteId = QStringLiteral("USA-Dallas");

const QString secondServer = QStringLiteral("203.0.113.53");

// Writes the text where the value lives, as an edit of the file would.
void plant(QSettings &raw, Value value, const QString &text)
{
    switch (value) {
    case Value::ProxyAddress:
        raw.setValue("preferences/proxy-custom-address", text);
        break;
    case Value::ProxyPort:
        raw.setValue("preferences/proxy-custom-port", text);
        break;
    case Value::OpenVpnMtu:
        raw.setValue("preferences/mtu-type", "custom-mtu");
        raw.setValue("preferences/mtu-value", text);
        break;
    case Value::WireGuardMtu:
        raw.setValue("preferences/wireGuardMTUSize", text);
        break;
    case Value::DnsActionServer:
        raw.setValue("dns/dns-action-afterconnect/dnspreference", "DNS_PREFERENCE_CUSTOM");
        raw.setValue("dns/dns-action-afterconnect/dnslistentry-name", "mine");
        raw.setValue("dns/dns-action-afterconnect/dnslistentry-dns1", text);
        raw.setValue("dns/dns-action-afterconnect/dnslistentry-dns2", secondServer);
        raw.setValue("dns/dns-action-afterconnect/dnslistentry-iseditable", "true");
        break;
    case Value::DnsListServer:
        raw.beginWriteArray("dns/custom-dns");
        raw.setArrayIndex(0);
        raw.setValue("name", "mine");
        raw.setValue("dns1", text);
        raw.setValue("dns2", secondServer);
        raw.endArray();
        break;
    case Value::PinnedIp:
    case Value::BulkReadPinnedIp:
        raw.setValue("server-sites/public/" + siteId + "/pinned-ip", text);
        raw.setValue("server-sites/public/" + siteId + "/pinned-ip-enabled", true);
        break;
    }
}

// What the code that acts as root gets from the getter, as text; empty
// where it gets nothing of the user's.
QString readForRoot(BackendSettings &settings, Value value)
{
    switch (value) {
    case Value::ProxyAddress:
        return settings.proxyCustomAddress();
    case Value::ProxyPort:
        return settings.proxyCustomPort();
    case Value::OpenVpnMtu: {
        // The OpenVPN command line passes only a custom value above 0.
        const MtuPreference *preference = settings.mtuPreference();
        return preference->isCustom() && preference->value() > 0
            ? QString::number(preference->value())
            : QString();
    }
    case Value::WireGuardMtu: {
        // 0 leaves the link as it is.
        const int size = settings.wireGuardMTUSize();
        return size == 0 ? QString() : QString::number(size);
    }
    case Value::DnsActionServer: {
        const DnsPreferenceAction action = settings.dnsActionAfterConnect();
        // The planted server is the first; the second stays valid throughout.
        QStringList servers = action.nameServers();
        servers.removeAll(secondServer);
        return servers.join(',');
    }
    case Value::DnsListServer:
        // The list also holds the built-in entries.
        for (const DnsListEntry &entry : settings.customDns()) {
            if (entry.isEditable())
                return entry.dns1().toString();
        }
        return QString();
    case Value::PinnedIp:
        return settings.isPinnedIpEnabled(siteId) ? settings.pinnedIp(siteId).toString()
                                                  : QString();
    case Value::BulkReadPinnedIp: {
        const StoredSiteSettings stored = settings.storedSiteSettings();
        return stored.isPinnedIpEnabled(siteId) ? stored.pinnedIp(siteId).toString() : QString();
    }
    }
    return QString();
}

// Hands the text to the setter, in the type the setter takes. A text that
// type cannot hold (no number, no address) never reaches the store at all.
enum class Write { TypeRefuses, Refused, Stored };

Write write(BackendSettings &settings, Value value, const QString &text)
{
    const auto result = [](bool stored) { return stored ? Write::Stored : Write::Refused; };
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    QHostAddress address;
    const bool isAddress = address.setAddress(text);
    switch (value) {
    case Value::ProxyAddress:
        return result(settings.setProxyCustomAddress(text));
    case Value::ProxyPort:
        return result(settings.setProxyCustomPort(text));
    case Value::OpenVpnMtu: {
        if (!isNumber)
            return Write::TypeRefuses;
        const int kept = MtuPreference::custom()->value();
        MtuPreference::custom()->setValue(number);
        const bool stored = settings.setMtuPreference(MtuPreference::custom());
        MtuPreference::custom()->setValue(kept);
        return result(stored);
    }
    case Value::WireGuardMtu:
        return isNumber ? result(settings.setWireGuardMTUSize(number)) : Write::TypeRefuses;
    case Value::DnsActionServer:
        return isAddress
            ? result(settings.setDnsActionAfterConnect(DnsPreferenceAction::fromCustomEntry(
                DnsListEntry("mine", address, QHostAddress(secondServer), true))))
            : Write::TypeRefuses;
    case Value::DnsListServer:
        return isAddress ? result(settings.setCustomDns(
                   { DnsListEntry("mine", address, QHostAddress(secondServer), true) }))
                         : Write::TypeRefuses;
    case Value::PinnedIp:
    case Value::BulkReadPinnedIp:
        return isAddress ? result(settings.setPinnedIp(siteId, address)) : Write::TypeRefuses;
    }
    return Write::TypeRefuses;
}

// Whether a reader of the bare file, no settings object of this process,
// gets the text back from one of its keys: the row plants what it says.
bool holds(const QString &path, const QString &text)
{
    QTemporaryDir directory;
    const QString copy = directory.filePath("copy.conf");
    QFile::copy(path, copy);
    QSettings reader(copy, QSettings::IniFormat);
    const QStringList keys = reader.allKeys();
    return std::any_of(keys.cbegin(), keys.cend(),
        [&](const QString &key) { return reader.value(key).toString() == text; });
}

QStringList ignoringLines(const LogCapture &log)
{
    return log.lines(QtWarningMsg).filter("ignoring");
}

} // namespace

Q_DECLARE_METATYPE(Value)

class TestRootFacingSettings : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { MtuPreference::custom()->setValue(MtuPreference::mediumValue); }

    void values_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("valid");
        QTest::addColumn<QString>("hostile");

        for (const Kind &kind : kinds) {
            const QString valid = kind.valid;
            const auto row = [&](const char *fault, const QString &text) {
                QTest::addRow("%s, %s", kind.name, fault) << kind.value << valid << text;
            };
            row("line feed", valid + "\n");
            row("line feed and a second line", valid + "\nremote 192.0.2.66");
            row("NUL", valid + QChar(0) + "x");
            row("shell command", valid + "; reboot");
            row("shell substitution", "$(touch /tmp/owned)");
            row("leading dash", "-" + valid);
            row("over-long", valid + QString(300, QLatin1Char('0')));
        }
        // Forms that only some values could mistake: an option, address
        // shorthands and scope ids, sizes just outside the range.
        QTest::addRow("proxy address, option") << Value::ProxyAddress << "proxy.example"
                                               << "--up";
        QTest::addRow("DNS action server, scope with a blank")
            << Value::DnsActionServer << "198.51.100.53"
            << "fe80::1%eth0 nameserver 192.0.2.66";
        QTest::addRow("DNS list server, shorthand") << Value::DnsListServer << "2001:db8::53"
                                                    << "10.1";
        QTest::addRow("pinned address, octal") << Value::PinnedIp << "192.0.2.10"
                                               << "010.0.0.1";
        QTest::addRow("pinned address of the site list, scope id")
            << Value::BulkReadPinnedIp << "2001:db8::10"
            << "fe80::1%eth0";
        QTest::addRow("OpenVPN MTU, below the range") << Value::OpenVpnMtu << "1400"
                                                      << "1299";
        QTest::addRow("WireGuard MTU, above the range") << Value::WireGuardMtu << "1380"
                                                        << "65536";
    }

    // What the file holds reaches root only when its check takes it; the
    // valid value read the same way is the control that the read path works.
    void values()
    {
        QFETCH(Value, value);
        QFETCH(QString, valid);
        QFETCH(QString, hostile);

        QTemporaryDir directory;
        const QString path = directory.filePath("settings.conf");
        {
            QSettings raw(path, QSettings::IniFormat);
            plant(raw, value, valid);
        }
        {
            BackendSettings settings(path);
            QCOMPARE(readForRoot(settings, value), valid);
        }

        {
            QSettings raw(path, QSettings::IniFormat);
            plant(raw, value, hostile);
        }
        const QByteArray planted = readFile(path);
        QVERIFY(holds(path, hostile));
        {
            LogCapture log;
            BackendSettings settings(path);
            const QString read = readForRoot(settings, value);
            QVERIFY2(read.isEmpty(), qPrintable(read));
            QCOMPARE(ignoringLines(log).size(), 1);
        }
        QCOMPARE(readFile(path), planted);

        // The setter shares the check: a refused value leaves the stored one.
        {
            QSettings raw(path, QSettings::IniFormat);
            plant(raw, value, valid);
        }
        const QByteArray stored = readFile(path);
        LogCapture log;
        Write written;
        {
            BackendSettings settings(path);
            written = write(settings, value, hostile);
        }
        BackendSettings settings(path);
        switch (written) {
        case Write::TypeRefuses:
            break;
        case Write::Refused:
            QCOMPARE(log.lines(QtWarningMsg).filter("refusing").size(), 1);
            QCOMPARE(readFile(path), stored);
            QCOMPARE(readForRoot(settings, value), valid);
            break;
        case Write::Stored:
            // Only a number or an address, which the setter's type has put
            // in its plain form; root reads back what was stored.
            QVERIFY(value != Value::ProxyAddress && value != Value::ProxyPort);
            QVERIFY(!readForRoot(settings, value).isEmpty());
            QVERIFY2(ignoringLines(log).isEmpty(), qPrintable(log.text()));
            QVERIFY(!holds(path, hostile));
            break;
        }
    }
};

KELVORAN_TEST_MAIN(TestRootFacingSettings)
#include "tst_rootfacingsettings.moc"
