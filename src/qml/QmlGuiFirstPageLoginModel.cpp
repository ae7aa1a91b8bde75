/*
 * Hands the base login model the text "Cancel" and the parent object.
 */
#include "qml/QmlGuiFirstPageLoginModel.h"

QmlGuiFirstPageLoginModel::QmlGuiFirstPageLoginModel(const QString &, QObject *parent)
    : AbstractQmlGuiLoginModel(QStringLiteral("Cancel"), parent)
{
}
