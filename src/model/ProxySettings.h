#pragma once

// How OpenVPN reaches the server: directly, through the provider's stealth
// proxy or through the user's own proxy. Stored as "DIRECT", "STEALTH" or
// "CUSTOM" (see BackendSettings); the numbers travel in site records.
enum class ProxySettings : int {
    DIRECT = 0,
    STEALTH = 1,
    CUSTOM = 2,
};
