#pragma once

#include <QObject>

// Tells the settings widget that a refresh of the local DNS cache ended, so
// "Clean Cache" follows the cache file.
class GuiLocalDnsJsonRefresher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void refreshFinished();
};
