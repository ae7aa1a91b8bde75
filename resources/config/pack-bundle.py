#!/usr/bin/env python3
"""Packs the built-in configuration bundle: the files of a source directory,
a checksum list over them (signed when a signing seed is given) into one ZIP
archive whose bytes depend on nothing but the files, and its index
"<version>*<md5>*<url>\\n"."""
import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

source, archive, index, version, url = sys.argv[1:6]
seed_file = sys.argv[6] if len(sys.argv) > 6 else ""

files = {}
for name in sorted(os.listdir(source)):
    path = os.path.join(source, name)
    if os.path.isfile(path) and not name.startswith("."):
        with open(path, "rb") as f:
            files[name] = f.read()
checksums = "".join(
    hashlib.sha256(data).hexdigest() + "  " + name + "\n" for name, data in sorted(files.items())
).encode()
files["checksums.sha256"] = checksums
if seed_file:
    with open(seed_file, "rb") as f:
        seed = base64.b64decode(f.read().strip())
    if len(seed) != 32:
        sys.exit("pack-bundle: the signing seed must be 32 bytes")
    # An Ed25519 private key in PKCS#8 is a fixed prefix and the seed.
    der = bytes.fromhex("302e020100300506032b657004220420") + seed
    with tempfile.TemporaryDirectory() as scratch:
        key = os.path.join(scratch, "key.der")
        data = os.path.join(scratch, "list")
        with open(key, "wb") as f:
            f.write(der)
        with open(data, "wb") as f:
            f.write(checksums)
        signature = subprocess.run(
            ["openssl", "pkeyutl", "-sign", "-rawin", "-keyform", "DER", "-inkey", key, "-in", data],
            check=True, capture_output=True).stdout
    files["checksums.sha256.signature"] = base64.b64encode(signature) + b"\n"

with zipfile.ZipFile(archive, "w") as out:
    for name in sorted(files):
        entry = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        entry.create_system = 3
        out.writestr(entry, files[name])
with open(archive, "rb") as f:
    md5 = hashlib.md5(f.read()).hexdigest()
with open(index, "w", newline="\n") as f:
    f.write("%s*%s*%s\n" % (version, md5, url))
