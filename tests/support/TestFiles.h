#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvoran::test {

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Replaces the file's content; a failure fails the calling test.
void writeFile(const QString &path, const QByteArray &content);
// What a symbolic link holds, as written; empty when the path is no link.
QString linkText(const QString &path);
// The calls a stand-in tool recorded: one line per call, each argument
// followed by 0x1F.
QList<QStringList> recordedCalls(const QString &path);

} // namespace kelvoran::test
