/*
 * Copies the label and the option group into constant members.
 */
#include "qml/OpenVpnPort.h"

OpenVpnPort::OpenVpnPort(const QString &text, const OpenVpnConfigCipherList &options)
    : m_text(text), m_options(options)
{
}
