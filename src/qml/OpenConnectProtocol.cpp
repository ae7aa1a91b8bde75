/*
 * Keeps the label and the connectVia pointer, which it never deletes.
 */
#include "qml/OpenConnectProtocol.h"

OpenConnectProtocol::OpenConnectProtocol(const QString &text, const ConnectVia *connectVia)
    : m_text(text), m_connectVia(connectVia)
{
}
