/*
 * Hands the base login model the text "Abort" and stores the remember choice, announcing it.
 */
#include "qml/QmlGuiLoginModel.h"

QmlGuiLoginModel::QmlGuiLoginModel(const QString &, QObject *parent)
    : AbstractQmlGuiLoginModel(QStringLiteral("Abort"), parent)
{
}

void QmlGuiLoginModel::setRememberCredentials(bool remember)
{
    m_rememberCredentials = remember;
    emit rememberCredentialsChanged();
}
