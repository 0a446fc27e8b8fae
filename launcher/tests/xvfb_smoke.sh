#!/usr/bin/env bash
# The real program on a real X server (Xvfb): it starts in a fresh per-user
# root, shows its main window, is closed as a window manager closes it, and
# leaves its log and settings behind.
#   xvfb_smoke.sh PROGRAM X11_HELPER ARTEFACT_DIR DEMO_KEYS(0|1)
# Then it starts once more, for the first time in a data folder of its own,
# on a 1280x800 screen: the window fits that screen. And on screens of
# 1280x800 and 1024x768 that openbox manages, as a user's desktop is: the
# window's frame lies on the screen, and the question that a new device's
# readout asks opens over it.
set -euo pipefail

if [ "${1:-}" = --wm ]; then
    program=$2 helper=$3 artefacts=$4 root=$5 size=$6
    data="$root/wm-$size"
    mkdir -p "$data" "$artefacts"
    wm=
    pid=
    fail() {
        echo "FAIL on $size under openbox: $*" >&2
        [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; tail -n 20 "$data-stderr" >&2; }
        [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
        exit 1
    }
    # On a loaded machine openbox has been seen to fail to open its display
    # (twice in some 200 starts): it gets two more tries.
    for attempt in 1 2 3; do
        openbox --sm-disable >>"$data-openbox.log" 2>&1 &
        wm=$!
        /usr/bin/python3 "$helper" wm 10 && break
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
        wm=
        [ "$attempt" != 3 ] || fail "openbox did not take the display"
    done
    (cd "$root" && exec "$program" -d "$data") 2>"$data-stderr" >/dev/null &
    pid=$!
    window=$(/usr/bin/python3 "$helper" wait "TRAVEK KEL" 880x400 60) || fail "no main window"
    /usr/bin/python3 "$helper" fits "$window" || fail "the main window's frame is off the screen"
    # A new device from the tool bar's first button: its name and address,
    # then "Zatwierdź". Each button is found by its icon's colour (the blue
    # arrow, the green tick), as the desktop's font moves them.
    button=$(/usr/bin/python3 "$helper" spot "$window" 2F6FD0 100) || fail "no read-new-device button"
    xdotool mousemove --window "$window" $button click 1
    comm=$(/usr/bin/python3 "$helper" find "Ustawienia komunikacji" 20) || fail "no communication settings"
    xdotool windowactivate --sync "$comm"
    xdotool type --delay 20 "Kasa"
    xdotool key Tab
    xdotool type --delay 20 "127.0.0.1"
    button=$(/usr/bin/python3 "$helper" spot "$comm" 2E9E3E 10000) || fail "no Zatwierdź button"
    xdotool mousemove --window "$comm" $button click 1
    box=$(/usr/bin/python3 "$helper" find "Pytanie" 20) || fail "no question before the readout"
    import -window root "$artefacts/travek_kel-question-openbox-$size.png" || true
    /usr/bin/python3 "$helper" fits "$box" || fail "the question's frame is off the screen"
    /usr/bin/python3 "$helper" centred "$box" "$window" 3 || fail "the question is not over the window"
    # Return gives the question's default, No; then the window is closed.
    /usr/bin/python3 "$helper" answer "Pytanie" 20 && /usr/bin/python3 "$helper" gone "$box" 10 \
        || fail "the question stayed"
    /usr/bin/python3 "$helper" close "$window" && /usr/bin/python3 "$helper" answer "Pytanie" 20 \
        && timeout 10 tail --pid="$pid" -s 0.1 -f /dev/null || fail "the program did not end"
    # Less a race between Qt and the window manager that happens without any
    # code of the program's: when a dialog is hidden, Qt may ask for the
    # frame openbox has just destroyed around it, and prints the X error.
    messages=$(grep 'QTMSG\[' "$data-stderr" \
        | grep -Ev 'XCB error: 3 \(BadWindow\), .*major code: 40 \(TranslateCoords\), minor code: 0$' || true)
    [ -z "$messages" ] || fail "Qt printed messages: $(head -n 5 <<<"$messages")"
    kill "$wm" 2>/dev/null || true
    wait "$wm" || true
    exit 0
fi

if [ "${1:-}" = --fits ]; then
    program=$2 helper=$3 artefacts=$4 root=$5
    mkdir -p "$root/fits"
    (cd "$root" && exec "$program" -d "$root/fits") 2>"$root/fits-stderr" >/dev/null &
    pid=$!
    if ! window=$(/usr/bin/python3 "$helper" wait "TRAVEK KEL" 880x400 60) \
        || ! /usr/bin/python3 "$helper" fits "$window"; then
        kill "$pid" 2>/dev/null || true
        tail -n 20 "$root/fits-stderr" >&2
        echo "FAIL: the main window does not fit a 1280x800 screen" >&2
        exit 1
    fi
    import -window "$window" "$artefacts/travek_kel-main-1280x800.png" || true
    /usr/bin/python3 "$helper" close "$window" && /usr/bin/python3 "$helper" answer "Pytanie" 20 \
        && timeout 10 tail --pid="$pid" -s 0.1 -f /dev/null || { kill -KILL "$pid"; exit 1; }
    if grep -q 'QTMSG\[' "$root/fits-stderr"; then
        echo "FAIL: Qt printed messages on 1280x800: $(grep 'QTMSG\[' "$root/fits-stderr" | head -5)" >&2
        exit 1
    fi
    exit 0
fi

if [ "${1:-}" != --inside ]; then
    program=$1 helper=$2 artefacts=$3 demo=$4
    root=$(mktemp -d "${TMPDIR:-/tmp}/travek-kel-smoke-XXXXXX")
    trap 'rm -rf "$root"' EXIT
    mkdir -p "$root"/home "$root"/data "$root"/config "$root"/cache "$root"/runtime
    chmod 700 "$root/runtime"
    user="$root/data/TRAVEK/TRAVEK KEL"
    mkdir -p "$user"
    printf 'debuglevel=10\n' >"$user/debug.ini"
    export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config"
    export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
    export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw
    export QT_MESSAGE_PATTERN="QTMSG[%{type}] %{message}"
    unset QT_QPA_PLATFORM LANGUAGE
    # The program draws nothing through OpenGL, but Qt's xcb platform loads
    # the machine's GLX driver at start and unloads it at exit; some drivers
    # (Mesa's among them) leave a block behind that LeakSanitizer can only
    # name as an unknown module. Without the GL integration the run is the
    # same on a machine with or without such a driver.
    export QT_XCB_GL_INTEGRATION=none
    xvfb-run -a -s "-screen 0 1600x900x24" bash "$0" --inside "$program" "$helper" "$artefacts" "$demo" "$root"
    xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --fits "$program" "$helper" \
        "$artefacts" "$root"
    echo "PASS on 1280x800"
    for size in 1280x800 1024x768; do
        xvfb-run -a -s "-screen 0 ${size}x24" bash "$0" --wm "$program" "$helper" "$artefacts" "$root" "$size"
        echo "PASS on $size under openbox"
    done
    exit 0
fi

shift
program=$1 helper=$2 artefacts=$3 demo=$4 root=$5
user="$root/data/TRAVEK/TRAVEK KEL"
fail() {
    echo "FAIL: $*" >&2
    echo "--- standard error of the program (last lines):" >&2
    tail -n 40 "$root/stderr" >&2 || true
    exit 1
}

started=$(date +%s.%N)
(cd "$root" && exec "$program") 2>"$root/stderr" >"$root/stdout" &
pid=$!

# 1. The main window, shown and alone (the splash screen gone), in its
# minimum size (nothing stored yet): the form's 880x400 or more, as much as
# its layout needs with the fonts of this machine.
window=$(/usr/bin/python3 "$helper" wait "TRAVEK KEL" 880x400 60) || {
    kill "$pid" 2>/dev/null || true
    fail "the main window did not show as expected"
}
viewable=$(date +%s.%N)
echo "start to main window viewable: $(LC_ALL=C awk "BEGIN { printf \"%.3f\", $viewable - $started }") s (information)"

# 2. The X server's own pixels.
mkdir -p "$artefacts"
shot="$artefacts/travek_kel-main.png"
import -window "$window" "$shot" || fail "import could not grab window $window"
colours=$(identify -format %k "$shot")
echo "screenshot $shot: $colours colours"
[ "$colours" -gt 16 ] || fail "the screenshot holds only $colours colours"

# 3. Closed as a window manager's close button closes it.
/usr/bin/python3 "$helper" close "$window" || fail "could not send WM_DELETE_WINDOW"
# The window asks first ("Czy zakończyć pracę?"); Return gives its default, Yes.
/usr/bin/python3 "$helper" answer "Pytanie" 20 || fail "no closing question"

# 4. Exit code 0 within 10 s.
if ! timeout 10 tail --pid="$pid" -s 0.1 -f /dev/null; then
    kill -KILL "$pid"
    fail "the program was still running 10 s after its window was closed"
fi
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"

# 5. The log file of the per-user folder.
logs=("$user"/logs/travek-kel-*.log)
[ ${#logs[@]} -eq 1 ] && [ -f "${logs[0]}" ] || fail "expected one log file in $user/logs: $(ls "$user/logs")"
grep -q -- '-------------------------------NEW RUN---' "${logs[0]}" || fail "no start banner in the log"
grep -q 'Restarted logging: ' "${logs[0]}" || fail "no restart line in the log"
grep -q 'Saved config\.' "${logs[0]}" || fail "no 'Saved config.' in the log"

# 6. Standard error: the long build text, the word size, the key-set marker,
# and no Qt message at all.
grep -q '^Data: ' "$root/stderr" || fail "no 'Data: ' line of the build text"
# Its first line ends with the revision, and its date is the build date: both
# as the program file's own description (readelf) names them.
described=$(readelf -p .r7version "$program" | sed -n 's/.*FileDescription=.* \(... ... .. ..:..:.. ....\) (\([^()]*\)).*/\1|\2/p')
[ -n "$described" ] || fail "readelf shows no description of $program"
date=${described%%|*} revision=${described#*|}
first=$(grep -B1 -m1 '^Data: ' "$root/stderr" | head -n 1)
[ "${first%"$revision"}" != "$first" ] || fail "the build text's first line \"$first\" does not end with the revision $revision"
grep -qxF "Data: $date" "$root/stderr" || fail "no line 'Data: $date'"
grep -q '^Tag: ' "$root/stderr" || fail "no 'Tag: ' line of the build text"
grep -qx 'Architecture: 64-bit' "$root/stderr" || fail "no 'Architecture: 64-bit'"
if [ "$demo" = 1 ]; then
    grep -qxF '[TEST ONLY DEMO KEYS]' "$root/stderr" || fail "no key-set marker line in a demo-key build"
fi
if grep -q 'QTMSG\[' "$root/stderr"; then
    fail "Qt printed messages: $(grep 'QTMSG\[' "$root/stderr" | head -5)"
fi

# 7. The settings written at exit.
jq -e '.okno_glowne' "$user/ustawienia.json" >/dev/null || fail "ustawienia.json missing or without okno_glowne"
echo "PASS"
