#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvoran::test {

// Runs a tool with the test's own ids and environment, feeding it input;
// returns its exit code, or -1 when it does not start or finish in time.
int runTool(const QString &program, const QStringList &arguments, QString *output = nullptr,
    const QByteArray &input = QByteArray());
// What the tool printed (trimmed) when it exits 0, else empty.
QString toolOutput(
    const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray());

} // namespace kelvoran::test
