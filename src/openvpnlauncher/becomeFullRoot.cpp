/*
 * Looks up root's groups, then switches ids, stopping at the first failure.
 */
#include "becomeFullRoot.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

bool becomeFullRoot()
{
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    const passwd *root = getpwuid(0);
    // With no root entry or over 64 groups, group 0 alone is used.
    if (!root || getgrouplist(root->pw_name, 0, groups.data(), &count) < 0)
        groups.assign(1, 0), count = 1;
    // User ids go first because setting groups needs root's privilege.
    return setresuid(0, 0, 0) == 0 && setgroups(size_t(count), groups.data()) == 0
        && setresgid(0, 0, 0) == 0;
}
