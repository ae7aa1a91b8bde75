#pragma once

#include <QCoreApplication>
#include <QProcess>

namespace kelvoran::test {

// A lab daemon that ends with the test: a test killed by its time-out or by
// hand must not leave peers that hold the next test's ports and addresses.
class PeerProcess : public QProcess {
protected:
    void setupChildProcess() override;

private:
    const qint64 m_parent = QCoreApplication::applicationPid();
};

} // namespace kelvoran::test
