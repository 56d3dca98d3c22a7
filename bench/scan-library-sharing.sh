#!/bin/sh
# How the scan tool shares the Library with other writers, and its peak memory: a batch of small
# generated WAV files is scanned into an existing Library while, beside it, a plain SQLite writer
# stores a rating every 0.2 s and a second scan of one file runs once. Prints the batch's time and
# peak resident size, each writer's wait (its statement's time) and the second scan's.
#
#   [SECONDS_PER_FILE=4] bench/scan-library-sharing.sh APP FILES THREADS
#
# APP is the application binary (build/KeywiseDJ_artefacts/RelWithDebInfo/Standalone/Velqo Keywise DJ).
set -eu

app=$1
files=${2:-200}
threads=${3:-8}
work=$(mktemp -d /tmp/keywise-sharing-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"

# 36 tones of SECONDS_PER_FILE (default 4) seconds each, copied under as many names as asked.
python3 - "$work/in" "$files" "${SECONDS_PER_FILE:-4}" <<'EOF'
import array, math, os, shutil, sys, wave
folder, count, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
os.makedirs(folder)
rate = 22050
for i in range(count):
    name = os.path.join(folder, "track-%05d.wav" % i)
    if i >= 36:
        shutil.copyfile(os.path.join(folder, "track-%05d.wav" % (i % 36)), name)
        continue
    tone = 110.0 * 2 ** (i / 12.0)
    samples = array.array("h", (int(12000 * math.sin(2 * math.pi * tone * n / rate)) for n in range(int(rate * seconds))))
    with wave.open(name, "wb") as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(rate); out.writeframes(samples.tobytes())
EOF

library="$work/library.sqlite"
mkdir -p "$work/one"
cp "$work/in/track-00000.wav" "$work/one/single.wav"
"$app" --keywise-scan "--keywise-scan-db=$library" "--keywise-scan-path=$work/one" > /dev/null

now_ms() { date +%s%3N; }

start=$(now_ms)
/usr/bin/time -f "%M" -o "$work/rss" "$app" --keywise-scan "--keywise-scan-db=$library" "--keywise-scan-path=$work/in" \
    "--keywise-scan-threads=$threads" > "$work/report.json" 2> "$work/scan.err" &
scan=$!

# Writers beside the batch, until it ends.
sleep 0.5
second=""
round=0
: > "$work/waits"

while kill -0 "$scan" 2> /dev/null; do
    if [ -z "$second" ]; then
        before=$(now_ms)
        if "$app" --keywise-scan "--keywise-scan-db=$library" "--keywise-scan-path=$work/one" > /dev/null 2> "$work/second.err"; then
            second="$(( $(now_ms) - before )) ms"
        else
            second="failed after $(( $(now_ms) - before )) ms: $(cat "$work/second.err")"
        fi
    fi

    before=$(now_ms)
    if sqlite3 -cmd ".timeout 60000" "$library" \
        "insert or replace into track_ratings values ('/bench/$round.wav','/bench/$round.wav',3,$before);" 2> "$work/writer.err"; then
        echo "$(( $(now_ms) - before ))" >> "$work/waits"
    else
        echo "failed: $(cat "$work/writer.err")" >> "$work/waits"
    fi

    round=$((round + 1))
    sleep 0.2
done

wait "$scan" || echo "the batch failed: $(cat "$work/scan.err")"
end=$(now_ms)

echo "files: $files, threads: $threads"
echo "batch: $(( end - start )) ms, peak resident $(cat "$work/rss") KB"
echo "second scan of one file during the batch: ${second:-not run}"
printf 'rating writes during the batch: %s; waits in ms (max, then each): ' "$(wc -l < "$work/waits")"
sort -n "$work/waits" | tail -1 | tr '\n' ' '
echo "| $(tr '\n' ' ' < "$work/waits")"
