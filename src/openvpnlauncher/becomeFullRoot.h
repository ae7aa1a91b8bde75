#pragma once

// Real, effective and saved ids 0 and root's groups: the program started next
// and the ids it drops to must not depend on who started the client.
bool becomeFullRoot();
