#pragma once

// Adds the icon font (family "FontAwesome") to the application's fonts; the
// screens draw their symbols with it. A missing or empty font is only logged.
// Constructing it again does no harm.
class IconFontLoader {
public:
    IconFontLoader();
};
