#!/usr/bin/env bash
# The demo: the stand-in SQL Server with its demo table on 127.0.0.1, Quillmark opened on it with a
# settings file of its own in a throwaway folder (the user's quillmark.txt is never touched), and,
# once the window has closed, a before/after of a few rows; then the server stops.
#   scripts/demo.sh BUILD-DIR [PROGRAM [ARGUMENT...]]   (PROGRAM: BUILD-DIR/app/quillmark)
# The tests give a PROGRAM that presses Start itself.
set -euo pipefail
build=$(realpath "$1")
shift
[ $# -gt 0 ] || set -- "$build/app/quillmark"

scratch=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The server reads this pipe and stops when it ends: when asked below, or when this script ends in
# any way at all.
mkfifo "$scratch/input"
"$build/standin/standin-server" --demo <"$scratch/input" >"$scratch/server.out" 2>"$scratch/server.err" &
server=$!
exec 3>"$scratch/input"
port=
for _ in $(seq 200); do
  port=$(head -n1 "$scratch/server.out")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || { cat "$scratch/server.err" >&2; echo "the demo server did not start" >&2; exit 1; }

# SQL authentication with the demo login; the password box is empty, as at every start.
mkdir -p "$scratch/config"
printf '%s\r\n' '[frmMain]' \
  "edtServer_Text=127.0.0.1,$port" 'edtDB_Text=demo' \
  'rbAuthSQL_Checked=TRUE' 'rbAuthWin_Checked=FALSE' 'edtLogin_Text=demo' \
  'edtTable_Text=Texts' 'edtColKey_Text=Id' 'edtColSource_Text=Source' 'edtColTarget_Text=Target' \
  >"$scratch/config/quillmark.txt"

echo "Demo: a stand-in SQL Server on 127.0.0.1,$port holds the table Texts (Id, Source, Target)."
echo "Press Start (Alt+S) to convert it, then close the window."
status=0
XDG_CONFIG_HOME=$scratch/config "$@" || status=$?

exec 3>&-
wait "$server" || { cat "$scratch/server.err" >&2; exit 1; }
server=
tail -n +2 "$scratch/server.out"
exit "$status"
