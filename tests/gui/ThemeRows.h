#pragma once

#include <QTest>

namespace kelvoran::test {

// Column "theme": one row for each theme of the screens.
inline void addThemeRows()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("modern") << "modern";
    QTest::newRow("classic") << "classic";
}

// Columns "theme" and "withCatalogue": each theme with an empty and a full
// server catalogue.
inline void addThemeAndCatalogueRows()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("withCatalogue");
    for (const char *theme : { "modern", "classic" })
        for (const bool withCatalogue : { false, true })
            QTest::addRow("%s, %s", theme, withCatalogue ? "catalogue" : "empty")
                << QString(theme) << withCatalogue;
}

} // namespace kelvoran::test
