#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the language-guessing benchmark's fixture from translations Debian ships.

The paragraphs are the translated messages of GNU and Debian programs (their .mo catalogues under
/usr/share/locale, read back with gettext's msgunfmt): real prose in many languages, under the
GPL like the programs. Run once; its output is kept in bench/data/language_id/, so the benchmark
needs none of those packages.

Each output file is one document: a first line "declared: CODE" (the language the document claims,
possibly wrong, or empty), then one paragraph a line as "CODE<TAB>text".
"""
import os
import random
import re
import subprocess
import sys

LANGUAGES = ["de", "fr", "es", "it", "pt", "nl", "sv", "pl", "ru", "cs", "fi", "hu"]
CATALOGUES = ["coreutils", "bash", "dpkg", "apt", "gettext-tools", "grep", "findutils", "diffutils", "tar"]
LONG, SHORT = 15, 10


def messages(language):
    """(msgid, msgstr) pairs of every catalogue of the language."""
    pairs = []
    for catalogue in CATALOGUES:
        path = f"/usr/share/locale/{language}/LC_MESSAGES/{catalogue}.mo"
        if not os.path.exists(path):
            continue
        # A catalogue in another charset than UTF-8 shows as replacement characters, and is left out.
        po = subprocess.run(["msgunfmt", path], capture_output=True).stdout.decode("utf-8", "replace")
        for entry in po.split("\n\n"):
            ids = re.findall(r'^msgid ((?:".*"\n?)+)', entry, re.M)
            strs = re.findall(r'^msgstr ((?:".*"\n?)+)', entry, re.M)
            if ids and strs:
                pairs.append((unquote(ids[0]), unquote(strs[0])))
    return pairs


def unquote(block):
    text = "".join(re.findall(r'"(.*)"', block))
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(1)), text)


def prose(text):
    """The message as one paragraph of prose, or None when it is mostly options, formats or code."""
    text = " ".join(text.split())
    if any(mark in text for mark in ("\ufffd", "%", "--", "`", "\\", "=", "<", ">", "{", "http", "_", "|")):
        return None
    visible = [c for c in text if not c.isspace()]
    if not visible or sum(c.isalpha() for c in visible) < 0.85 * len(visible):
        return None
    if len(text.split()) < 6:
        return None
    return text


def main(folder):
    random.seed(7)
    os.makedirs(folder, exist_ok=True)
    pairs_of = {}
    for language in LANGUAGES:
        pairs = messages(language)
        pairs_of[language] = pairs
        seen = set()
        long_, short = [], []
        for msgid, msgstr in pairs:
            text = prose(msgstr)
            if not text or text in seen or text == " ".join(msgid.split()):
                continue
            seen.add(text)
            if len(text) >= 100 and len(text) <= 600:
                long_.append(text)
            elif 40 <= len(text) < 100:
                short.append(text)
        random.shuffle(long_)
        random.shuffle(short)
        chosen = long_[:LONG] + short[:SHORT]
        random.shuffle(chosen)
        with open(os.path.join(folder, f"{language}.txt"), "w", encoding="utf-8") as out:
            out.write("declared: \n")
            for text in chosen:
                out.write(f"{language}\t{text}\n")

    # Two bilingual documents whose declaration is wrong: the English original beside its German
    # translation (declared French), and Spanish beside Italian (declared English).
    def bilingual(name, declared, first, second):
        lines = []
        if second == "en":
            for msgid, msgstr in pairs_of[first]:
                a, b = prose(msgstr), prose(msgid)
                if a and b and len(a) >= 40 and len(b) >= 40 and a != b:
                    lines.append((first, a))
                    lines.append(("en", b))
        else:
            by_id = {msgid: prose(msgstr) for msgid, msgstr in pairs_of[second]}
            for msgid, msgstr in pairs_of[first]:
                a, b = prose(msgstr), by_id.get(msgid)
                if a and b and len(a) >= 40 and len(b) >= 40 and a != b:
                    lines.append((first, a))
                    lines.append((second, b))
        lines = lines[:30]
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(f"declared: {declared}\n")
            for language, text in lines:
                out.write(f"{language}\t{text}\n")

    bilingual("bilingual-de-en.txt", "fr", "de", "en")
    bilingual("bilingual-es-it.txt", "en", "es", "it")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data", "language_id"))
