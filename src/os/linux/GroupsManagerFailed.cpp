/*
 * Stores the text for message(); what() is not overridden.
 */
#include "os/linux/GroupsManagerFailed.h"

GroupsManagerFailed::GroupsManagerFailed(const QString &message) : m_message(message) { }
