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

#pragma once

#include <QByteArray>
#include <QString>

// The configuration file of ss-local: the JSON object the ShadowSocks handler
// writes. Keys this ss-local has no use for ("workers") are passed over.
class SsLocalConfiguration {
public:
    // Fills the fields from the file's text. Answers the empty string, or the
    // one-line reason the text is refused; then the fields mean nothing.
    QString read(const QByteArray &json);

    QByteArray server;
    int serverPort = 0;
    QByteArray localAddress = "127.0.0.1";
    int localPort = 0;
    QByteArray method;
    QByteArray password;
    int timeout = 60;
    bool fastOpen = false;
};
