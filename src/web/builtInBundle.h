#pragma once

// Makes the built-in bundle (":/config/default.txt", ":/config/default.zip")
// available; the resources live in a static library.
void initBuiltInBundle();
// The version the built-in index names, 0 when it cannot be read.
int builtInBundleVersion();
