#pragma once

namespace kelvoran::test {

// Columns "user", "password" and "named" (what the refusal names): a control
// character in the user name, the password or both.
void addControlCharacterCredentialRows();

} // namespace kelvoran::test
