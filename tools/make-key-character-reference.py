#!/usr/bin/env python3
"""Writes framework/resources/affectiveKeys.json, the key guide's key-character reference.

Each of the 84 texts joins the character of the mode, the colour traditionally heard in the tonic and
the major key whose notes the mode shares. Roots and modes follow the resource's own conventions:
roots counted from C, modes in church order, entries root-major from C. Keys are always spelled
with flats, so no text contains a sharp sign.
"""

import json
import pathlib

ROOT_WORDS = ["c", "c-sharp", "d", "d-sharp", "e", "f", "f-sharp", "g", "g-sharp", "a", "a-sharp", "b"]
FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
MODE_WORDS = ["ionian", "dorian", "phrygian", "lydian", "mixolydian", "aeolian", "locrian"]
MODE_NAMES = ["Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian"]
# Semitones from the parent major key's tonic up to the mode's tonic.
MODE_OFFSETS = [0, 2, 4, 5, 7, 9, 11]

MODE_CHARACTER = [
    "The plain major scale, settled and affirmative, its leading tone pulling firmly home",
    "Minor with a raised sixth, cool and soulful rather than sad, the mode of deep house",
    "Minor with a lowered second, dark and close, its half step over the tonic sounding exotic",
    "Major with a raised fourth, floating and luminous, never quite touching the ground",
    "Major with a lowered seventh, relaxed and bluesy, home of rock riffs and funk vamps",
    "The natural minor, reflective and melancholic, the everyday minor of pop, trance and film",
    "The diminished mode, unstable and shadowy, its tonic chord refusing to rest",
]

ROOT_COLOUR = [
    "C sounds open and unadorned, a clean canvas",
    "Db sounds lush and veiled, warm at the edges",
    "D sounds bright and festive, ringing on open strings",
    "Eb sounds warm and solemn, with a heroic breadth",
    "E sounds radiant, full of light",
    "F sounds gentle and pastoral, calm and unhurried",
    "Gb sounds soft and distant, like a memory",
    "G sounds rustic and friendly, easy to sing",
    "Ab sounds tender and grave, rich in the low register",
    "A sounds confident and youthful, clear and forward",
    "Bb sounds noble and generous, round like brass",
    "B sounds piercing and restless, close to wild",
]

NAME = "Key character reference"
NOTE = ("Key character is a listening aid, not a rule: on equal-tempered instruments each key has "
        "the same intervals, so these texts describe the associations and habits of performing as much "
        "as sound, and a track's production shapes its mood more than its key does.")
PROVENANCE = ("Written for Velqo Keywise DJ from the tradition of key-character writing of the "
              "eighteenth and nineteenth centuries, the modal practice of jazz, folk and film music, "
              "and the way the modes are used in electronic dance music today.")


def describe(root, mode):
    parent = FLAT_NAMES[(root - MODE_OFFSETS[mode]) % 12]
    text = f"{MODE_CHARACTER[mode]}. {ROOT_COLOUR[root]}."
    if mode != 0:
        text += f" Same notes as {parent} Ionian."
    return text


def build():
    entries = []
    for root in range(12):
        for mode in range(7):
            entries.append({
                "id": f"{ROOT_WORDS[root]}-{MODE_WORDS[mode]}",
                "root": root,
                "mode": mode,
                "displayRoot": FLAT_NAMES[root],
                "modeName": MODE_NAMES[mode],
                "description": describe(root, mode),
            })
    return {"name": NAME, "note": NOTE, "provenance": PROVENANCE, "entries": entries}


def render(reference):
    """The header fields one per line, then one line per entry."""
    dump = lambda value: json.dumps(value, ensure_ascii=False)
    lines = ["{"]
    for key in ("name", "note", "provenance"):
        lines.append(f"  {dump(key)}: {dump(reference[key])},")
    lines.append('  "entries": [')
    entries = [f"    {dump(entry)}" for entry in reference["entries"]]
    lines.append(",\n".join(entries))
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    text = render(build())
    assert json.loads(text) == build()
    assert "#" not in text
    target = pathlib.Path(__file__).resolve().parent.parent / "framework" / "resources" / "affectiveKeys.json"
    target.write_text(text, encoding="utf-8")
    print(f"{target}: {len(text.encode('utf-8'))} bytes")


if __name__ == "__main__":
    main()
