// Copyright 2026 Dravimond LLC
// SPDX-License-Identifier: GPL-3.0-or-later
//
// This program is free software: you can redistribute it and/or modify it
// under the terms of the GNU General Public License as published by the Free
// Software Foundation, either version 3 of the License, or (at your option)
// any later version. It is distributed in the hope that it will be useful,
// but WITHOUT ANY WARRANTY; without even the implied warranty of
// MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General
// Public License, in the file COPYING, for more details.

// ss-local, the ShadowSocks client the ShadowSocks handler starts: a local
// SOCKS5 server that carries OpenVPN's connection to a ShadowSocks server.
// The protocol is Debian's ShadowSocks library; the package that ships the
// stock ss-local also installs and starts a ShadowSocks server.
//
//   ss-local -c CONFIGURATION_FILE
//
// Ends with 0 on SIGTERM or SIGINT, 64 on a bad command line or
// configuration, 66 when the file cannot be read, 70 when it cannot listen;
// on an unknown method the library itself ends the process with 255.

#include "SsLocalConfiguration.h"

#include <QFile>
#include <cstdio>
#include <shadowsocks.h>

namespace {

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "ss-local: %s\n", qPrintable(message));
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3 || qstrcmp(argv[1], "-c") != 0)
        return fail(64, QStringLiteral("usage: ss-local -c CONFIGURATION_FILE"));
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            66, QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    SsLocalConfiguration configuration;
    const QString refusal = configuration.read(file.readAll());
    file.close();
    if (!refusal.isEmpty())
        return fail(64, file.fileName() + QStringLiteral(": ") + refusal);

    profile_t profile {};
    profile.remote_host = configuration.server.data();
    profile.local_addr = configuration.localAddress.data();
    profile.method = configuration.method.data();
    profile.password = configuration.password.data();
    profile.remote_port = configuration.serverPort;
    profile.local_port = configuration.localPort;
    profile.timeout = configuration.timeout;
    profile.fast_open = configuration.fastOpen;
    // The library logs only to a file it opens itself; its "listening at
    // ADDRESS:PORT" line on standard output is what the handler waits for.
    char standardOutput[] = "/dev/stdout";
    profile.log = standardOutput;
    // It returns when SIGTERM or SIGINT ends it.
    return start_ss_local_server(profile) == 0 ? 0 : 70;
}
