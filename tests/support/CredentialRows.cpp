/*
 * Supplies shared test rows in which a tab, line feed, DEL or escape character sits inside a
 * credential.
 */
#include "CredentialRows.h"

#include <QtTest>

namespace kelvoran::test {

// Call it from a test's _data function, since it adds the columns as well as the rows.
void addControlCharacterCredentialRows()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("named");
    QTest::newRow("user name") << "lab\tuser"
                               << "secret"
                               << "user name";
    QTest::newRow("password") << "labuser"
                              << "sec\nret"
                              << "password";
    // Each hex escape ends at the next letter, because neither "u" nor "r" is a hex digit.
    QTest::newRow("both") << "lab\x7fuser"
                          << "sec\x1bret"
                          << "user name and password";
}

} // namespace kelvoran::test
