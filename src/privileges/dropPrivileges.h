#pragma once

// The program is started as root through sudo or pkexec and gives itself the
// invoking user's identity at once: real and effective user and group ids
// become the user's, the supplementary groups the user's own, and root stays
// only as the saved ids, from which the effective ids are raised around
// privileged work. USER, USERNAME, LOGNAME and HOME are set from the user's
// password entry. Started by a plain user, nothing changes.
//
// False when an invoking user was named but the process could not become that
// user with a saved root (the program must not go on as root then).
bool dropPrivileges();

// The group first, while the effective user id is still root: the invoking
// user's groups, then the real and the effective group id. The group is
// SUDO_GID or, when that names none (pkexec names no group), the primary group
// of the invoking user's password entry. Failures are logged.
void setGidToInvokingUser();
// The real user id, then the effective one: SUDO_UID, else PKEXEC_UID.
// Failures are logged.
void setUidToInvokingUser();

// The variable as a decimal number; -1 when it is unset or not a number.
int intFromEnvironment(const char *name);
