#include "NetworkLabTestCase.h"

#include "NamespaceSandbox.h"
#include "TestUser.h"

#include <QtTest>

namespace kelvoran::test {

void NetworkLabTestCase::initTestCase()
{
    KELVORAN_REQUIRE_SANDBOX();
    QVERIFY(TestUser::ensure());
    m_lab = std::make_unique<NetworkLab>();
    QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
    // A machine has its filter tables loaded; here the first guard would
    // load them, and the snapshot would show the empty tables as a change.
    for (const QString program : { "iptables", "ip6tables" })
        QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
}

void NetworkLabTestCase::cleanupTestCase()
{
    m_lab.reset();
}

} // namespace kelvoran::test
