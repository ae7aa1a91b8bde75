#include "os/linux/vpnProcessId.h"

std::atomic<pid_t> vpnProcessId { 0 };
