#!/usr/bin/env bash
# Rendering a sound file to a video, side by side with FFmpeg's own showfreqs filter: a
# three-minute stereo 44.1 kHz FLAC made with sox (two sweeping tones and pink noise) is
# rendered, two rounds each, by
#   - ffmpeg's showfreqs at 1344 x 1024 and 672 x 512, 60 fps;
#   - vantori --play IN.flac --video OUT.mp4 at --scale 2 and --scale 1 (1344 x 1024 and
#     672 x 512 with the border), 60 fps, in a folder with CONFIG.OSC (45454 samples/s);
# both into fragmented MP4 with the same H.264 settings (the preset, CRF and threads the
# analyzer's writer uses, read from host/media/video_file.h; a keyframe every second) and
# the file's own sound as AAC; then its first minute by vantori --lossless into .mkv (FFV1 +
# FLAC) at both sizes.  For each it prints the wall time, the CPU time (user + system, all
# threads), the multiple of real time and the peak resident memory (GNU time), then the
# ratios and the goals with PASS or FAIL: wall and CPU time no more than showfreqs', at
# least 10 times real time at 672 x 512, resident memory under 150 MB; lossless at 1344 x
# 1024 at least twice real time and under 400 MB.  The live part follows: the analyzer's
# CPU alone, recording its window with --video, and beside FFmpeg's x11grab recording the
# same window; goal: --video no dearer than x11grab.  It is a benchmark, not a test: it ends
# with status 0 whatever the figures are.
#   OSTREVAN_BENCH_QUICK=1           a 20 s file, one round each
#   OSTREVAN_BENCH_SHOWFREQS_ONLY=1  FFmpeg's half only
#   OSTREVAN_BENCH_BESIDE=DIR        the bin/ folder of another build (main's, say): its
#                                    vantori renders too in every round, after this one's,
#                                    for a before and after in one run
#   OSTREVAN_BENCH_BEFORE=REV        the same with the analyzer of git revision REV, built
#                                    from git archive in the temporary folder
#   OSTREVAN_BENCH_KEEP=1            keeps the temporary folder (the videos and the logs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
. "$top/scripts/bench-lib.sh"
ostrevan_install_missing test

if [ -n "${OSTREVAN_BENCH_QUICK:-}" ]; then
    seconds=20 lossless_s=20 rounds=1 live_s=3
else
    seconds=180 lossless_s=60 rounds=2 live_s=10
fi
fps=60
only_showfreqs=${OSTREVAN_BENCH_SHOWFREQS_ONLY:-}
before=${OSTREVAN_BENCH_BEFORE:-}
beside=${OSTREVAN_BENCH_BESIDE:-}

# The writer's settings, from its header.
header="$top/host/media/video_file.h"
preset=$(sed -n 's/.*kVideoH264Preset\[\] = "\(.*\)";.*/\1/p' "$header")
crf=$(sed -n 's/.*kVideoH264Crf = \([0-9]*\);.*/\1/p' "$header")
x264_params=$(sed -n 's/.*kVideoX264Params\[\] = "\(.*\)";.*/\1/p' "$header")
max_threads=$(sed -n 's/.*kVideoMaxThreads = \([0-9]*\);.*/\1/p' "$header")
fewer_above=$(sed -n 's/.*kVideoFewerThreadsAbove = \([0-9]*\);.*/\1/p' "$header")
threads_above=$(sed -n 's/.*kVideoThreadsAbove = \([0-9]*\);.*/\1/p' "$header")
# The writer's thread count for a picture of $1 x $2.
threads_for() {
    local t=$max_threads cores
    cores=$(nproc)
    [ $(($1 * $2)) -gt "$fewer_above" ] && t=$threads_above
    [ "$cores" -lt "$t" ] && t=$cores
    echo "$t"
}

work=$(mktemp -d -t ostrevan-video-XXXXXX)
pids=()
end_on_exit

# Builds the analyzer of the tree $1 into $2 (without the tests).
build_vantori() {
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_TESTS=OFF >/dev/null
    cmake --build "$2" -j"$(nproc)" --target vantori help_pages >/dev/null
}
bin="" beside_name="vantori beside"
if [ -z "$only_showfreqs" ]; then
    echo "== building (build-bench)"
    build_vantori "$top" "$top/build-bench"
    bin="$top/build-bench/bin"
    if [ -n "$before" ]; then
        echo "== building $before (git archive, in the temporary folder)"
        mkdir -p "$work/before-src"
        git -C "$top" archive "$before" | tar -x -C "$work/before-src"
        build_vantori "$work/before-src" "$work/before-build"
        beside="$work/before-build/bin" beside_name="vantori $before"
    fi
fi

echo "== the sound file: $seconds s, stereo, 44.1 kHz FLAC (sox); its first $lossless_s s for lossless"
in="$work/in.flac" in_lossless="$work/in-lossless.flac"
sox -n -r 44100 -b 16 -c 2 "$in" synth "$seconds" sine 220-3520 sine 880-110 \
    synth pinknoise mix vol 0.5
sox "$in" "$in_lossless" trim 0 "$lossless_s"

# Runs the command after $1 (a name for its files) and $2 (the video it writes) under GNU
# time; the figures go to $work/$1.time as "wall user system max_kb" and the video's size
# in bytes to $work/$1.size, its output to $work/$1.log.  The video is removed afterwards
# (the lossless ones are large), unless kept.  Status 0 when it ran and wrote its video.
measured() {
    local name=$1 out=$2 ok=1
    shift 2
    rm -f "$out" "$work/$name.size"
    if /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.log" 2>&1 &&
        [ -s "$out" ]; then
        stat -c %s "$out" >"$work/$name.size"
        ok=0
    fi
    [ -z "${OSTREVAN_BENCH_KEEP:-}" ] && rm -f "$out"
    return $ok
}

showfreqs() {
    local name=$1 w=$2 h=$3
    measured "$name" "$work/$name.mp4" ffmpeg -nostdin -v error -i "$in" \
        -filter_complex "[0:a]showfreqs=s=${w}x${h}:rate=$fps[v]" -map "[v]" -map 0:a \
        -c:v libx264 -preset "$preset" -crf "$crf" -threads "$(threads_for "$w" "$h")" \
        -g "$fps" -x264-params "$x264_params" -pix_fmt yuv420p -c:a aac -b:a 192k \
        -movflags +frag_keyframe+empty_moov+delay_moov+default_base_moof "$work/$name.mp4"
}

# $1: the name, $2: the analyzer's folder, $3: the scale, $4: the sound file, $5: the
# video's extension; then options of its own.
vantori_render() {
    local name=$1 from=$2 scale=$3 sound=$4 extension=$5
    shift 5
    mkdir -p "$work/$name.d"
    write_config "$work/$name.d/CONFIG.OSC"
    (cd "$work/$name.d" &&
        measured "$name" "$work/$name.$extension" "$from/vantori" --play "$sound" \
            --video "$work/$name.$extension" --scale "$scale" "$@")
}

# The figures of a run: "wall cpu multiple rss_mb mb", or "n/a" when it failed.
figures() {
    local t="$work/$1.time" length=$2
    if [ ! -s "$work/$1.size" ] || [ ! -s "$t" ]; then
        echo "n/a"
        return
    fi
    # The last line: GNU time puts a line about the exit before it when there was one.
    tail -n 1 "$t" | awk -v s="$length" -v b="$(cat "$work/$1.size")" \
        '{ printf "%.2f %.2f %.1f %.1f %.1f", $1, $2 + $3, s / ($1 > 0 ? $1 : 1e-9), $4 / 1024, b / 1e6 }'
}

# $1: the label, $2: the key, $3: the seconds of sound; then the runs' names.  Prints each
# round and sets mean[KEY] to "wall cpu multiple rss" (the means of the rounds; the
# largest memory).
declare -A mean
report() {
    local label=$1 key=$2 length=$3
    shift 3
    local f r=0 all=()
    for run in "$@"; do
        r=$((r + 1))
        f=$(figures "$run" "$length")
        if [ "$f" = n/a ]; then
            printf "  %-36s round %d: n/a (%s)\n" "$label" "$r" \
                "$(head -c 200 "$work/$run.log" 2>/dev/null | head -n 1)"
            continue
        fi
        read -r wall cpu mult rss mb <<<"$f"
        printf "  %-36s round %d: %7.2f s wall %8.2f s CPU (%.1f cores) %6.1fx real time %7.1f MB, file %.1f MB\n" \
            "$label" "$r" "$wall" "$cpu" "$(awk -v c="$cpu" -v w="$wall" 'BEGIN { print c / w }')" \
            "$mult" "$rss" "$mb"
        all+=("$f")
    done
    if [ ${#all[@]} -eq 0 ]; then
        mean[$key]="n/a"
        return
    fi
    mean[$key]=$(printf '%s\n' "${all[@]}" | awk '{ w += $1; c += $2; m += $3; if ($4 > r) r = $4 }
        END { printf "%.2f %.2f %.1f %.1f", w / NR, c / NR, m / NR, r }')
}

sizes="1344x1024:2 672x512:1"
# The analyzers that render: this tree's, and the other build's when asked for.
analyzers="v"
[ -n "$beside" ] && [ -z "$only_showfreqs" ] && analyzers="v b"
analyzer_bin() { if [ "$1" = b ]; then echo "$beside"; else echo "$bin"; fi; }
analyzer_name() { if [ "$1" = b ]; then echo "$beside_name"; else echo "vantori"; fi; }
echo "== rendering ($rounds round(s) each; H.264 $preset CRF $crf $x264_params, a keyframe a second, AAC)"
for r in $(seq "$rounds"); do
    for s in $sizes; do
        wh=${s%%:*} scale=${s##*:}
        w=${wh%%x*} h=${wh##*x}
        echo "-- round $r: showfreqs $wh"
        showfreqs "sf_${w}_$r" "$w" "$h" || true
        [ -n "$only_showfreqs" ] && continue
        for a in $analyzers; do
            echo "-- round $r: $(analyzer_name "$a") --scale $scale"
            vantori_render "${a}_${w}_$r" "$(analyzer_bin "$a")" "$scale" "$in" mp4 || true
        done
        for a in $analyzers; do
            echo "-- round $r: $(analyzer_name "$a") --scale $scale --lossless (${lossless_s} s)"
            vantori_render "${a}l_${w}_$r" "$(analyzer_bin "$a")" "$scale" "$in_lossless" mkv \
                --lossless || true
        done
    done
done

echo
echo "Figures ($seconds s of sound at $fps fps, lossless $lossless_s s; H.264 threads: $(threads_for 1344 1024) at 1344 x 1024," \
    "$(threads_for 672 512) at 672 x 512)"
runs_of() { # $1: the runs' name before the round
    local r
    for r in $(seq "$rounds"); do echo "${1}_$r"; done
}
for s in $sizes; do
    wh=${s%%:*} scale=${s##*:}
    w=${wh%%x*}
    # shellcheck disable=SC2046
    report "showfreqs $wh" "sf_$w" "$seconds" $(runs_of "sf_$w")
    [ -n "$only_showfreqs" ] && continue
    for a in $analyzers; do
        # shellcheck disable=SC2046
        report "$(analyzer_name "$a") --scale $scale" "${a}_$w" "$seconds" $(runs_of "${a}_$w")
    done
    for a in $analyzers; do
        # shellcheck disable=SC2046
        report "$(analyzer_name "$a") --scale $scale --lossless" "${a}l_$w" "$lossless_s" \
            $(runs_of "${a}l_$w")
    done
done

field() { # $1: a mean's key, $2: its field (1 wall, 2 cpu, 3 multiple, 4 rss)
    local m=${mean[$1]:-n/a}
    if [ "$m" = n/a ]; then echo n/a; else echo "$m" | awk -v f="$2" '{ print $f }'; fi
}
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b <= 0) print "n/a";
        else printf "%.2f", a / b }'
}
num() {
    if [[ $1 =~ ^-?[0-9]+(\.[0-9]+)?$ ]]; then echo "$1"; else echo -1e9; fi
}
goal() {
    local verdict=FAIL
    if awk "BEGIN { exit !($2) }" 2>/dev/null; then verdict=PASS; fi
    printf "  %-4s  %s\n" "$verdict" "$1"
}

if [ -z "$only_showfreqs" ]; then
    echo
    echo "Ratios (means of the rounds)"
    for s in $sizes; do
        wh=${s%%:*}
        w=${wh%%x*}
        printf "  %-44s wall %s, CPU %s\n" "$wh vantori / showfreqs" \
            "$(ratio "$(field "v_$w" 1)" "$(field "sf_$w" 1)")" \
            "$(ratio "$(field "v_$w" 2)" "$(field "sf_$w" 2)")"
        if [ "$analyzers" != v ]; then
            printf "  %-44s wall %s, CPU %s, memory %s\n" "$wh vantori / $beside_name" \
                "$(ratio "$(field "v_$w" 1)" "$(field "b_$w" 1)")" \
                "$(ratio "$(field "v_$w" 2)" "$(field "b_$w" 2)")" \
                "$(ratio "$(field "v_$w" 4)" "$(field "b_$w" 4)")"
            printf "  %-44s wall %s, CPU %s, memory %s\n" "$wh lossless: vantori / $beside_name" \
                "$(ratio "$(field "vl_$w" 1)" "$(field "bl_$w" 1)")" \
                "$(ratio "$(field "vl_$w" 2)" "$(field "bl_$w" 2)")" \
                "$(ratio "$(field "vl_$w" 4)" "$(field "bl_$w" 4)")"
        fi
    done

    echo
    echo "Goals"
    for s in $sizes; do
        wh=${s%%:*}
        w=${wh%%x*}
        vw=$(field "v_$w" 1) sw=$(field "sf_$w" 1) vc=$(field "v_$w" 2) sc=$(field "sf_$w" 2)
        goal "$wh: wall time no more than showfreqs' ($vw s vs $sw s)" \
            "$(num "$vw") >= 0 && $(num "$sw") >= 0 && $(num "$vw") <= $(num "$sw")"
        goal "$wh: CPU time no more than showfreqs' ($vc s vs $sc s)" \
            "$(num "$vc") >= 0 && $(num "$sc") >= 0 && $(num "$vc") <= $(num "$sc")"
        vr=$(field "v_$w" 4)
        goal "$wh: resident memory < 150 MB ($vr MB)" "$(num "$vr") >= 0 && $(num "$vr") < 150"
    done
    vm=$(field v_672 3)
    goal "672x512: at least 10 times real time (${vm}x)" "$(num "$vm") >= 10"
    lm=$(field vl_1344 3) lr=$(field vl_1344 4)
    goal "1344x1024 lossless: at least twice real time (${lm}x)" "$(num "$lm") >= 2"
    goal "1344x1024 lossless: resident memory < 400 MB ($lr MB)" "$(num "$lr") >= 0 && $(num "$lr") < 400"
fi

# The live part, on the desktop benchmark's servers (scripts/bench-desktop.sh with
# OSTREVAN_BENCH_LIVE_ONLY), three runs one after the other in each round: the analyzer
# alone; recording its window with --video OUT.mp4; and its window recorded instead by
# FFmpeg's x11grab, as a user would with a screen recorder (the window's pixels at its
# size, 60 pictures a second, the live file's encoder: x264's live preset, parameters and
# threads read from host/media/video_file.h).  FFmpeg records the pictures only: with the
# sound server's input beside it (-f pulse) it took about 14 of the 60 pictures a second
# and repeated each, which costs it far less and is no recording of what was shown; the
# analyzer's file has its sound too.  Each file's pictures a second are those that differ
# from the one before (what a recorder took of what was shown).  Goal: the analyzer
# recording itself costs no more than the analyzer beside FFmpeg.
echo
echo "Live recording (the window at 2x, a 1 kHz tone, 45454 samples/s, ${live_s:=10} s each)"
live_preset=$(sed -n 's/.*kVideoLivePreset\[\] = "\(.*\)";.*/\1/p' "$header")
live_params=$(sed -n 's/.*kVideoLiveX264Params\[\] = "\(.*\)";.*/\1/p' "$header")
live_threads=$(sed -n 's/.*kVideoLiveThreads = \([0-9]*\);.*/\1/p' "$header")
# The screen recorder's command; bench-desktop.sh gives it the window's place (GRAB_*).
grab_command() { # $1: its file
    echo "ffmpeg -nostdin -v error -f x11grab -draw_mouse 0 -framerate $fps" \
        '-video_size "${GRAB_WIDTH}x${GRAB_HEIGHT}" -i "$GRAB_DISPLAY+$GRAB_X,$GRAB_Y"' \
        "-c:v libx264 -preset $live_preset -crf $crf -x264-params $live_params" \
        "-threads $live_threads -g $fps -pix_fmt yuv420p" \
        "-movflags +frag_keyframe+empty_moov+delay_moov+default_base_moof $1"
}
live_figure_of() { # $1: the desktop benchmark's output, $2: the line's label
    awk -F'  +' -v l="$2" 'index($0, l) { sub(/ %.*/, "", $3); print $3 }' "$1"
}
# The pictures a second in a recorded file that differ from the one before.
file_rate() {
    local changes duration
    changes=$(ffmpeg -nostdin -v error -i "$1" -an -f framemd5 - 2>/dev/null |
        awk -F, '!/^#/ { if ($6 != last) n++; last = $6 } END { print n + 0 }')
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null || true)
    awk -v f="${changes:-}" -v d="${duration:-}" 'BEGIN { if (f == "" || d == "" || d <= 0) print "n/a";
        else printf "%.1f", f / d }'
}
file_mb() { ls -l "$1" 2>/dev/null | awk '{ printf "%.1f MB", $5 / 1e6 }'; }
all_label="vantori CPU (own, all threads)" own_label="vantori's program thread CPU"
x_label="X server CPU with vantori" recorder_label="recorder CPU (all threads)"
declare -A live
for r in $(seq "$rounds"); do
    OSTREVAN_BENCH_LIVE_ONLY=$live_s bash "$top/scripts/bench-desktop.sh" >"$work/live_$r.txt" 2>&1 || true
    OSTREVAN_BENCH_LIVE_ONLY=$live_s OSTREVAN_BENCH_VANTORI_ARGS="--video $work/live_$r.mp4" \
        bash "$top/scripts/bench-desktop.sh" >"$work/live_video_$r.txt" 2>&1 || true
    OSTREVAN_BENCH_LIVE_ONLY=$live_s OSTREVAN_BENCH_RECORDER="$(grab_command "$work/grab_$r.mp4")" \
        bash "$top/scripts/bench-desktop.sh" >"$work/live_grab_$r.txt" 2>&1 || true
    for run in live live_video live_grab; do
        live[${run}_all_$r]=$(live_figure_of "$work/${run}_$r.txt" "$all_label")
        live[${run}_own_$r]=$(live_figure_of "$work/${run}_$r.txt" "$own_label")
        live[${run}_x_$r]=$(live_figure_of "$work/${run}_$r.txt" "$x_label")
    done
    live[grab_ffmpeg_$r]=$(live_figure_of "$work/live_grab_$r.txt" "$recorder_label")
    printf "  round %d: vantori %s %%; with --video %s %% (its program thread %s %% without, %s %% with; %s, %s new pictures/s)\n" \
        "$r" "${live[live_all_$r]:-n/a}" "${live[live_video_all_$r]:-n/a}" \
        "${live[live_own_$r]:-n/a}" "${live[live_video_own_$r]:-n/a}" \
        "$(file_mb "$work/live_$r.mp4")" "$(file_rate "$work/live_$r.mp4")"
    printf "           vantori %s %% beside x11grab's ffmpeg %s %% (%s, %s new pictures/s); the X server %s / %s / %s %%\n" \
        "${live[live_grab_all_$r]:-n/a}" "${live[grab_ffmpeg_$r]:-n/a}" \
        "$(file_mb "$work/grab_$r.mp4")" "$(file_rate "$work/grab_$r.mp4")" \
        "${live[live_x_$r]:-n/a}" "${live[live_video_x_$r]:-n/a}" "${live[live_grab_x_$r]:-n/a}"
done
mean_of() { printf '%s\n' "$@" | awk '$1 != "n/a" && $1 != "" { s += $1; n++ } END { if (n) printf "%.2f", s / n; else print "n/a" }'; }
live_mean() { # $1: the key before the round
    local r all=()
    for r in $(seq "$rounds"); do all+=("${live[${1}_$r]:-n/a}"); done
    mean_of "${all[@]}"
}
live_cpu=$(live_mean live_all) live_video_cpu=$(live_mean live_video_all)
own_cpu=$(live_mean live_own) own_video_cpu=$(live_mean live_video_own)
grab_vantori=$(live_mean live_grab_all) grab_ffmpeg=$(live_mean grab_ffmpeg)
grab_cpu=$(awk -v a="$grab_vantori" -v b="$grab_ffmpeg" 'BEGIN { if (a == "n/a" || b == "n/a") print "n/a";
    else printf "%.2f", a + b }')
x_video=$(live_mean live_video_x) x_grab=$(live_mean live_grab_x)
with_x() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a") print "n/a"; else printf "%.2f", a + b }'; }
printf "  %-52s %s\n" "vantori CPU without --video (mean)" "$live_cpu %" \
    "vantori CPU with --video OUT.mp4 (mean)" "$live_video_cpu %" \
    "ratio" "$(ratio "$live_video_cpu" "$live_cpu")" \
    "vantori + x11grab's ffmpeg (mean)" "$grab_vantori % + $grab_ffmpeg % = $grab_cpu %" \
    "ratio --video / (vantori + x11grab)" "$(ratio "$live_video_cpu" "$grab_cpu")" \
    "the same with the X server's CPU" "$(with_x "$live_video_cpu" "$x_video") % / $(with_x "$grab_cpu" "$x_grab") %" \
    "its program thread without / with --video (mean)" "$own_cpu % / $own_video_cpu %" \
    "ratio" "$(ratio "$own_video_cpu" "$own_cpu")"
goal "CPU with --video no more than vantori + x11grab's ffmpeg ($live_video_cpu % vs $grab_cpu %)" \
    "$(num "$grab_cpu") > 0 && $(num "$live_video_cpu") >= 0 && $(num "$live_video_cpu") <= $(num "$grab_cpu")"
goal "the program thread with --video no more than twice without ($own_video_cpu % vs $own_cpu %)" \
    "$(num "$own_cpu") > 0 && $(num "$own_video_cpu") >= 0 && $(num "$own_video_cpu") <= 2 * $(num "$own_cpu")"
exit 0
