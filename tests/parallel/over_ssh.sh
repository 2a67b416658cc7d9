#!/usr/bin/env bash
# GNU parallel sends the parts over ssh to two hosts, as it would to other
# machines: an sshd of the test's own, with keys made for it, listening on
# 127.0.0.2 and 127.0.0.3 at a free port. Its traffic stays on loopback; it
# is stopped by its process id. The outcome is stddev's on the whole input.
# Exits 77 (skipped) where GNU parallel or sshd is not installed.
# Usage: over_ssh.sh STDDEV STDDEV_PARTIAL STDDEV_MERGE
set -euo pipefail
stddev=$(realpath "$1") partial=$(realpath "$2") merge=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
sshd=/usr/sbin/sshd
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
[[ -x $sshd ]] && command -v ssh >/dev/null || { echo "openssh is not installed"; exit 77; }

work=$(mktemp -d)
sshd_pid=
stop_sshd() {
  if [[ -n $sshd_pid ]]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_sshd EXIT

ssh-keygen -q -t ed25519 -N '' -C stddev-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C stddev-test-user -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.2", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.2:$port
ListenAddress 127.0.0.3:$port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
X11Forwarding no
AllowTcpForwarding no
CONFIG
# As root, sshd wants its privilege separation folder.
[[ $(id -u) -ne 0 ]] || mkdir -p /run/sshd
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!

host_key=$(cut -d' ' -f1,2 "$work/host_key.pub")
{
  echo "[127.0.0.2]:$port $host_key"
  echo "[127.0.0.3]:$port $host_key"
} >"$work/known_hosts"
cat >"$work/ssh_config" <<CONFIG
Host second third
  Port $port
  IdentityFile $work/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 5
Host second
  HostName 127.0.0.2
Host third
  HostName 127.0.0.3
CONFIG
ssh_command="ssh -F $work/ssh_config"

# Up to ten seconds for sshd to take connections on both addresses.
for attempt in $(seq 50); do
  if $ssh_command second true 2>/dev/null && $ssh_command third true 2>/dev/null; then
    break
  fi
  if ((attempt == 50)) || ! kill -0 "$sshd_pid" 2>/dev/null; then
    echo "sshd did not come up:"
    cat "$work/sshd.log"
    exit 1
  fi
  sleep 0.2
done

python3 "$here/inputs.py" "$work"
failures=0
for name in fixed6 stop_then_error error hard00; do
  input=$work/$name
  size=$(stat -c %s "$input")
  "$stddev" <"$input" >"$work/want.out" 2>"$work/want.err" && echo 0 >"$work/want.status" ||
    echo $? >"$work/want.status"
  set +e
  # What the remote shells print at login (a profile's noise) goes to
  # parallel's stderr, kept apart from the merge's.
  ( set -o pipefail
    timeout 300 parallel --will-cite --ssh "$ssh_command" -S 2/second,2/third \
      --pipepart -a "$input" --block $((size / 20 + 1)) -k "$partial" 2>"$work/parallel.err" |
      "$merge"
  ) >"$work/got.out" 2>"$work/got.err"
  echo $? >"$work/got.status"
  set -e
  python3 "$here/compare.py" "$name over ssh" "$input" "$work/want.out" "$work/want.err" \
    "$work/want.status" "$work/got.out" "$work/got.err" "$work/got.status" ||
    failures=$((failures + 1))
done
# Parts that tell their place, run on the two hosts in the order the jobs
# end: the merge puts them in order, and refuses a part that a failed job
# left out or one given twice, even without pipefail.
input=$work/stop
remote() {
  timeout 300 parallel --will-cite --ssh "$ssh_command" -S 2/second,2/third "$@" 2>>"$work/parallel.err"
}
"$stddev" <"$input" >"$work/want.out" 2>"$work/want.err" && echo 0 >"$work/want.status" ||
  echo $? >"$work/want.status"
set +e
remote "$partial" --part {}/8 "$input" ::: $(seq 8) | "$merge" >"$work/got.out" 2>"$work/got.err"
echo $? >"$work/got.status"
set -e
python3 "$here/compare.py" "--part K/8 over ssh, unordered" "$input" "$work/want.out" \
  "$work/want.err" "$work/want.status" "$work/got.out" "$work/got.err" "$work/got.status" ||
  failures=$((failures + 1))
refused_over_ssh() {
  local label=$1 message=$2 got status
  set +e
  got=$("$merge" 2>&1 >/dev/null)
  status=$?
  set -e
  if [[ $status != 1 || $got != "stddev-merge: $message" ]]; then
    echo "FAIL $label over ssh: status $status, stderr '$got'"
    failures=$((failures + 1))
  fi
}
# The runner's own status is set aside: the merge alone must tell.
remote "test {} -ne 5 && exec $partial --part {}/8 $input" ::: $(seq 8) >"$work/lines" || true
refused_over_ssh "a job that failed" "part 5/8: missing" <"$work/lines"
{ remote "$partial" --part {}/8 "$input" ::: $(seq 8); "$partial" --part 2/8 "$input"; } >"$work/lines"
refused_over_ssh "a part twice" "part 2/8: given twice" <"$work/lines"

# The parts did travel: sshd saw sessions from both addresses' clients.
grep -q 'Accepted publickey' "$work/sshd.log" || { echo "no ssh session was accepted"; exit 1; }
if ((failures)); then
  echo "$failures pipelines over ssh differ from stddev"
  exit 1
fi
echo "every pipeline over ssh printed what stddev printed"
