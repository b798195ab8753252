#!/usr/bin/env python3
"""Checks the manual page as man and Debian's tools read it.

    check-man-page.py PAGE MESSAGES_HEADER

The page must pass mandoc's lint and groff's warnings, man-db must find its
NAME line (whatis and apropos are built from it), and its rendered text must
quote, word for word, every message the program prints, as listed in
MESSAGES_HEADER (Cyrillic letters transliterated), so a changed message cannot
leave the page behind. man saves the page formatted once, in whatever locale
reads it first at 80 columns, and shows that copy in every locale; so groff's
ascii device, which man uses in the C locale, must give the very text of the
utf8 device.
"""
import os
import re
import subprocess
import sys


# Cyrillic to Latin letters, as the page writes the messages; the hard and
# soft signs are dropped.
TRANSLITERATION = dict(
    zip(
        "абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
        "a b v g d e yo zh z i y k l m n o p r s t u f kh ts ch sh shch - y - e yu ya".split(),
    )
)
TRANSLITERATION.update({letter: "" for letter, latin in TRANSLITERATION.items() if latin == "-"})
TRANSLITERATION.update({letter.upper(): latin.capitalize() for letter, latin in TRANSLITERATION.items()})
DEVICES = ("utf8", "ascii")


def transliterated(text):
    return "".join(TRANSLITERATION.get(character, character) for character in text)


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def lint_findings(page):
    findings = []
    mandoc = run(["mandoc", "-T", "lint", "-W", "style", page])
    if mandoc.returncode != 0 or mandoc.stdout or mandoc.stderr:
        findings.append("mandoc -T lint:\n" + mandoc.stdout + mandoc.stderr)
    # -k: the page is UTF-8, as man-db passes it through preconv.
    for device in DEVICES:
        groff = run(["groff", "-k", "-man", "-T", device, "-ww", "-z", page])
        if groff.returncode != 0 or groff.stderr:
            findings.append(f"groff -T {device} -ww -z:\n" + groff.stderr)
    return findings


def name_line_findings(page):
    # The program a page documents is the page's own name: perlin.1, perlin-render.1.
    program = os.path.basename(page).split(".")[0]
    lexgrog = run(["lexgrog", page])
    if lexgrog.returncode != 0 or f'"{program} - ' not in lexgrog.stdout:
        return [f"man-db reads no '{program} - ...' NAME line: " + lexgrog.stdout + lexgrog.stderr]
    return []


def rendered_text(page, device):
    # Plain text (no bold or underline), lines too long to wrap, no hyphenation.
    groff = run(["groff", "-k", "-man", "-T", device, "-P", "-cbou", "-rLL=1000n", "-rHY=0", page])
    return " ".join(groff.stdout.split())


def device_findings(page):
    # Laid out as man formats it at 80 columns; bold and underline, the same
    # overstrikes on both devices, left out of the lines compared.
    pages = {device: run(["groff", "-k", "-man", "-T", device, "-P", "-cbou", page]).stdout for device in DEVICES}
    lines = {device: text.splitlines() for device, text in pages.items()}
    for number, (utf8, ascii) in enumerate(zip(lines["utf8"], lines["ascii"]), start=1):
        if utf8 != ascii:
            return [f"line {number} differs on the utf8 and ascii devices:\n  utf8:  {utf8!r}\n  ascii: {ascii!r}"]
    if len(lines["utf8"]) != len(lines["ascii"]):
        return [f"the page has {len(lines['utf8'])} lines on the utf8 device, {len(lines['ascii'])} on ascii"]
    return []


def program_messages(header):
    with open(header, encoding="utf-8") as source:
        text = source.read()
    messages = {}
    for name, literals in re.findall(r'constexpr const char\* (k\w+)\s*=\s*((?:"[^"]*"\s*)+);', text):
        messages[name] = "".join(re.findall(r'"([^"]*)"', literals))
    return messages


def main():
    page, header = sys.argv[1:3]
    findings = lint_findings(page) + name_line_findings(page) + device_findings(page)
    messages = program_messages(header)
    if not messages:
        findings.append(f"no messages found in {header}")
    text = rendered_text(page, "utf8")
    for name, message in messages.items():
        quoted = transliterated(" ".join(message.split()))
        if quoted not in text:
            findings.append(f"the page does not quote {name}: {quoted!r}")
    for finding in findings:
        print(finding)
    if findings:
        sys.exit(1)
    print(f"{page}: lint clean, NAME line read, the same text on every device, all {len(messages)} messages quoted")


if __name__ == "__main__":
    main()
