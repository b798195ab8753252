#!/usr/bin/env python3
"""Checks the manual page as man and Debian's tools read it.

    check-man-page.py PAGE MESSAGES_HEADER

The page must pass mandoc's lint and groff's warnings, man-db must find its
NAME line (whatis and apropos are built from it), and its rendered text must
quote, word for word, every message the program prints, as listed in
MESSAGES_HEADER, so a changed message cannot leave the page behind.
"""
import re
import subprocess
import sys


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def lint_findings(page):
    findings = []
    mandoc = run(["mandoc", "-T", "lint", "-W", "style", page])
    if mandoc.returncode != 0 or mandoc.stdout or mandoc.stderr:
        findings.append("mandoc -T lint:\n" + mandoc.stdout + mandoc.stderr)
    # -k: the page is UTF-8, as man-db passes it through preconv.
    groff = run(["groff", "-k", "-man", "-T", "utf8", "-ww", "-z", page])
    if groff.returncode != 0 or groff.stderr:
        findings.append("groff -ww -z:\n" + groff.stderr)
    return findings


def name_line_findings(page):
    lexgrog = run(["lexgrog", page])
    if lexgrog.returncode != 0 or '"perlin - ' not in lexgrog.stdout:
        return ["man-db reads no 'perlin - ...' NAME line: " + lexgrog.stdout + lexgrog.stderr]
    return []


def rendered_text(page):
    # Plain text (no bold or underline), lines too long to wrap, no hyphenation.
    groff = run(["groff", "-k", "-man", "-T", "utf8", "-P", "-cbou", "-rLL=1000n", "-rHY=0", page])
    return " ".join(groff.stdout.split())


def program_messages(header):
    with open(header, encoding="utf-8") as source:
        text = source.read()
    messages = {}
    for name, literals in re.findall(r'constexpr const char\* (k\w+)\s*=\s*((?:"[^"]*"\s*)+);', text):
        messages[name] = "".join(re.findall(r'"([^"]*)"', literals))
    return messages


def main():
    page, header = sys.argv[1:3]
    findings = lint_findings(page) + name_line_findings(page)
    messages = program_messages(header)
    if not messages:
        findings.append(f"no messages found in {header}")
    text = rendered_text(page)
    for name, message in messages.items():
        if " ".join(message.split()) not in text:
            findings.append(f"the page does not quote {name}: {message!r}")
    for finding in findings:
        print(finding)
    if findings:
        sys.exit(1)
    print(f"{page}: lint clean, NAME line read, all {len(messages)} messages quoted")


if __name__ == "__main__":
    main()
