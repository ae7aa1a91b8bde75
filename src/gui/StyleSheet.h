#pragma once

#include <QString>

// Style sheets of the boxes and dialogs, read from the resources.
class StyleSheet {
public:
    // The resource read whole as Latin-1 text up to its first NUL byte;
    // empty when it cannot be read, so the widget stays usable, unstyled.
    static QString read(const QString &resource);
    // A dialog's sheet by the GUI theme: its own classic file for theme 1,
    // the shared modern sheet otherwise.
    static QString forDialog(const QString &classicResource);
    // The classic resource for theme 1, the modern one otherwise.
    static QString byTheme(const QString &classicResource, const QString &modernResource);
};
