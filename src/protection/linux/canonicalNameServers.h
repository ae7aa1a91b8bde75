#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Name servers reach files and commands that root writes or runs: only a text
// that parses as an address gets there, in its canonical form, so no line
// break, option or blank can ride along. The scope of a link-local address is
// free text to the parser, so it must be a link name or index.
//
// The whole list in canonical form, or nothing when one text is no address;
// that text is then put in *rejected.
std::optional<QStringList> canonicalNameServers(const QStringList &texts, QString *rejected);
