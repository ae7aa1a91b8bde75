/*
 * Pairs a label with a tunnel type, which must be non-null because isOpenConnect dereferences it.
 */
#include "qml/TunnelTypeList.h"

#include "model/TunnelType.h"

TunnelTypeList::TunnelTypeList(const QString &text, const TunnelType *tunnelType)
    : m_text(text), m_tunnelType(tunnelType)
{
}

bool TunnelTypeList::isOpenConnect() const
{
    return m_tunnelType->name() == TunnelType::openConnect()->name();
}
