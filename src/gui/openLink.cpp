/*
 * Tests a link by its scheme and host or by its exact address before the desktop sees it.
 */
#include "gui/openLink.h"

#include "base/InstalledFiles.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

bool openLink(const QUrl &link)
{
    const bool isWebPage
        = link.isValid() && link.scheme() == QLatin1String("https") && !link.host().isEmpty();
    const bool isOfflineDocument
        = link == QUrl(GuiSettings::docFileUrl(QLatin1String(InstalledFiles::offlineWarningPage)));
    if (!isWebPage && !isOfflineDocument) {
        // The scheme alone is logged, which keeps the rest of the address out of the log.
        qDebug() << "openLink - not opened, scheme:" << link.scheme();
        return false;
    }
    return QDesktopServices::openUrl(link);
}
