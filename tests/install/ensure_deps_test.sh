#!/usr/bin/env bash
# tools/ensure-deps.sh against stand-ins for dpkg-query, id and apt-get: a package manager
# whose lock is taken is waited for and tried again, the lock timeout is passed to every
# apt-get call, and any other failure, or a lock held past the wait, ends the script at once.
set -uo pipefail
script="$1/tools/ensure-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# Nothing is installed, and we are root.
printf '#!/bin/sh\nexit 1\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\necho 0\n' > "$work/bin/id"
# apt-get logs its words; it answers with the line in $work/answer<N> of its N-th call (a
# missing file: success), and the status in the first word of that line.
cat > "$work/bin/apt-get" <<'FAKE'
#!/bin/sh
dir=$(dirname "$0")/..
n=$(($(cat "$dir/calls" 2>/dev/null || echo 0) + 1))
echo "$n" > "$dir/calls"
echo "$*" >> "$dir/log"
[ -f "$dir/answer$n" ] || exit 0
read -r status text < "$dir/answer$n"
echo "$text" >&2
exit "$status"
FAKE
chmod +x "$work/bin/"*

run() {  # run WAIT: the script with the stand-ins first on PATH
  rm -f "$work/calls" "$work/log"
  PATH="$work/bin:$PATH" QUORVEN_APT_WAIT="$1" QUORVEN_APT_RETRY=0 \
    "$script" pkg-a pkg-b > "$work/out" 2> "$work/err"
}
lock="E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"

# The update meets a busy package manager twice, then goes through; the install follows.
rm -f "$work"/answer*
echo "100 $lock" > "$work/answer1"
echo "100 $lock" > "$work/answer2"
run 900 || fail "a lock that comes free: status $?"
expected="-o DPkg::Lock::Timeout=900 update -qq
-o DPkg::Lock::Timeout=900 update -qq
-o DPkg::Lock::Timeout=900 update -qq
-o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends pkg-a pkg-b"
[ "$(cat "$work/log")" = "$expected" ] || fail "apt-get calls: $(cat "$work/log")"
[ "$(grep -c 'busy with another process' "$work/err")" = 2 ] || fail "waiting said: $(cat "$work/err")"

# Any other failure is not waited for: one call, apt-get's message, a failed status.
rm -f "$work"/answer*
echo "100 E: Unable to locate package pkg-b" > "$work/answer2"
if run 900; then fail "a missing package gave status 0"; fi
[ "$(cat "$work/calls")" = 2 ] || fail "a missing package was tried $(cat "$work/calls") times"
grep -q "Unable to locate package pkg-b" "$work/err" || fail "message lost: $(cat "$work/err")"

# A lock still held when the wait is over ends the script.
rm -f "$work"/answer*
for n in 1 2 3 4 5; do echo "100 $lock" > "$work/answer$n"; done
if run 0; then fail "a lock held past the wait gave status 0"; fi
[ "$(cat "$work/calls")" = 1 ] || fail "with no time to wait: $(cat "$work/calls") calls"
grep -q "Could not get lock" "$work/err" || fail "lock message lost: $(cat "$work/err")"

[ "$failures" -eq 0 ]
