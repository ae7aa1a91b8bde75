/*
 * Registers the bundle's resources on first use and reads the version from the index among them.
 */
#include "web/builtInBundle.h"

#include "web/CanNotParseConfigTxtException.h"
#include "web/ConfigTxt.h"

#include <QFile>

static void initResource()
{
    // Resources in a static library are not registered by themselves; this reference also makes
    // the linker keep them.
    Q_INIT_RESOURCE(builtinbundle);
}

void initBuiltInBundle()
{
    // A static's initialiser runs once, so repeated calls cost nothing.
    static const bool done = (initResource(), true);
    Q_UNUSED(done);
}

int builtInBundleVersion()
{
    initBuiltInBundle();
    QFile index(QStringLiteral(":/config/default.txt"));
    if (!index.open(QIODevice::ReadOnly))
        return 0;
    ConfigTxt configTxt(index.readAll());
    try {
        configTxt.parse();
    } catch (const CanNotParseConfigTxtException &) {
        return 0;
    }
    return configTxt.version();
}
