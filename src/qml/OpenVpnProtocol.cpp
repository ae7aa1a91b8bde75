/*
 * Pairs a label with the ConnectVia pointer it was given.
 */
#include "qml/OpenVpnProtocol.h"

OpenVpnProtocol::OpenVpnProtocol(const QString &text, const ConnectVia *connectVia)
    : m_text(text), m_connectVia(connectVia)
{
}
