#pragma once

// Marks a frontend without a window; the frontend queries find such frontends
// by a cross cast from VpnFrontend.
class Daemon { };
