#!/usr/bin/env bash
# Makes sure the Debian packages named on the command line are installed. As root it installs
# the missing ones with apt-get; otherwise it names them and stops. A package manager busy with
# another process (an unattended upgrade, another install) is waited for, up to
# QUORVEN_APT_WAIT seconds (default 900), instead of failing at once.
set -euo pipefail
wait_seconds=${QUORVEN_APT_WAIT:-900}
retry_seconds=${QUORVEN_APT_RETRY:-10}

missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# apt-get with the wait: the lock timeout covers the dpkg lock; a lock that apt-get still
# reports taken (the package lists' lock of an update, on some versions) is tried again until
# the time is up. Any other failure ends the script with apt-get's own message.
apt_get() {
  local deadline=$((SECONDS + wait_seconds)) out
  while :; do
    if out=$(apt-get -o DPkg::Lock::Timeout="$wait_seconds" "$@" 2>&1); then
      [ -n "$out" ] && printf '%s\n' "$out"
      return 0
    fi
    if [[ $out == *"Could not get lock"* || $out == *"Unable to acquire"* ]] &&
       [ "$SECONDS" -lt "$deadline" ]; then
      echo "The package manager is busy with another process; waiting ..." >&2
      sleep "$retry_seconds"
      continue
    fi
    printf '%s\n' "$out" >&2
    return 1
  done
}

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These packages are needed but not installed: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
