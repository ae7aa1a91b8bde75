/*
 * Checks a logo's pixel size against fixed limits and logs the outcome either way.
 */
#include "gui/isWhiteLabelLogoSizeValid.h"

#include <QDebug>
#include <QPixmap>

namespace {
constexpr int maximumWidth = 2300;
constexpr int maximumHeight = 600;
} // namespace

bool isWhiteLabelLogoSizeValid(const QPixmap &pixmap)
{
    // A null pixmap measures 0 x 0 and would pass the size test below.
    if (pixmap.isNull()) {
        qDebug() << "KelvoranAPIClient Warning: pixmap is empty";
        return false;
    }
    // One side alone is enough to refuse: 2300 x 600 passes, 2301 x 10 does not.
    if (pixmap.width() > maximumWidth || pixmap.height() > maximumHeight) {
        qDebug() << "KelvoranAPIClient Warning: pixmap is unusually big: " << pixmap.width() << "*"
                 << pixmap.height() << " pixels "
                 << " while the maximum size is " << maximumWidth << "*" << maximumHeight;
        return false;
    }
    qDebug() << "KelvoranAPIClient pixmap size: " << pixmap.height() << "*" << pixmap.width()
             << " pixels";
    return true;
}
