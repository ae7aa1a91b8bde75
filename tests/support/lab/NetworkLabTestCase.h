#pragma once

#include "NetworkLab.h"

#include <QObject>
#include <memory>

namespace kelvoran::test {

// The base of a test class that runs in one network lab for the whole class,
// as the test user, with the client's filter tables loaded.
class NetworkLabTestCase : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<NetworkLab> m_lab;

protected slots:
    void initTestCase();
    void cleanupTestCase();
};

} // namespace kelvoran::test
