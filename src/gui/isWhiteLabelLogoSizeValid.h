#pragma once

class QPixmap;

// Whether a downloaded white-label logo may replace the built-in one: at most
// 2300 x 600 pixels, and a picture at all (a file that did not decode gives a
// null pixmap).
bool isWhiteLabelLogoSizeValid(const QPixmap &pixmap);
