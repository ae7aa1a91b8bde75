#pragma once

#include "NamespaceSandbox.h"
#include "TransportLab.h"

#include <QObject>
#include <QtTest>
#include <memory>

namespace kelvoran::test {

// The base of a web client's test class: one trusted lab for the class, its
// provider's fakes answering normally again before each test.
class WebLabTestCase : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<TrustedWebLab> m_web;

protected slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_web = std::make_unique<TrustedWebLab>();
        QVERIFY2(m_web->isUp(), qPrintable(m_web->failure()));
    }

    void cleanupTestCase() { m_web.reset(); }

    void init()
    {
        if (m_web)
            QVERIFY(m_web->provider().clearFaults());
    }
};

} // namespace kelvoran::test
