#!/usr/bin/env python3
"""Zips the files under a folder so that the same files give the same bytes.

    reproducible_zip.py FOLDER OUT.zip EPOCH

Entries are the files' paths relative to FOLDER, sorted byte-wise, with '/'
separators; every entry has the time EPOCH (seconds since 1970, UTC; zip
stores two-second steps from 1980), Unix permissions 0644, no extra fields,
and is deflated at level 9. Folders get no entries of their own.
"""
import os
import sys
import time
import zipfile


def main(folder, out, epoch):
    names = []
    for directory, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(directory, name)
            names.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    names.sort(key=lambda n: n.encode("utf-8"))
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # 1980-01-01 at the earliest
    partial = out + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the permissions below count
            info.external_attr = 0o100644 << 16
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
