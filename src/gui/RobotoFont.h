#pragma once

// The text font of the GUI, Roboto, carried in the resources. Its data is
// added to the application's fonts once per process: the run mode and every
// message box make it the application font, and each registration would stay
// in the font database to the end.
class RobotoFont {
public:
    RobotoFont() = delete;

    // Makes "Roboto" the application font, adding the font data the first
    // time. A missing or empty resource is logged and leaves the font as it
    // is; a font the database refuses is logged and the family still set.
    static void apply();
    // The database's id of the added font; -1 when none was added.
    static int applicationFontId();
};
