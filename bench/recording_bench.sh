#!/usr/bin/env bash
# The recording benchmark: 10 s of moving 1920x1080 content at 30 fps on a private Xvfb, recorded by
# our recorder and by ffmpeg's x11grab + libx264 veryfast, each pinned to the same 2 cores, in the same
# run. Prints frames written, CPU seconds per second of video, the A/V offset (ours, end to end through
# the sound server's null sink), stop to ready (ours) and the longest stall of our interface thread, each
# with the machine's load average; then the stop to ready of a LONG-second recording (synthetic, faster
# than real time: recording_finish_bench).
# With BUSY=1 another process keeps the first of the CORES busy for both recorders, as a build or a
# browser tab would: the recorder then has about one core and a half to itself.
#   bench/recording_bench.sh BUILD_DIR [SECONDS] [CORES] [LONG=600, 0 to skip] [BUSY=0|1]
set -euo pipefail
build=$(cd "$1" && pwd); seconds=${2:-10}; cores=${3:-0,1}; long=${4:-600}; busy=${5:-0}
work=$(mktemp -d); pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; sleep 0.3
            for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

: >"$work/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '[0-9]' "$work/displayfd" && break; sleep 0.1; done
export DISPLAY=":$(tr -dc '0-9' <"$work/displayfd")" QT_QPA_PLATFORM=xcb

mkdir -m 700 "$work/run"
HOME="$work" XDG_RUNTIME_DIR="$work/run" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --load="module-null-sink sink_name=bench rate=48000 channels=2" \
  --load="module-native-protocol-unix socket=$work/run/native auth-anonymous=1" >/dev/null 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$work/run/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source bench.monitor

# Moving content over the whole display, on the other cores.
taskset -c 2-7 ffplay -loglevel quiet -f lavfi -i "testsrc2=size=1920x1080:rate=30" -noborder -left 0 -top 0 \
  -x 1920 -y 1080 -an >/dev/null 2>&1 &
pids+=($!)
sleep 2

if [ "$busy" = 1 ]; then
  # taskset hands its process over to the loop, so the pid ends the loop itself.
  busy_core=${cores%%[,-]*}
  taskset -c "$busy_core" bash -c 'while :; do :; done' &
  busy_pid=$!
  pids+=("$busy_pid")
  echo "one other process keeps core $busy_core busy (pid $busy_pid)"
fi

load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

echo "== ours"
load
: >"$work/ours.mp4"
ours=$(taskset -c "$cores" "$build/bin/recording_bench" "$work/ours.mp4" "$seconds")
echo "$ours"
# The file starts as the start returns: every 1/30 s of its length should hold a picture.
slots=$(python3 -c "import json,sys; print(round(json.loads(sys.argv[1])['duration'] * 30))" "$ours")
echo "frames written: $(frames "$work/ours.mp4") of $slots (the file's length at 30 fps; target: all of them, in every run, with one other process keeping a core busy)"
# Nothing after start returned may be missing: the file lasts from then until the stop was asked for.
python3 -c "import json,sys; o=json.loads(sys.argv[1]); print(f\"file length {o['duration']:.3f} s for {o['start_to_stop_ms'] / 1000:.3f} s from start's return to stop\")" "$ours"
# The A/V offset: where the tone lands in the file against where the sound server played it on its own
# clock (the microphone's), from the picture's flip. The picture turned white between its last dark and
# first white picture, while the flip was under way, so the sound belongs between those bounds; the offset
# is how far outside them it lands. This lives here, not in a test: the server's report moves with the
# machine's load (a null sink held up catches up by playing the time it missed at once).
python3 - "$work/ours.mp4" "$ours" <<'PY'
import json, subprocess, struct, sys
f = sys.argv[1]
ours = json.loads(sys.argv[2])
out = subprocess.run(["ffprobe", "-v", "error", "-f", "lavfi", "-i",
                      f"movie={f},crop=200:200:200:150,signalstats", "-show_entries",
                      "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"],
                     capture_output=True, text=True).stdout
rows = [(float(l.split(",")[0]), float(l.split(",")[1])) for l in out.splitlines() if len(l.split(",")) > 1]
first = next((i for i, r in enumerate(rows) if r[1] > 128), None)
video = None if first is None else rows[first][0]
dark = None if not first else rows[first - 1][0]
info = json.loads(subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", f],
                                 capture_output=True, text=True).stdout)
audio_streams = [s for s in info["streams"] if s["codec_type"] == "audio"]
if not audio_streams or video is None or dark is None:
    print("A/V offset: n/a"); sys.exit(0)
pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", f, "-map", "0:a", "-af", "aresample=async=1:first_pts=0",
                      "-f", "f32le", "-ac", "1", "-ar", "48000", "-"], capture_output=True).stdout
samples = struct.unpack(f"<{len(pcm)//4}f", pcm)
audio = next((i / 48000 for i, s in enumerate(samples) if abs(s) > 0.2), None)
print(f"A/V: sound onset {audio} s; picture turned white between {dark} and {video} s")
if audio is None or not ours.get("tone_reported"):
    print("A/V offset: n/a (the sound server never said where it played the tone)"); sys.exit(0)
after, took = ours["tone_after_flip_s"], ours["flip_took_s"]
low, high = dark + after - took, video + after
offset = 0.0 if low <= audio <= high else (audio - high if audio > high else audio - low)
print(f"A/V offset: {offset * 1000:+.1f} ms (the sound belongs between {low:.4f} and {high:.4f} s: the tone "
      f"played {after * 1000:.1f} ms after the flip began, which took {took * 1000:.1f} ms; target: within 45 ms)")
PY

echo "== ffmpeg x11grab libx264 veryfast"
load
/usr/bin/time -f "%U %S" -o "$work/ffmpeg.time" taskset -c "$cores" ffmpeg -loglevel error -stats -y -f x11grab \
  -framerate 30 -video_size 1920x1080 -draw_mouse 1 -i "$DISPLAY" -t "$seconds" -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p "$work/ffmpeg.mp4" 2>"$work/ffmpeg.stats"
read -r user sys <"$work/ffmpeg.time"
dur=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ffmpeg.mp4")
echo "cpu seconds per second: $(python3 -c "print(round(($user + $sys) / $dur, 3))")"
python3 -c "import json,sys; o=json.loads(sys.argv[1]); f=(float(sys.argv[2]) + float(sys.argv[3])) / float(sys.argv[4]); print(f\"ours over ffmpeg's CPU: {o['cpu_seconds_per_second'] / f:.2f} (target <= 0.70)\")" "$ours" "$user" "$sys" "$dur"
# ffmpeg keeps its file at a constant 30 fps by writing a picture again when the grab fell behind.
# (No repeats print no count: the pipeline's grep then finds nothing, which is no failure.)
dups=$(tr '\r' '\n' <"$work/ffmpeg.stats" | { grep -o 'dup=[0-9]*' || true; } | tail -1 | cut -d= -f2)
echo "frames written: $(frames "$work/ffmpeg.mp4") (${dups:-0} of them repeats of the picture before)"
load
# The stop to ready below is measured as before, without the busy core.
if [ -n "${busy_pid:-}" ]; then kill "$busy_pid"; wait "$busy_pid" 2>/dev/null || true; fi

if [ "$long" -gt 0 ]; then
  echo "== stop to ready after $long s (synthetic recording)"
  load
  taskset -c "$cores" "$build/bin/recording_finish_bench" "$work" "$long"
  load
fi
