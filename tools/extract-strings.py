#!/usr/bin/env python3
"""Builds the compiled-in string table (resources/StringTableData.h) from the texts that the program's description
documents (piece-0*.md) quote with their string ids.

They quote string-table entries in a few forms:
    string 5751 "Please shut down Kiro before proceeding"
    caption 5764 "VexaLumora Information"
    "Clearing Memory..." (5987)
    (5819, caption "VexaLumora Error" 5777)
    | 1 | 5758 "Total physical memory [MB]:" |
Command ids, control ids, template and menu ids are quoted the same way, so every candidate is classified by the
words in front of it (and by its id range: menu commands live at 16-31 and 35000 and above). Decisions that the
words cannot make are listed in the tables below, reviewed by hand.

Usage: tools/extract-strings.py [--review] [FOLDER] > resources/StringTableData.h
  --review   print every candidate with its context and decision instead of the table.
"""

import glob
import os
import re
import sys

# String ids start at 5599; lower numbers quoted with a text are controls, templates and menus.
FIRST_STRING_ID = 5599

# Ids at or above that which are quoted like strings but are not string-table entries.
NOT_STRINGS = {
    6307, 6316, 6317, 6329,   # controls of the setup dialog quoted with their labels
    19778,                    # a file signature quoted with its number
}

# Entries whose text the patterns cannot take from the documents (nested quotes, texts described in words).
FIXED = {
    5673: 'Select Tools from the menu, then "Show Study List"',
    # described in words: the text, two line breaks, a tab and the second sentence
    5962: "A DICOM Header Error ocurred.\n\n\tVexaLumora will now close. Please try again",
    # "a padded "Please Wait...""
    5720: "Please Wait...",
    # the anchor names of true-size pictures, listed by position for strings 6065 to 6074
    6065: "Left Top Corner", 6066: "Mid Top", 6067: "Right Top Corner", 6068: "Mid Right",
    6069: "Right Bottom Corner", 6070: "Mid Bottom", 6071: "Left Bottom Corner", 6072: "Mid Left",
    6073: "Center", 6074: "Clip Image",
}

# Ids the documents name without an English text, leaving the wording to us.
OWN_WORDING = {
    5745: "Select the folder of the medium",
    5746: "Select the DICOM export folder",
    5747: "Select the image root folder",
    5748: "Select the installation folder",
    6234: "Workup",
    6235: "New Workup",
    # Setup: a change that could not be stored is reported and needs no restart; a rescan request that could not be
    # written is not announced as running.
    10680: 'The "Fast system" setting could not be stored: changing it needs administrator rights on this '
           'workstation. It keeps its previous value.',
    10681: "The new image root folder could not be stored. The image root stays as it was.",
    10682: "The DICOM character set settings could not all be stored.",
    10683: "The patient list rescan could not be requested: the status folder of the image root cannot be written.",
}

# Where the documents quote one id with two texts, the text chosen after review (none at present; the script stops
# and lists such ids).
CHOSEN = {
}

STRING_WORDS = r"(?:string|strings|text|texts|caption|captions|message|messages|title|titles|label|labels|ask|asks|" \
               r"show|shows|shown|prompt|warning|error|format|formats|reads|with|and|or|then|else|followed|by|from|" \
               r"gives|becomes|notice|wording|line|lines|otherwise|status|heading|header|headers|column|columns)"
NON_STRING_WORDS = {
    "command", "commands", "item", "items", "menu", "menus", "template", "templates", "control", "controls",
    "button", "buttons", "box", "boxes", "edit", "check", "combo", "static", "id", "ids", "popup", "pop-up",
    "timer", "resource", "resources", "bitmap", "icon", "cursor", "group", "radio", "slider", "spin", "tab",
    "progress", "list", "view", "dialog", "page", "key", "keys", "value", "values", "entry", "field",
}

QUOTE = r'"((?:[^"\n]|"(?=[A-Za-z][^"\n]*"\)))*)"'


def is_command_id(n):
    return 16 <= n <= 31 or n >= 30000 and n < 40000 or n >= 57000


def preceding_word(text, pos):
    """The last word in front of pos within the same clause."""
    head = text[max(0, pos - 80):pos]
    head = re.split(r"[.;:|(]\s", head)[-1]
    words = re.findall(r"[A-Za-z][A-Za-z-]*", head)
    return words[-1].lower() if words else ""


def words_before(text, pos, count=6):
    head = text[max(0, pos - 120):pos]
    head = re.split(r"[.;:|]\s", head)[-1]
    return [w.lower() for w in re.findall(r"[A-Za-z][A-Za-z-]*", head)][-count:]


def classify(text, pos, n, kind):
    """True when the candidate is a string-table entry."""
    if n in NOT_STRINGS or is_command_id(n) or n < FIRST_STRING_ID:
        return False
    if kind in ("paren", "table"):
        return True  # "text" (N) and "text" (string N): the description's way of naming a string by its id
    words = words_before(text, pos)
    if words[-2:] == ["message", "box"] or words[-1:] == ["captioned"]:
        return True
    if not words:
        return True  # a table cell such as | 6148 "Patient Name:" |
    last = words[-1]
    if last in NON_STRING_WORDS:
        return False
    if re.fullmatch(STRING_WORDS, last):
        return True
    # lists after a decisive word: strings 5618 "..." or 5619 "...", texts 6318 "..." and 10447 "..."
    for w in reversed(words):
        if w in NON_STRING_WORDS:
            return False
        if re.fullmatch(r"strings?|texts?|captions?|messages?", w):
            return True
    return True


def unescape(s):
    # In quoted texts \n is a line break and \t a tab; every other backslash is literal.
    return s.replace("\\n", "\n").replace("\\t", "\t")


def candidates(path):
    text = open(path, encoding="utf-8").read()
    found = []
    for m in re.finditer(r"(?<![\w.-])(\d{3,5}) " + QUOTE, text):
        found.append((m.start(), int(m.group(1)), m.group(2), "id-first"))
    for m in re.finditer(QUOTE + r" \(([^()\n]*)\)", text):
        inside = m.group(2)
        # "text" (5987), "text" (string 5603), "text" (5785, caption 5782), "Add Text" (6082, 35021) with its
        # command; not (caption N), (menus N, M) or (N, M), which name menus
        p = re.match(r"(?:(string|strings|text|message) (\d{4,5})(?:$|[,;].*)|(\d{4,5})(?:$|[,;](?! *\d).*|, 3\d{4}$))", inside)
        if p:
            found.append((m.start(), int(p.group(2) or p.group(3)), m.group(1), "paren"))
    for m in re.finditer(r"(?<![\w.-])(\d{4,5}) \(" + QUOTE + r"\)", text):
        found.append((m.start(), int(m.group(1)), m.group(2), "paren"))  # strings 5641 ("C") and 5752 ("S")
    for m in re.finditer(r"caption " + QUOTE + r" (\d{3,5})\b", text):
        found.append((m.start(), int(m.group(2)), m.group(1), "paren"))
    found.extend(id_text_table(text))
    return text, found


def id_text_table(text):
    """Rows of a two-column table headed | id | text |: single ids, ranges (5907-5911), pairs (5917 / 5918)
    and lists (5927, 5929, ...) with as many quoted texts in the same order."""
    found = []
    in_table = False
    pos = 0
    for line in text.splitlines(keepends=True):
        stripped = line.strip()
        if re.fullmatch(r"\|\s*id\s*\|\s*text\s*\|", stripped):
            in_table = True
        elif in_table and not stripped.startswith("|"):
            in_table = False
        elif in_table:
            cells = [c.strip() for c in stripped.strip("|").split("|")]
            if len(cells) == 2 and re.fullmatch(r"[\d ,/-]+", cells[0]) and re.search(r"\d", cells[0]):
                ids = []
                for part in re.split(r"\s*[,/]\s*", cells[0]):
                    r = re.fullmatch(r"(\d+)-(\d+)", part)
                    ids.extend(range(int(r.group(1)), int(r.group(2)) + 1) if r else [int(part)])
                texts = re.findall(r'"([^"]*)"', cells[1])
                if len(ids) == len(texts):
                    for n, t in zip(ids, texts):
                        found.append((pos, n, t, "table"))
                else:
                    sys.stderr.write("table row with %d ids and %d texts: %s\n" % (len(ids), len(texts), stripped))
        pos += len(line)
    return found


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def main(argv):
    review = "--review" in argv
    args = [a for a in argv if not a.startswith("--")]
    folder = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "spec")
    table = {}
    texts_seen = {}
    for path in sorted(glob.glob(os.path.join(folder, "piece-0*.md"))):
        text, found = candidates(path)
        for pos, n, quoted, kind in found:
            keep = classify(text, pos, n, kind)
            where = "%s:%d" % (os.path.basename(path), line_of(text, pos))
            if review:
                ctx = text[max(0, pos - 60):pos].replace("\n", " ")
                print("%s\t%d\t%s\t%s\t...%s" % ("KEEP" if keep else "skip", n, quoted, where, ctx))
            if keep:
                texts_seen.setdefault(n, {}).setdefault(quoted, []).append(where)
    problems = []
    for n, variants in texts_seen.items():
        if n in FIXED:
            table[n] = FIXED[n]
        elif n in CHOSEN:
            table[n] = CHOSEN[n]
        elif len(variants) == 1:
            table[n] = unescape(next(iter(variants)))
        else:
            problems.append((n, variants))
    for n, t in FIXED.items():
        table[n] = t
    for n, t in OWN_WORDING.items():
        table.setdefault(n, t)
    if problems:
        for n, variants in problems:
            sys.stderr.write("id %d has %d texts:\n" % (n, len(variants)))
            for t, where in variants.items():
                sys.stderr.write("    %r  (%s)\n" % (t, ", ".join(where)))
        if not review:
            sys.exit(1)
    if review:
        return
    print("// The program's own string table (id, text), compiled into the platform layer's string loader.")
    print("// Generated by tools/extract-strings.py: change the script's tables and run it again rather than this file.")
    print("#pragma once")
    print("")
    print('#include "platform/ui/ResourceTypes.h"')
    print("")
    print("namespace vx::res {")
    print("")
    print("inline constexpr StringEntry kStringTable[] = {")
    for n in sorted(table):
        print("    {%d, u%s}," % (n, c_literal(table[n])))
    print("};")
    print("static_assert(IsSortedById(kStringTable));")
    print("")
    print("} // namespace vx::res")


def c_literal(s):
    out = ['"']
    for ch in s:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


if __name__ == "__main__":
    main(sys.argv[1:])
