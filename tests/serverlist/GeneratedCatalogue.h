#pragma once

class ConfigDirectory;

// Writes configs2.csv, config5.json, openconnect.json and wireguard.json of a
// catalogue of the given number of rows, shaped like the delivered files: every
// 50th site with OpenVPN options of its own, a third with the stealth proxy, a
// quarter with ShadowSocks, and about 200 cities in each JSON list, half of them
// also in configs2.csv.
void writeGeneratedCatalogue(ConfigDirectory &directory, int rows);
