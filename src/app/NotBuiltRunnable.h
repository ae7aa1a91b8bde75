#pragma once

#include "app/AbstractRunnable.h"

#include <QString>
#include <QVariantMap>

// Stands in for a run mode that this build does not have yet (the default
// run mode, the frontend-only run mode, the clean-up run mode): says so in
// one line and ends with 70. It keeps what the command line chose for it.
class NotBuiltRunnable : public AbstractRunnable {
public:
    static constexpr int exitCode = 70;

    NotBuiltRunnable(const QString &runMode, const QVariantMap &choices = {});

    int run() override;

    QString runMode() const { return m_runMode; }
    QVariantMap choices() const { return m_choices; }

private:
    QString m_runMode;
    QVariantMap m_choices;
};
