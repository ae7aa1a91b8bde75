/*
 * Converts an OpenVPN choice to and from JSON and settings, with one struct as the common middle.
 * The JSON reader is strict and throws on missing keys or an unknown mode, whereas the settings
 * reader falls back to defaults. Sites and transports travel as id and key text.
 */
#include "model/OpenVpnChoiceForm.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferenceKeys.h"
#include "model/JsonMessageException.h"
#include "model/TunnelType.h"
#include "model/UnexpectedSwitchValueException.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

namespace {

// Zeros are written too, but fromJson drops them: 443, 0, 1194 comes back as 443, 1194.
QJsonArray portArray(const QList<int> &ports)
{
    QJsonArray array;
    for (int port : ports)
        array.append(port);
    return array;
}

// Numbers and texts holding a number count; anything reading as 0 is no port,
// and a value that is no array holds none.
QList<int> nonZeroPorts(const QJsonValue &value)
{
    QList<int> ports;
    // Going through QVariant lets the text "443" convert to a number; QJsonValue's own toInt would
    // return its default for text.
    for (const QVariant &element : value.toArray().toVariantList()) {
        const int port = element.toInt();
        if (port != 0)
            ports.append(port);
    }
    return ports;
}

} // namespace

QJsonObject OpenVpnChoiceForm::toJson() const
{
    namespace Key = ConnectionJsonKey;
    return QJsonObject {
        { Key::tunnelType, TunnelType::openVpn()->name() },
        { Key::serverSite, serverSiteId },
        { Key::connectVia, connectVia->key() },
        { Key::cipher, cipher },
        { Key::port, port },
        { Key::availablePorts, portArray(availablePorts) },
        { Key::auth, auth },
        { Key::secureTunnelMode, secureTunnelModeToString(secureTunnelMode) },
        { Key::shadowSocksPort, shadowSocksPort },
        { Key::wsTunnelPort, wsTunnelPort },
    };
}

OpenVpnChoiceForm OpenVpnChoiceForm::fromJson(const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    // Every key is checked before any value is converted, so a missing key is reported ahead of an
    // unknown mode. A key that is present with a null value passes and reads as empty or 0.
    for (const QString &key :
        { Key::serverSite, Key::connectVia, Key::cipher, Key::port, Key::availablePorts, Key::auth,
            Key::secureTunnelMode, Key::shadowSocksPort, Key::wsTunnelPort }) {
        if (!object.contains(key))
            throw JsonMessageException(QStringLiteral("Json malformed"));
    }
    // The values follow the field order of the struct, so reordering the fields means reordering
    // this list. Unlike the available ports, the single ports must be JSON numbers: the text "443"
    // reads as 0.
    return OpenVpnChoiceForm {
        object.value(Key::serverSite).toString(),
        ConnectVia::fromName(object.value(Key::connectVia).toString()),
        object.value(Key::cipher).toString(),
        object.value(Key::port).toInt(0),
        nonZeroPorts(object.value(Key::availablePorts)),
        object.value(Key::auth).toString(),
        secureTunnelModeFromString(object.value(Key::secureTunnelMode).toString()),
        object.value(Key::shadowSocksPort).toInt(0),
        object.value(Key::wsTunnelPort).toInt(0),
    };
}

OpenVpnChoiceForm OpenVpnChoiceForm::read(QSettings &store)
{
    namespace Key = ConnectionSettingsKey;
    store.beginGroup(Key::group);
    // The empty port list and SecureTunnelNone are starting values; the steps below fill them in
    // while the group is still open.
    OpenVpnChoiceForm form {
        store.value(Key::serverSiteId, Key::defaultServerSiteId).toString(),
        ConnectVia::fromName(store.value(Key::connectVia).toString()),
        store.value(Key::cipher).toString(),
        store.value(Key::port).toInt(),
        {},
        store.value(Key::auth).toString(),
        SecureTunnelNone,
        store.value(Key::shadowSocksPort, 0).toInt(),
        store.value(Key::wsTunnelPort, 0).toInt(),
    };
    // Only the mode conversion sits in the try block. If it throws, the assignment never happens
    // and the mode stays SecureTunnelNone, with the other fields kept.
    try {
        form.secureTunnelMode
            = secureTunnelModeFromString(store.value(Key::secureTunnelMode).toString());
    } catch (const UnexpectedSwitchValueException &) {
        // Absent or unknown: no wrapping tunnel.
    }
    // An absent array has size 0, so the loop is skipped and the list stays empty.
    const int count = store.beginReadArray(Key::availablePorts);
    for (int index = 0; index < count; ++index) {
        // The index must be set before the value is read, as it selects which entry the key refers
        // to.
        store.setArrayIndex(index);
        form.availablePorts.append(store.value(Key::availablePort).toInt());
    }
    // The array was opened inside the group, so it has to be closed first.
    store.endArray();
    store.endGroup();
    return form;
}

void OpenVpnChoiceForm::write(QSettings &store) const
{
    namespace Key = ConnectionSettingsKey;
    // Converted first, so an impossible mode leaves the group untouched.
    const QString secureTunnelModeText = secureTunnelModeToString(secureTunnelMode);
    store.beginGroup(Key::group);
    store.setValue(Key::serverSiteId, serverSiteId);
    store.setValue(Key::connectVia, connectVia->key());
    store.setValue(Key::cipher, cipher);
    store.setValue(Key::port, port);
    // Without a size, so QSettings records how many entries were written.
    store.beginWriteArray(Key::availablePorts);
    // If the list shrinks from three ports to one, the recorded size is 1, and read stops there
    // whatever older entries remain.
    for (int index = 0; index < availablePorts.size(); ++index) {
        store.setArrayIndex(index);
        store.setValue(Key::availablePort, availablePorts.at(index));
    }
    store.endArray();
    store.setValue(Key::auth, auth);
    store.setValue(Key::secureTunnelMode, secureTunnelModeText);
    store.setValue(Key::shadowSocksPort, shadowSocksPort);
    store.setValue(Key::wsTunnelPort, wsTunnelPort);
    store.endGroup();
}
