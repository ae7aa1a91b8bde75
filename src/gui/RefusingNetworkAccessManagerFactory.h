#pragma once

#include <QQmlNetworkAccessManagerFactory>

// Gives a QML engine a network manager that refuses every request: the
// documents and pictures come from the resources and local files, and a text
// of a web service must not make the GUI fetch anything.
class RefusingNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager *create(QObject *parent) override;
};
