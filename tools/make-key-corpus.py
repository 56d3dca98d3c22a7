#!/usr/bin/env python3
"""Writes the corpus that the linear key model is fitted on: short pieces of known major or minor
key, generated as General MIDI files and rendered to WAV with one of five independent sources.

Pieces come in two styles, a round each in turn. A cadential piece is a diatonic chord progression
in its key (functional progressions of the major key, of the natural and the harmonic minor) that
ends on the tonic chord, voiced for a chord instrument, with a bass line on the roots and fifths
and, in most pieces, a melody on the key's scale that leans on chord tones; about half have a drum
part. A loop is a dance track's four-chord loop with no cadence, which may start inside the loop
and borrow a chord from the parallel key; its chords are inverted and may add a ninth, its bass
may pass through the scale or syncopate, its melody has chromatic neighbours, and most loops have
drums, four to the floor. Tempo, length, instruments, registers and rhythm vary from piece to piece.
The keys are used in turn, and after each round of keys the next source: a round of 120 pieces
(240 with --modal) has every key once from every source. The mix varies too: each part's level and
panning, reverb on or off, and a slight detuning of the whole piece and of each part. A fifth of
the pieces, every key from every source in each style alike, is held out of the fit and only
scores it.

The sources, so that a fit learns keys rather than one bank's timbre: the FluidR3 GM, TimGM6mb,
csound GM and OPL3 FM soundfonts through fluidsynth, and the freepats GUS patches through timidity
(a freepats piece draws only the programs freepats has, as timidity would fill the others from its
default bank). TimGM6mb and the csound bank are the least independent: about two thirds of the
csound bank's samples are TimGM6mb's, so a fit that leaves one of them out has still heard much of
its timbre.

With --modal the pieces are cadential and in the four other modes instead (lydian, mixolydian, dorian,
phrygian), the 48 modal keys in turn, each on progressions that stay in its mode and lean on the
chord of its characteristic degree (dorian's major IV, phrygian's flat II, lydian's major II,
mixolydian's flat VII): pieces of known mode for the key models' choice of a mode, never fitted on.

Output folder: piece-NNNN.mid, piece-NNNN.wav (44100 Hz, 16-bit stereo) and manifest.json, a list
of {"file", "root" (pitch class counted from A, 0 = A, 3 = C), "mode" (0 major (ionian), 1 minor
(aeolian), 2 lydian, 3 mixolydian, 4 dorian, 5 phrygian), "source", "style" ("cadence" or "loop"),
"heldOut"}. The same seed gives the same corpus.

Needs Debian's fluidsynth, timidity, fluid-soundfont-gm, timgm6mb-soundfont, csound-soundfont,
opl3-soundfont and freepats.

Usage: tools/make-key-corpus.py <output folder> [--pieces N (default 1200; 240 with --modal)]
                                [--seed S (default 1)] [--jobs J (default 3)] [--modal]
"""

import argparse
import concurrent.futures
import json
import pathlib
import random
import shutil
import struct
import subprocess
import sys

SOUNDFONTS = pathlib.Path("/usr/share/sounds/sf2")
FREEPATS_CONFIG = pathlib.Path("/etc/timidity/freepats.cfg")

# name -> (renderer, soundfont or patch configuration, Debian package)
SOURCES = {
    "fluidr3": ("fluidsynth", SOUNDFONTS / "FluidR3_GM.sf2", "fluid-soundfont-gm"),
    "timgm6mb": ("fluidsynth", SOUNDFONTS / "TimGM6mb.sf2", "timgm6mb-soundfont"),
    "csound": ("fluidsynth", SOUNDFONTS / "sf_GMbank.sf2", "csound-soundfont"),
    "opl3": ("fluidsynth", SOUNDFONTS / "OPL-3_FM_128M.sf2", "opl3-soundfont"),
    "freepats": ("timidity", FREEPATS_CONFIG, "freepats"),
}
SOURCE_NAMES = list(SOURCES)
SAMPLE_RATE = 44100
TICKS_PER_BEAT = 480

# The scale of every mode, by its number in the manifest.
SCALES = {
    0: [0, 2, 4, 5, 7, 9, 11],  # ionian (major)
    1: [0, 2, 3, 5, 7, 8, 10],  # aeolian (natural minor)
    2: [0, 2, 4, 6, 7, 9, 11],  # lydian
    3: [0, 2, 4, 5, 7, 9, 10],  # mixolydian
    4: [0, 2, 3, 5, 7, 9, 10],  # dorian
    5: [0, 1, 3, 5, 7, 8, 10],  # phrygian
}
MODAL_MODES = [2, 3, 4, 5]

# Progressions as scale degrees (0 = tonic). In minor, "5" is the harmonic-minor dominant (major
# triad with the raised leading tone) and "5n" the natural-minor one.
MAJOR_PROGRESSIONS = [
    ["1", "4", "5", "1"], ["1", "6", "4", "5"], ["1", "5", "6", "4"], ["2", "5", "1", "1"],
    ["1", "3", "4", "5"], ["1", "4", "1", "5"], ["6", "4", "1", "5"], ["1", "2", "4", "5"],
    ["4", "5", "3", "6"], ["1", "4", "6", "5"],
]
MINOR_PROGRESSIONS = [
    ["1", "4", "5", "1"], ["1", "6", "3", "7"], ["1", "7", "6", "5"], ["1", "4", "5n", "1"],
    ["1", "6", "4", "5"], ["1", "3", "7", "4"], ["4", "5n", "1", "1"], ["1", "2", "5", "1"],
    ["6", "7", "1", "1"], ["1", "4", "7", "3"],
]
# The modes' own progressions, each through the chord of the characteristic degree.
MODAL_PROGRESSIONS = {
    2: [["1", "2", "1", "2"], ["1", "2", "5", "1"], ["1", "2", "6", "1"], ["1", "7", "2", "1"],
        ["1", "5", "2", "1"], ["1", "2", "3", "2"]],
    3: [["1", "7", "4", "1"], ["1", "7", "1", "7"], ["1", "5", "4", "1"], ["1", "4", "7", "1"],
        ["1", "2", "7", "1"], ["1", "7", "6", "7"]],
    4: [["1", "4", "1", "4"], ["1", "4", "7", "1"], ["1", "2", "4", "1"], ["1", "7", "4", "1"],
        ["1", "4", "5", "1"], ["1", "3", "4", "1"]],
    5: [["1", "2", "1", "2"], ["1", "2", "7", "1"], ["1", "2", "3", "2"], ["1", "4", "2", "1"],
        ["1", "7", "6", "2"], ["1", "6", "2", "1"]],
}
PROGRESSIONS = {0: MAJOR_PROGRESSIONS, 1: MINOR_PROGRESSIONS, **MODAL_PROGRESSIONS}
# Loops as dance tracks repeat them, with no cadence; "b7" and "b6" in major, "4M" in minor are
# chords borrowed from the parallel key (flat VII, flat VI, the dorian major IV). No loop of one
# mode, in any rotation, is a loop of the other mode on its relative tonic: those would be the same
# music under two keys.
LOOP_PROGRESSIONS = {
    0: [["1", "5", "6", "4"], ["1", "4", "5", "4"], ["1", "6", "4", "5"], ["1", "b7", "4", "1"], ["2", "5", "1", "1"],
        ["1", "3", "4", "4"], ["1", "4", "b6", "b7"], ["4", "5", "1", "1"], ["1", "2", "4", "1"], ["1", "5", "4", "5"]],
    1: [["1", "7", "6", "7"], ["1", "6", "7", "5"], ["1", "4", "5n", "1"], ["1", "4M", "1", "4M"], ["1", "5n", "6", "4"],
        ["1", "6", "3", "5"], ["1", "4", "6", "5"], ["1", "3", "4", "7"], ["6", "7", "1", "1"], ["1", "7", "6", "5"]],
}

CHORD_PROGRAMS = [0, 1, 4, 5, 16, 19, 24, 25, 27, 46, 48, 49, 50, 52, 61, 88, 89, 90, 91, 95]
BASS_PROGRAMS = [32, 33, 34, 35, 36, 38, 39, 42, 43]
MELODY_PROGRAMS = [0, 11, 12, 13, 40, 41, 56, 60, 65, 68, 71, 73, 80, 81, 82, 87]


def variable_length(value):
    data = [value & 0x7F]
    value >>= 7
    while value:
        data.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(data))


def midi_file(tracks):
    """A format-1 Standard MIDI File from tracks of (tick, event bytes)."""
    out = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS_PER_BEAT)
    for events in tracks:
        body = b""
        last = 0
        for tick, data in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
            body += variable_length(tick - last) + data
            last = tick
        body += b"\x00\xff\x2f\x00"
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    return out


def note(events, channel, start, length, pitch, velocity):
    if 0 <= pitch < 128 and length > 0:
        events.append((start, bytes([0x90 | channel, pitch, velocity])))
        events.append((start + length, bytes([0x80 | channel, pitch, 0])))


def scale_of(mode):
    return SCALES[mode]


def chord_tones(tonic, mode, degree):
    """Pitch classes (from C) of the triad, and of its seventh, on a degree of the key."""
    if degree.startswith("b"):  # borrowed from the parallel minor
        return chord_tones(tonic, 1, degree[1:])
    if degree == "4M":  # the major IV of dorian in a minor key
        return chord_tones(tonic, 4, "4")
    raised = mode == 1 and degree == "5"
    index = int(degree.rstrip("n")) - 1
    scale = scale_of(mode)
    tones = [scale[(index + step) % 7] + 12 * ((index + step) // 7) for step in (0, 2, 4, 6)]
    if raised:
        tones[1] += 1  # the leading tone of harmonic minor
    return [(tonic + t) % 12 for t in tones]


def place(pitch_class, low):
    """The lowest pitch of the class at or above low."""
    return low + (pitch_class - low) % 12


def freepats_programs():
    """The melodic programs of bank 0 that the freepats configuration maps to a patch."""
    programs, melodic = set(), False
    for line in FREEPATS_CONFIG.read_text().splitlines():
        words = line.split()
        if words[:1] in (["bank"], ["drumset"]):
            melodic = words == ["bank", "0"]
        elif melodic and words and words[0].isdigit():
            programs.add(int(words[0]))
    return programs


def bend(cents):
    """A pitch-bend event's two data bytes for a detuning in cents, at the default range of two
    semitones."""
    value = max(0, min(16383, 8192 + round(cents / 200 * 8192)))
    return bytes([value & 0x7F, value >> 7])


def make_piece(rng, tonic, mode, available=None, reverb=True, loop=False):
    """Tracks of one piece in the key (tonic counted from C). available: the programs the source
    has (all when None); reverb: whether the parts send to the reverb; loop: a loop of a dance track
    instead of a cadential progression (chords in inversions and with added notes, a bass that
    passes through the scale, a melody with chromatic neighbours, drums more often, and an end on
    whatever chord the loop reaches)."""
    def pick(programs):
        return rng.choice([p for p in programs if available is None or p in available])

    bpm = rng.uniform(72, 136)
    bars = rng.choice([8, 12, 16] if loop else [12, 16, 20])
    progression = rng.choice(LOOP_PROGRESSIONS[mode] if loop else PROGRESSIONS[mode])
    if loop and rng.random() < 0.4:
        shift = rng.randint(1, len(progression) - 1)  # the excerpt starts inside the loop
        progression = progression[shift:] + progression[:shift]
    sevenths = rng.random() < 0.3
    bar = 4 * TICKS_PER_BEAT
    scale = [(tonic + s) % 12 for s in scale_of(mode)]
    if mode == 1 and rng.random() < 0.5:
        scale[6] = (scale[6] + 1) % 12  # harmonic minor's leading tone in the melody

    tempo = int(60_000_000 / bpm)
    conductor = [(0, b"\xff\x51\x03" + tempo.to_bytes(3, "big")), (0, b"\xff\x58\x04\x04\x02\x18\x08")]

    chords, bass, melody, drums = [], [], [], []
    chords.append((0, bytes([0xC0, pick(CHORD_PROGRAMS)])))
    bass.append((0, bytes([0xC1, pick(BASS_PROGRAMS)])))
    melody.append((0, bytes([0xC2, pick(MELODY_PROGRAMS)])))
    # The mix: each part's level, panning and reverb send, and a detuning of the whole piece with a
    # little more or less per part.
    detune = rng.uniform(-10, 10)
    for channel, events in ((0, chords), (1, bass), (2, melody), (9, drums)):
        events.append((0, bytes([0xB0 | channel, 7, rng.randint(70, 127)])))  # level
        events.append((0, bytes([0xB0 | channel, 10, rng.randint(24, 104)])))  # pan
        events.append((0, bytes([0xB0 | channel, 91, rng.randint(30, 90) if reverb else 0])))
        if channel != 9:
            events.append((0, bytes([0xE0 | channel]) + bend(detune + rng.uniform(-5, 5))))

    chord_low = rng.randint(48, 57)
    bass_low = rng.randint(31, 40)
    melody_low = rng.randint(62, 70)
    chord_style = rng.choice(["block", "block", "arpeggio", "stabs"])
    bass_style = rng.choice(["whole", "quarters", "root-fifth", "eighths"])
    has_melody = rng.random() < 0.8
    has_drums = rng.random() < (0.8 if loop else 0.5)
    chord_velocity = rng.randint(60, 95)
    added = loop and rng.random() < 0.4  # add9 chords
    inversion = rng.randint(0, 2) if loop else 0
    if loop:
        bass_style = rng.choice([bass_style, "passing", "syncopated"])

    for b in range(bars):
        start = b * bar
        degree = progression[b % len(progression)]
        tones = chord_tones(tonic, mode, degree)
        voiced = sorted(place(pc, chord_low) for pc in (tones if sevenths else tones[:3]))
        if added:
            ninth = scale[(scale.index(tones[0]) + 1) % 7] if tones[0] in scale else (tones[0] + 2) % 12
            voiced.append(place(ninth, voiced[-1]))
        for _ in range(inversion):
            voiced = voiced[1:] + [voiced[0] + 12]
        root = tones[0]

        if chord_style == "block":
            for pitch in voiced:
                note(chords, 0, start, bar - 20, pitch, chord_velocity)
        elif chord_style == "arpeggio":
            pattern = voiced + [voiced[0] + 12]
            for step in range(8):
                note(chords, 0, start + step * bar // 8, bar // 8, pattern[step % len(pattern)], chord_velocity)
        else:
            for beat in (0, 1.5, 2, 3.5):
                for pitch in voiced:
                    note(chords, 0, start + int(beat * TICKS_PER_BEAT), TICKS_PER_BEAT // 2, pitch, chord_velocity)

        low_root = place(root, bass_low)
        fifth = place(tones[2], low_root)
        if bass_style == "whole":
            note(bass, 1, start, bar - 20, low_root, 90)
        elif bass_style == "quarters":
            for beat in range(4):
                note(bass, 1, start + beat * TICKS_PER_BEAT, TICKS_PER_BEAT - 20, low_root, 90)
        elif bass_style == "root-fifth":
            for beat in range(4):
                note(bass, 1, start + beat * TICKS_PER_BEAT, TICKS_PER_BEAT - 20, low_root if beat % 2 == 0 else fifth, 90)
        elif bass_style == "passing":
            # Root, fifth, and scale steps towards the next bar's root.
            next_root = place(chord_tones(tonic, mode, progression[(b + 1) % len(progression)])[0], bass_low)
            steps = [p for p in range(min(low_root, next_root) + 1, max(low_root, next_root)) if p % 12 in scale]
            line = [low_root, fifth, rng.choice(steps) if steps else low_root + 12, next_root - 2 if (next_root - 2) % 12 in scale else next_root - 1]
            for beat, pitch in enumerate(line):
                note(bass, 1, start + beat * TICKS_PER_BEAT, TICKS_PER_BEAT - 20, pitch, 90)
        elif bass_style == "syncopated":
            for tick, pitch in ((0, low_root), (3 * TICKS_PER_BEAT // 2, low_root), (5 * TICKS_PER_BEAT // 2, low_root + 12),
                                (7 * TICKS_PER_BEAT // 2, fifth)):
                note(bass, 1, start + tick, TICKS_PER_BEAT // 2 - 10, pitch, 95)
        else:
            for step in range(8):
                note(bass, 1, start + step * TICKS_PER_BEAT // 2, TICKS_PER_BEAT // 2 - 10,
                     low_root + (12 if step % 4 == 3 else 0), 85)

        if has_melody:
            tick = start
            while tick < start + bar:
                length = rng.choice([TICKS_PER_BEAT // 2, TICKS_PER_BEAT, TICKS_PER_BEAT, 2 * TICKS_PER_BEAT])
                length = min(length, start + bar - tick)
                strong = (tick - start) % TICKS_PER_BEAT == 0
                pc = rng.choice(tones[:3]) if strong and rng.random() < 0.7 else rng.choice(scale)
                if loop and not strong and rng.random() < 0.12:
                    pc = (pc + rng.choice([-1, 1])) % 12  # a chromatic neighbour
                if rng.random() < 0.85:
                    note(melody, 2, tick, length - 10, place(pc, melody_low), rng.randint(70, 105))
                tick += length

        if has_drums:
            for step in range(8):
                t = start + step * TICKS_PER_BEAT // 2
                note(drums, 9, t, 60, 46 if loop and step % 2 == 1 else 42, 80 if loop else 70)  # open or closed hi-hat
                if step % 4 == 0 or (loop and step % 2 == 0):
                    note(drums, 9, t, 60, 36, 110 if loop else 100)  # kick, four to the floor in a loop
                if step % 4 == 2:
                    note(drums, 9, t, 60, 39 if loop else 38, 90)  # clap or snare

    if not loop:
        # The final chord rings into the tail so the piece ends on its tonic.
        final = sorted(place(pc, chord_low) for pc in chord_tones(tonic, mode, "1")[:3])
        for pitch in final:
            note(chords, 0, bars * bar, bar, pitch, chord_velocity)
        note(bass, 1, bars * bar, bar, place(tonic, bass_low), 90)

    tracks = [conductor, chords, bass]
    if has_melody:
        tracks.append(melody)
    if has_drums:
        tracks.append(drums)
    return tracks


def render(source, reverb, midi_path, wav_path):
    renderer, bank, _ = SOURCES[source]
    if renderer == "fluidsynth":
        command = ["fluidsynth", "-ni", "-q", "-g", "0.6", "-R", "1" if reverb else "0", "-C", "0",
                   "-r", str(SAMPLE_RATE), "-T", "wav", "-O", "s16", "-F", str(wav_path), str(bank), str(midi_path)]
    else:
        command = ["timidity", "-c", str(bank), "-Ow", "--output-stereo", "--output-16bit", "-s", str(SAMPLE_RATE),
                   "-EFreverb=f" if reverb else "-EFreverb=d", "-EFchorus=d", "-o", str(wav_path), str(midi_path)]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def missing_packages():
    missing = []
    for program in ("fluidsynth", "timidity"):
        if shutil.which(program) is None:
            missing.append(program)
    missing += [package for _, bank, package in SOURCES.values() if not bank.exists()]
    return missing


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--pieces", type=int)
    parser.add_argument("--modal", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()

    missing = missing_packages()
    if missing:
        sys.exit("make-key-corpus: needs Debian's " + ", ".join(missing) + " (apt-get install " + " ".join(missing) + ")")
    freepats = freepats_programs()

    args.folder.mkdir(parents=True, exist_ok=True)
    manifest = []
    jobs = []

    modes = MODAL_MODES if args.modal else [0, 1]
    pieces = args.pieces if args.pieces is not None else 240 if args.modal else 1200
    keys = 12 * len(modes)

    for index in range(pieces):
        key = index % keys
        tonic, mode = key // len(modes), modes[key % len(modes)]  # tonic counted from C
        source_number = (index // keys) % len(SOURCE_NAMES)
        source = SOURCE_NAMES[source_number]
        # A round gives every key once from every source, and the rounds alternate the styles. A fifth
        # of each round is held out, a key and source further on from one round to the next: every
        # five rounds hold out every key from every source once, and each of the two styles alike.
        round_ = index // (keys * len(SOURCE_NAMES))
        loop = not args.modal and round_ % 2 == 1
        rng = random.Random(f"{args.seed}/{index}")  # a piece of its own, whatever the others are
        reverb = rng.random() < 0.5
        available = freepats if source == "freepats" else None
        name = f"piece-{index:04d}"
        midi_path = args.folder / f"{name}.mid"
        midi_path.write_bytes(midi_file(make_piece(rng, tonic, mode, available, reverb, loop)))
        jobs.append((source, reverb, midi_path, args.folder / f"{name}.wav"))
        manifest.append({"file": f"{name}.wav", "root": (tonic + 3) % 12, "mode": mode, "source": source,
                         "style": "loop" if loop else "cadence", "heldOut": (round_ + source_number + key) % 5 == 4})

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for future in [pool.submit(render, *job) for job in jobs]:
            future.result()

    (args.folder / "manifest.json").write_text(json.dumps(manifest, indent=1) + "\n")
    print(f"make-key-corpus: {pieces} pieces in {args.folder}")


if __name__ == "__main__":
    main()
