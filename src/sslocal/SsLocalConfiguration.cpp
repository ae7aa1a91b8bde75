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

#include "SsLocalConfiguration.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A whole number in [minimum, maximum], or -1.
int wholeNumber(const QJsonValue &value, int minimum, int maximum)
{
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    return number == static_cast<int>(number) && number >= minimum && number <= maximum
        ? static_cast<int>(number)
        : -1;
}

} // namespace

QString SsLocalConfiguration::read(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON: %1 at offset %2")
            .arg(error.errorString())
            .arg(error.offset);
    if (!document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();

    struct Text {
        const char *key;
        QByteArray *field;
        bool required;
    };
    for (const Text &text :
        { Text { "server", &server, true }, Text { "local_address", &localAddress, false },
            Text { "method", &method, true }, Text { "password", &password, true } }) {
        const QJsonValue value = object.value(QLatin1String(text.key));
        if (value.isUndefined() && !text.required)
            continue;
        if (!value.isString() || value.toString().isEmpty())
            return QStringLiteral("\"%1\" must be a text that is not empty").arg(text.key);
        *text.field = value.toString().toUtf8();
    }

    struct Number {
        const char *key;
        int *field;
        int minimum;
        int maximum;
        bool required;
    };
    for (const Number &number : { Number { "server_port", &serverPort, 1, 65535, true },
             Number { "local_port", &localPort, 1, 65535, true },
             Number { "timeout", &timeout, 1, 86400, false } }) {
        const QJsonValue value = object.value(QLatin1String(number.key));
        if (value.isUndefined() && !number.required)
            continue;
        *number.field = wholeNumber(value, number.minimum, number.maximum);
        if (*number.field < 0)
            return QStringLiteral("\"%1\" must be a whole number from %2 to %3")
                .arg(number.key)
                .arg(number.minimum)
                .arg(number.maximum);
    }

    const QJsonValue fastOpenValue = object.value(QLatin1String("fast_open"));
    if (!fastOpenValue.isUndefined() && !fastOpenValue.isBool())
        return QStringLiteral("\"fast_open\" must be true or false");
    fastOpen = fastOpenValue.toBool(false);
    return QString();
}
