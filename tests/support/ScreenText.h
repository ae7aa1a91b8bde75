#pragma once

#include <QImage>
#include <QString>

namespace kelvoran::test {

// What a person reads in a picture of the screen, through OCR (tesseract).
class ScreenText {
public:
    // The text, lower case and without white space; empty when the reader
    // fails.
    static QString read(const QImage &picture);
};

} // namespace kelvoran::test
