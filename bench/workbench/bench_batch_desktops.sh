#!/usr/bin/env bash
# The batch through the main window on three desktops: offscreen, a real X
# display (Xvfb), and that display with the accessibility bridge on, as
# screen readers and desktop automation run it (at-spi2-core's bus, Qt told
# to use it, and a listener for every object event as a screen reader
# registers one, without which the bridge sends little). Each run prints the tool beside the protocol floor measured in
# the same run. Several builds of the benchmark given are run in turn on each
# desktop, repetition by repetition, so they share the machine's load.
#
#   bench_batch_desktops.sh BENCH [BENCH ...]   (bench_workbench_batch builds)
#   DATABASES=300 ROUNDS=3 REPEATS=2            the defaults
set -euo pipefail
(($# > 0)) || { echo "usage: $0 bench_workbench_batch [another build of it ...]" >&2; exit 2; }
databases=${DATABASES:-300}
rounds=${ROUNDS:-3}
repeats=${REPEATS:-2}

# What the desktops need, installed when missing.
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v dbus-launch >/dev/null || missing+=(dbus-x11)
[[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi2-core)
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi gir1.2-atspi-2.0)
if ((${#missing[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

display=:$((90 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
eval "$(DISPLAY=$display dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
DISPLAY=$display /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display /usr/bin/python3 -c '
import pyatspi
pyatspi.Registry.registerEventListener(lambda event: None, "object", "window", "focus")
pyatspi.Registry.start()' >/dev/null 2>&1 &
pids+=($!)
sleep 1

run() { # desktop bench
  case $1 in
    offscreen) env -u DISPLAY QT_QPA_PLATFORM=offscreen "$2" "$databases" "$rounds" ;;
    xvfb) env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON DISPLAY="$display" QT_QPA_PLATFORM=xcb "$2" "$databases" "$rounds" ;;
    xvfb-a11y) env DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$2" "$databases" "$rounds" ;;
  esac
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for desktop in offscreen xvfb xvfb-a11y; do
  for ((r = 1; r <= repeats; ++r)); do
    for bench in "$@"; do
      echo "== $desktop, $bench, repetition $r"
      timeout 900 bash -c "$(declare -f run); databases=$databases rounds=$rounds display=$display run $desktop $bench" \
        | grep -E 'platform|floor|tool:'
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
