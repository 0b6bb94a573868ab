#!/usr/bin/env bash
# The whole demo on loopback, the dev server and the shell as real processes:
#   1. a first launch downloads the demo from the CDN, runs its scripts and the
#      socket exchange, and quits with 0; the data folder then matches the CDN;
#   2. a second launch downloads nothing and still runs the game, also when
#      the JVM does not start (the recording bridge stands in);
#   3. with a display (xvfb-run), a first launch in a window saves a
#      screenshot of the launch page during the download and one of the
#      demo's screen at the end, into SCREENS;
#   4. with the gate set to maintenance the launch stops with its text and 3;
#   5. with a signed index the game runs, and a forged index is refused.
# Prints the warm start's time to Game.OnInitOK.
#
# usage: demo_run.sh SOURCE_DIR KESTREL KESTREL_DEVSERVER KESTREL_PACK SCREENS
set -uo pipefail
source_dir="$1" kestrel="$2" devserver="$3" pack="$4" screens="$5"
# The demo's click sound goes to SDL's silent device: a test plays nothing on
# the machine's speakers.
export SDL_AUDIODRIVER=dummy
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# expect_line LOG TEXT: the log holds a line containing TEXT.
expect_line() { grep -qF -- "$2" "$1" || fail "$(basename "$1") has no line with \"$2\""; }
expect_no_line() { if grep -qF -- "$2" "$1"; then fail "$(basename "$1") has a line with \"$2\""; fi; }

start_server() {  # GATE_FILE [more dev server flags]
  local gate="$1"
  shift
  "$devserver" --cdn "$work/cdn" --state "$work/state" --gate-file "$gate" "$@" >"$work/devserver.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "kestrel-devserver: ready" "$work/devserver.log" && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/devserver.log"
  echo "the dev server did not get ready"
  exit 1
}
stop_server() { kill "$server_pid"; wait "$server_pid"; server_pid=""; }

run_shell() {  # LOG, then extra flags
  local log="$1"
  shift
  timeout 60 "$kestrel" --config "$work/state/kestrel.json" --network "$work/state/network.json" \
    --platform android --package "$work/base.apk" --data "$work/data" --headless "$@" </dev/null >"$log" 2>&1
}

# png_size FILE: "WIDTHxHEIGHT" of a PNG file, nothing for another file.
png_size() {
  python3 -c "import struct, sys
data = open(sys.argv[1], 'rb').read(24)
if data[:8] == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR': print('%dx%d' % struct.unpack('>II', data[16:24]))" "$1"
}

# 0. The shell loads no Java library of its own: the JVM is opened only when
# the JNI bridge is chosen, so a machine without a JDK still runs it.
if readelf -d "$kestrel" | grep -q "NEEDED.*libjvm"; then fail "kestrel links libjvm.so"; fi
JAVA_HOME="$work/no-jdk" LD_LIBRARY_PATH="$work/nowhere" "$kestrel" --help >"$work/help.log" 2>&1 ||
  fail "kestrel --help without a JDK exited with $?"

"$source_dir/examples/demo/build" --pack "$pack" --config "$source_dir/config/kestrel.json" "$work/cdn" >/dev/null ||
  { echo "the demo did not pack"; exit 1; }
# The installed package carries no scripts of its own: everything comes from the CDN.
python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').writestr('assets/files.txt', '')" "$work/base.apk"
start_server "$source_dir/examples/demo/gate.json"

# 1. First launch.
run_shell "$work/first.log" --accept-update --click DemoPanel/ConnectButton
status=$?
[[ $status == 0 ]] || fail "first launch exited with $status"
for line in "activity bridge: jni" "launch: 获取游戏网关服" "launch: 获取游戏资源服" "question: 此次更新大小约为" \
  "kestrel: pressing \"确定\" (--accept-update)" "launch: 更新完成" "[demo] Main: scripts started from" \
  "[demo] Game.OnInitOK on GameManager" "[demo] panel DemoPanel ready" "kestrel: clicked DemoPanel/ConnectButton" \
  "[demo] played the click sound (click, 0.09 s)" "[demo] connected" "[demo] greeting: Welcome to Kestrel, Newcomer!" \
  "[demo] leaderboard: 20 entries, Newcomer at 7" "[demo] exchange done" "[demo] quitting with 0" \
  "ran " "(quit requested)"; do
  expect_line "$work/first.log" "$line"
done
while IFS='|' read -r name md5 _size; do
  [[ -z $name ]] && continue
  file="$work/data/kestrel/$name"
  if [[ ! -f $file ]]; then
    fail "$name from the CDN is not in the data folder"
  elif [[ $(md5sum <"$file" | cut -d' ' -f1) != "$(md5sum <"$work/cdn/$name" | cut -d' ' -f1)" ]]; then
    fail "$name in the data folder differs from the CDN's"
  fi
  [[ $md5 == "$(md5sum <"$work/cdn/$name" | cut -d' ' -f1)" ]] || fail "files.txt names another md5 for $name"
done <"$work/cdn/files.txt"
cmp -s "$work/cdn/files.txt" "$work/data/kestrel/files.txt" || fail "the data folder's files.txt is not the CDN's"

# 2. Warm start: nothing to download, no question.
run_shell "$work/second.log" --click DemoPanel/ConnectButton
status=$?
[[ $status == 0 ]] || fail "second launch exited with $status"
expect_no_line "$work/second.log" "question:"
expect_no_line "$work/second.log" "launch: 更新进度"
expect_line "$work/second.log" "[demo] exchange done"
expect_line "$work/second.log" "kestrel: Game.OnInitOK "
grep -h "kestrel: Game.OnInitOK" "$work/second.log"
[[ $(grep -c "cdn: GET /lua/" "$work/devserver.log") == $(grep -c "^lua/" "$work/cdn/files.txt") ]] ||
  fail "the second launch fetched scripts again"

# 2b. A JVM that does not start, from options it refuses or from a library
# that is no JVM: one line, the recording bridge, and the game runs to its end.
mkdir -p "$work/stub-jdk/lib/server"
echo "not a library" >"$work/stub-jdk/lib/server/libjvm.so"
for jvm in "JAVA_TOOL_OPTIONS=-Xms200m" "JAVA_HOME=$work/stub-jdk"; do
  env "$jvm" timeout 60 "$kestrel" --config "$work/state/kestrel.json" --network "$work/state/network.json" \
    --platform android --package "$work/base.apk" --data "$work/data" --headless --click DemoPanel/ConnectButton \
    </dev/null >"$work/fallback.log" 2>&1
  status=$?
  [[ $status == 0 ]] || fail "with $jvm the launch exited with $status"
  [[ $(grep -c "kestrel: the Java activity did not start (" "$work/fallback.log") == 1 ]] ||
    fail "with $jvm the shell did not say once that the Java activity did not start"
  expect_line "$work/fallback.log" "activity bridge: recording"
  expect_line "$work/fallback.log" "[demo] exchange done"
done

# 3. In a window, from an empty data folder, when a virtual display can be had.
if command -v xvfb-run >/dev/null; then
  mkdir -p "$screens"
  rm -f "$screens/launch.png" "$screens/demo.png"
  # SDL connects to the desktop bus, and libdbus keeps a buffer until a
  # dbus_shutdown this SDL never calls: a sanitized build's leak checker is
  # told to pass over it (other builds ignore the setting).
  echo "leak:libdbus-1.so" >"$work/window-leaks.supp"
  LSAN_OPTIONS="suppressions=$work/window-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    timeout 60 xvfb-run -a -s "-screen 0 1280x720x24" "$kestrel" --config "$work/state/kestrel.json" \
    --network "$work/state/network.json" --platform android --package "$work/base.apk" --data "$work/data-window" \
    --accept-update --click DemoPanel/ConnectButton --launch-screenshot "$screens/launch.png" \
    --screenshot "$screens/demo.png" </dev/null >"$work/window.log" 2>&1
  status=$?
  [[ $status == 0 ]] || fail "the launch in a window exited with $status"
  expect_line "$work/window.log" "kestrel: in a window of 1280x720"
  expect_line "$work/window.log" "[demo] exchange done"
  for shot in launch demo; do
    [[ $(png_size "$screens/$shot.png") == 1280x720 ]] || fail "$shot.png is not a 1280x720 PNG"
  done
  cmp -s "$screens/launch.png" "$screens/demo.png" && fail "the launch page and the demo's screen look the same"
  echo "demo: screenshots in $screens"
else
  echo "demo: no xvfb-run; the run in a window was left out"
fi

# 4. Maintenance.
stop_server
sed 's/"Status": 0/"Status": 4/' "$source_dir/examples/demo/gate.json" >"$work/maintenance.json"
start_server "$work/maintenance.json"
run_shell "$work/maintenance.log"
status=$?
[[ $status == 3 ]] || fail "the maintenance launch exited with $status, not 3"
expect_line "$work/maintenance.log" "box: The demo servers are down for maintenance. Please try again later."
expect_line "$work/maintenance.log" \
  "kestrel: the launch stopped: The demo servers are down for maintenance. Please try again later."
expect_no_line "$work/maintenance.log" "[demo]"

# 5. A signed index: the dev server signs it and names the key in the shell's
# configuration; the game runs from a fresh data folder, and an index changed
# after signing is refused before anything of it is used.
stop_server
openssl genpkey -algorithm ed25519 -out "$work/index-key.pem" 2>/dev/null || fail "openssl made no Ed25519 key"
start_server "$source_dir/examples/demo/gate.json" --sign-key "$work/index-key.pem"
grep -q '"indexPublicKey"' "$work/state/kestrel.json" || fail "the shell's configuration names no index key"
rm -rf "$work/data"
run_shell "$work/signed.log" --accept-update --click DemoPanel/ConnectButton
status=$?
[[ $status == 0 ]] || fail "the signed launch exited with $status"
expect_line "$work/signed.log" "[demo] exchange done"
echo "res/forged.bin|$(printf forged | md5sum | cut -d' ' -f1)|6" >>"$work/cdn/files.txt"
printf forged >"$work/cdn/res/forged.bin" 2>/dev/null || { mkdir -p "$work/cdn/res" && printf forged >"$work/cdn/res/forged.bin"; }
run_shell "$work/forged.log" --accept-update
status=$?
[[ $status == 3 ]] || fail "the launch with a forged index exited with $status, not 3"
expect_line "$work/forged.log" "the signature does not match the index"
[[ -e "$work/data/kestrel/res/forged.bin" ]] && fail "a file of the forged index was written"
cmp -s "$work/data/kestrel/files.txt" <(head -n -1 "$work/cdn/files.txt") || fail "the forged index replaced the local one"

if ((failures > 0)); then
  for log in first second fallback window maintenance signed forged; do
    echo "----- $log launch"
    grep -v "script function not found" "$work/$log.log" | head -80
  done
  echo "----- dev server"
  cat "$work/devserver.log"
  exit 1
fi
echo "demo: first launch, warm start and maintenance as expected"
