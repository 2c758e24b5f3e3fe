#!/usr/bin/env python3
"""Builds the installed string files from their UTF-8 sources.

source/<code>.xml (UTF-8, edited by hand) becomes strings.<code>.xml, UTF-16LE
with a byte-order mark and CRLF line ends, as the programs read it. The English
texts also become strings.def.xml, the file read for languages without one.

Every source must hold each key once with a non-empty text that a program can
use as it stands: at most 255 characters (what a lookup returns), no "%"
(some texts are passed to printf-style formatting as the format itself), no
"<i " or "</i>" inside, and at most 49 characters for the task page's button
labels. The keys are those the programs look up (KEYS) and any further key of
the English source, which every other source must then hold too. Run with
--check to compare the installed files with their sources instead of writing
them.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LANGUAGES = ["en", "de", "nl"]
KEYS = ([f"String{n}ZT" for n in range(17, 63) if n != 40] +
        [f"String{n}BenchMark" for n in range(1, 14)])
BUTTON_LABELS = {"String46ZT", "String47ZT", "String48ZT"}
ENTRY = re.compile(r'<i n="([^"]*)">(.*?)</i>', re.S)


def check(code, text, keys):
    errors = []
    entries = ENTRY.findall(text)
    found = {}
    for key, value in entries:
        if key in found:
            errors.append(f"{code}: {key} appears twice")
        found[key] = value
    for key in keys:
        value = found.get(key)
        if not value:
            errors.append(f"{code}: {key} is missing or empty")
            continue
        if len(value) > 255:
            errors.append(f"{code}: {key} is longer than 255 characters")
        if key in BUTTON_LABELS and len(value) > 49:
            errors.append(f"{code}: {key} is longer than a button label may be")
        if "%" in value or "<i " in value:
            errors.append(f"{code}: {key} holds '%' or '<i '")
    for key in found:
        if key not in keys:
            errors.append(f"{code}: unknown key {key}")
    return errors


def encode(text):
    return "\ufeff".encode("utf-16-le") + text.replace("\n", "\r\n").encode("utf-16-le")


def main():
    only_check = "--check" in sys.argv[1:]
    outputs = {}
    errors = []
    with open(os.path.join(HERE, "source", "en.xml"), encoding="utf-8") as f:
        english = [key for key, _ in ENTRY.findall(f.read())]
    keys = KEYS + [key for key in english if key not in KEYS]
    for code in LANGUAGES:
        with open(os.path.join(HERE, "source", code + ".xml"), encoding="utf-8") as f:
            text = f.read()
        errors += check(code, text, keys)
        outputs[f"strings.{code}.xml"] = encode(text)
        if code == "en":
            fallback = text.replace('<strings lang="en">', '<strings lang="def">')
            fallback = fallback.replace("texts: English.", "texts: English, for any language "
                                        "without a file of its own.")
            outputs["strings.def.xml"] = encode(fallback)
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    stale = []
    for name, data in outputs.items():
        path = os.path.join(HERE, name)
        if only_check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
