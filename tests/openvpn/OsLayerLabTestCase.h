#pragma once

#include "NamespaceSandbox.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"

#include "os/OsAbstraction.h"
#include "serverlist/KelvoranServerSite.h"

#include <QCoreApplication>
#include <QObject>
#include <QtTest>
#include <memory>

namespace kelvoran::test {

// The base of a test class that drives the real OS layer in one network lab:
// the lab and its site for the whole class. Each test makes its own OS layer
// in m_os; it ends after the deferred deletions and before the lab.
class OsLayerLabTestCase : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<NetworkLab> m_lab;
    KelvoranServerSite m_site;
    std::unique_ptr<OsAbstraction> m_os;

protected slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_site = NetworkLab::site();
        QCOMPARE(m_site.serverSiteId(), NetworkLab::siteId());
    }

    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_os.reset();
        m_lab.reset();
    }
};

} // namespace kelvoran::test
