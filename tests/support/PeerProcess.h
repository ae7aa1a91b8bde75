#pragma once

#include <QCoreApplication>
#include <QProcess>

namespace kelvoran::test {

// A lab daemon that ends with the test: a test killed by its time-out or by
// hand must not leave peers that hold the next test's ports and addresses.
class PeerProcess : public QProcess {
public:
    // Reads what the process writes until all of it read so far holds text,
    // the process ends or the time, scaled by the suite's factor, is up.
    bool waitForOutput(const QByteArray &text, int milliseconds = 20000);
    // Everything waitForOutput has read.
    QByteArray output() const { return m_output; }

protected:
    void setupChildProcess() override;

private:
    const qint64 m_parent = QCoreApplication::applicationPid();
    QByteArray m_output;
};

} // namespace kelvoran::test
