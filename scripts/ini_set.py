#!/usr/bin/env python3
"""Sets keys in a GBK INI file, keeping every other line: ini_set.py FILE (SECTION KEY VALUE)...

Section and key names compare without regard to ASCII case; a missing key goes to the end of
its section and a missing section to the end of the file, with CR LF line ends."""

import os
import sys


def set_value(lines, section, key, value):
    current = None
    last_in_section = None
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("["):
            current = stripped[1:].split("]", 1)[0].strip()
            if current.lower() == section.lower():
                last_in_section = i
            continue
        if current is not None and current.lower() == section.lower():
            if stripped:
                last_in_section = i
            name = line.split("=", 1)[0].strip()
            if "=" in line and name.lower() == key.lower():
                lines[i] = "%s=%s" % (name, value)
                return
    if last_in_section is None:
        lines.extend(["[%s]" % section, "%s=%s" % (key, value)])
    else:
        lines.insert(last_in_section + 1, "%s=%s" % (key, value))


def main():
    path, *triples = sys.argv[1:]
    if not triples or len(triples) % 3:
        sys.exit(__doc__)
    text = ""
    if os.path.exists(path):
        with open(path, "rb") as f:
            text = f.read().decode("gb18030")
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for i in range(0, len(triples), 3):
        set_value(lines, *triples[i:i + 3])
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".new", "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gb18030"))
    os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
