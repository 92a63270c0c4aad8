#!/usr/bin/env bash
# Rendering a sound file to a video, side by side with FFmpeg's own showfreqs filter: a
# three-minute stereo 44.1 kHz FLAC made with sox (two sweeping tones and pink noise) is
# rendered, two rounds each, by
#   - ffmpeg's showfreqs at 1344 x 1024 and 672 x 512, 60 fps;
#   - vantori --play IN.flac --video OUT.mp4 at --scale 2 and --scale 1 (1344 x 1024 and
#     672 x 512 with the border), 60 fps, in a folder with CONFIG.OSC (45454 samples/s);
# both into fragmented MP4 with the same H.264 settings (the preset, CRF and threads the
# analyzer's writer uses, read from host/media/video_file.h; a keyframe every second) and
# the file's own sound as AAC.  For each it prints the wall time, the CPU time (user +
# system, all threads), the multiple of real time and the peak resident memory (GNU time),
# then the ratios and the goals with PASS or FAIL: wall and CPU time no more than
# showfreqs', at least 10 times real time at 672 x 512, resident memory under 150 MB.  The
# live part (the analyzer's CPU with and without recording its window) follows.  It is a
# benchmark, not a test: it ends with status 0 whatever the figures are.
#   OSTREVAN_BENCH_QUICK=1           a 20 s file, one round each
#   OSTREVAN_BENCH_SHOWFREQS_ONLY=1  FFmpeg's half only
#   OSTREVAN_BENCH_KEEP=1            keeps the temporary folder (the videos and the logs)
#   OSTREVAN_BENCH_BESIDE=DIR        the bin/ folder of another build (main's, say): its
#                                    vantori renders too in every round, after this one's,
#                                    for a before and after in one run
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
. "$top/scripts/bench-lib.sh"
ostrevan_install_missing test

if [ -n "${OSTREVAN_BENCH_QUICK:-}" ]; then
    seconds=20 rounds=1 live_s=3
else
    seconds=180 rounds=2 live_s=10
fi
fps=60
only_showfreqs=${OSTREVAN_BENCH_SHOWFREQS_ONLY:-}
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

bin=""
if [ -z "$only_showfreqs" ]; then
    echo "== building (build-bench)"
    build="$top/build-bench"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target vantori help_pages >/dev/null
    bin="$build/bin"
fi

work=$(mktemp -d -t ostrevan-video-XXXXXX)
pids=()
end_on_exit

echo "== the sound file: $seconds s, stereo, 44.1 kHz FLAC (sox)"
in="$work/in.flac"
sox -n -r 44100 -b 16 -c 2 "$in" synth "$seconds" sine 220-3520 sine 880-110 \
    synth pinknoise mix vol 0.5

# Runs the command after $1 (a name for its files) under GNU time; the figures go to
# $work/$1.time as "wall user system max_kb", its output to $work/$1.log.  Status 0 when it
# ran and wrote its video ($work/$1.mp4).
measured() {
    local name=$1
    shift
    rm -f "$work/$name.mp4"
    if /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.log" 2>&1 &&
        [ -s "$work/$name.mp4" ]; then
        return 0
    fi
    return 1
}

showfreqs() {
    local name=$1 w=$2 h=$3
    measured "$name" ffmpeg -nostdin -v error -i "$in" \
        -filter_complex "[0:a]showfreqs=s=${w}x${h}:rate=$fps[v]" -map "[v]" -map 0:a \
        -c:v libx264 -preset "$preset" -crf "$crf" -threads "$(threads_for "$w" "$h")" \
        -g "$fps" -x264-params "$x264_params" -pix_fmt yuv420p -c:a aac -b:a 192k \
        -movflags +frag_keyframe+empty_moov+delay_moov+default_base_moof "$work/$name.mp4"
}

vantori_render() { # $3: the bin/ folder of the build (this one's by default)
    local name=$1 scale=$2 from=${3:-$bin}
    mkdir -p "$work/$name.d"
    write_config "$work/$name.d/CONFIG.OSC"
    (cd "$work/$name.d" &&
        measured "$name" "$from/vantori" --play "$in" --video "$work/$name.mp4" --scale "$scale")
}

# The figures of a run: "wall cpu multiple rss_mb", or "n/a" when it failed.
figures() {
    local t="$work/$1.time"
    if [ ! -s "$work/$1.mp4" ] || [ ! -s "$t" ]; then
        echo "n/a"
        return
    fi
    # The last line: GNU time puts a line about the exit before it when there was one.
    tail -n 1 "$t" | awk -v s="$seconds" \
        '{ printf "%.2f %.2f %.1f %.1f", $1, $2 + $3, s / ($1 > 0 ? $1 : 1e-9), $4 / 1024 }'

}

# $1: the label, $2: the key; then the runs' names.  Prints each round and sets
# mean[KEY] to "wall cpu multiple rss" (the means of the rounds; the largest memory).
declare -A mean
report() {
    local label=$1 key=$2
    shift 2
    local f r=0 all=()
    for run in "$@"; do
        r=$((r + 1))
        f=$(figures "$run")
        if [ "$f" = n/a ]; then
            printf "  %-34s round %d: n/a (%s)\n" "$label" "$r" \
                "$(head -c 200 "$work/$run.log" 2>/dev/null | head -n 1)"
            continue
        fi
        read -r wall cpu mult rss <<<"$f"
        printf "  %-34s round %d: %7.2f s wall %8.2f s CPU (%.1f cores) %6.1fx real time %7.1f MB\n" \
            "$label" "$r" "$wall" "$cpu" "$(awk -v c="$cpu" -v w="$wall" 'BEGIN { print c / w }')" \
            "$mult" "$rss"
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
echo "== rendering ($rounds round(s) each; H.264 $preset CRF $crf $x264_params, a keyframe a second, AAC)"
for r in $(seq "$rounds"); do
    for s in $sizes; do
        wh=${s%%:*} scale=${s##*:}
        w=${wh%%x*} h=${wh##*x}
        echo "-- round $r: showfreqs $wh"
        showfreqs "sf_${w}_$r" "$w" "$h" || true
        if [ -z "$only_showfreqs" ]; then
            echo "-- round $r: vantori --scale $scale"
            vantori_render "v_${w}_$r" "$scale" || true
            if [ -n "$beside" ]; then
                echo "-- round $r: vantori --scale $scale of $beside"
                vantori_render "b_${w}_$r" "$scale" "$beside" || true
            fi
        fi
    done
done

echo
echo "Figures ($seconds s of sound at $fps fps; threads: $(threads_for 1344 1024) at 1344 x 1024," \
    "$(threads_for 672 512) at 672 x 512)"
for s in $sizes; do
    wh=${s%%:*} scale=${s##*:}
    w=${wh%%x*}
    runs=()
    for r in $(seq "$rounds"); do runs+=("sf_${w}_$r"); done
    report "showfreqs $wh" "sf_$w" "${runs[@]}"
    if [ -z "$only_showfreqs" ]; then
        runs=()
        for r in $(seq "$rounds"); do runs+=("v_${w}_$r"); done
        report "vantori --scale $scale ($wh)" "v_$w" "${runs[@]}"
        if [ -n "$beside" ]; then
            runs=()
            for r in $(seq "$rounds"); do runs+=("b_${w}_$r"); done
            report "beside: --scale $scale ($wh)" "b_$w" "${runs[@]}"
        fi
    fi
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

echo
echo "Ratios (vantori / showfreqs, means of the rounds)"
for s in $sizes; do
    wh=${s%%:*}
    w=${wh%%x*}
    printf "  %-34s wall %s, CPU %s\n" "$wh" "$(ratio "$(field "v_$w" 1)" "$(field "sf_$w" 1)")" \
        "$(ratio "$(field "v_$w" 2)" "$(field "sf_$w" 2)")"
    if [ -n "$beside" ]; then
        printf "  %-34s wall %s, CPU %s, memory %s\n" "$wh: this build / beside" \
            "$(ratio "$(field "v_$w" 1)" "$(field "b_$w" 1)")" \
            "$(ratio "$(field "v_$w" 2)" "$(field "b_$w" 2)")" \
            "$(ratio "$(field "v_$w" 4)" "$(field "b_$w" 4)")"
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

# The live part: the analyzer's CPU while it records its window to a video beside its CPU
# without, on the desktop benchmark's servers (scripts/bench-desktop.sh with
# OSTREVAN_BENCH_LIVE_ONLY), the two one after the other in each round; goal: no more than
# twice.
echo
echo "Live recording (the window at 2x, a 1 kHz tone, 45454 samples/s, ${live_s:=10} s each)"
live_figure_of() { # $1: the desktop benchmark's output, $2: the line's label
    awk -F'  +' -v l="$2" 'index($0, l) { sub(/ %.*/, "", $3); print $3 }' "$1"
}
all_label="vantori CPU (own, all threads)" own_label="vantori's program thread CPU"
live_runs=() live_video_runs=() own_runs=() own_video_runs=()
for r in $(seq "$rounds"); do
    OSTREVAN_BENCH_LIVE_ONLY=$live_s bash "$top/scripts/bench-desktop.sh" >"$work/live_$r.txt" 2>&1 || true
    OSTREVAN_BENCH_LIVE_ONLY=$live_s OSTREVAN_BENCH_VANTORI_ARGS="--video $work/live_$r.mp4" \
        bash "$top/scripts/bench-desktop.sh" >"$work/live_video_$r.txt" 2>&1 || true
    a=$(live_figure_of "$work/live_$r.txt" "$all_label")
    b=$(live_figure_of "$work/live_video_$r.txt" "$all_label")
    c=$(live_figure_of "$work/live_$r.txt" "$own_label")
    d=$(live_figure_of "$work/live_video_$r.txt" "$own_label")
    live_runs+=("${a:-n/a}") live_video_runs+=("${b:-n/a}") own_runs+=("${c:-n/a}") own_video_runs+=("${d:-n/a}")
    printf "  round %d: vantori CPU %s %%, with --video %s %%; its program thread %s %%, with --video %s %% (%s)\n" \
        "$r" "${a:-n/a}" "${b:-n/a}" "${c:-n/a}" "${d:-n/a}" \
        "$(ls -l "$work/live_$r.mp4" 2>/dev/null | awk '{ printf "%.1f MB", $5 / 1e6 }')"
done
mean_of() { printf '%s\n' "$@" | awk '$1 != "n/a" { s += $1; n++ } END { if (n) printf "%.2f", s / n; else print "n/a" }'; }
live_cpu=$(mean_of "${live_runs[@]}") live_video_cpu=$(mean_of "${live_video_runs[@]}")
own_cpu=$(mean_of "${own_runs[@]}") own_video_cpu=$(mean_of "${own_video_runs[@]}")
printf "  %-52s %s\n" "vantori CPU without --video (mean)" "$live_cpu %" \
    "vantori CPU with --video OUT.mp4 (mean)" "$live_video_cpu %" \
    "ratio" "$(ratio "$live_video_cpu" "$live_cpu")" \
    "its program thread without / with --video (mean)" "$own_cpu % / $own_video_cpu %" \
    "ratio" "$(ratio "$own_video_cpu" "$own_cpu")"
goal "CPU with --video no more than twice without ($live_video_cpu % vs $live_cpu %)" \
    "$(num "$live_cpu") > 0 && $(num "$live_video_cpu") >= 0 && $(num "$live_video_cpu") <= 2 * $(num "$live_cpu")"
goal "the program thread with --video no more than twice without ($own_video_cpu % vs $own_cpu %)" \
    "$(num "$own_cpu") > 0 && $(num "$own_video_cpu") >= 0 && $(num "$own_video_cpu") <= 2 * $(num "$own_cpu")"
exit 0
