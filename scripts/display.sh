# Sourced: makes sure DISPLAY names a running X server, starting a virtual one
# (Xvfb, 1920x1080) when there is none. The server ends with the calling shell.
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/tmp/xvfb-$n.log 2>&1 &
    QUORVELLA_XVFB_PID=$!
    for _ in $(seq 1 100); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      sleep 0.05
    done
    export DISPLAY=":$n"
    trap 'kill $QUORVELLA_XVFB_PID 2>/dev/null || true' EXIT
    break
  done
fi
