#!/usr/bin/env bash
# README's two commands on a truly fresh Debian machine. For each release asked for:
# builds a minimal root (mmdebstrap, minbase plus make, git and sudo) from the Debian
# mirror this machine's apt uses, clones this repository's HEAD into it (committed work
# only), and runs as a plain user with sudo: `make run` until the window shows on an
# X server of this machine, then `make test`. Prints each step's time and result and a
# summary at the end; the root is unmounted and removed afterwards, also on failure or
# Ctrl-C. Needs root, mmdebstrap, Xvfb and xdotool. Run by hand or by the release steps
# (it downloads a whole system and takes about half an hour per release):
#   sudo scripts/fresh-debian.sh [--keep] bookworm|trixie|all
# --keep leaves the root (its path is printed) for a look inside, for example
#   sudo chroot ROOT su - reader -c 'cd rivori && node --test tests/e2e/X.test.js'
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

keep=0
releases=()
for arg in "$@"; do
  case $arg in
    --keep) keep=1 ;;
    all) releases+=(bookworm trixie) ;;
    bookworm | trixie) releases+=("$arg") ;;
    *) echo "usage: $0 [--keep] bookworm|trixie|all" >&2; exit 2 ;;
  esac
done
((${#releases[@]})) || { echo "usage: $0 [--keep] bookworm|trixie|all" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "$0: run as root (it builds and mounts a Debian root)" >&2; exit 1; }
for tool in mmdebstrap Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

# The mirrors apt is configured with here; the Debian defaults where none is found.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
  awk '$2 !~ /-(security|updates|backports)$/ && $1 ~ /debian\/$/ { print $1; exit }')
security=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
  awk '$2 ~ /-security$/ { print $1; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}
security=${security:-http://deb.debian.org/debian-security/}

user=reader
commit=$(git rev-parse HEAD)
summary=()
failed=0
root=""
xvfb_pid=""
run_pid=""

now() { date +%s; }
log() { printf '\n== [%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
# Megabytes used by the root's own file system (not what is mounted into it).
disk() { du -sxm "$root" 2>/dev/null | cut -f1; }
# One summary row: release, step, seconds, result, note.
row() { summary+=("$(printf '%-9s %-26s %6s s  %-4s %s' "$1" "$2" "$3" "$4" "${5:-}")"); }

# Every process whose root is the Debian root, the last of them first.
processes_in_root() {
  local p link
  for p in /proc/[0-9]*; do
    link=$(readlink "$p/root" 2>/dev/null) || continue
    if [[ $link == "$root" ]]; then echo "${p#/proc/}"; fi
  done | sort -rn
  return 0
}

stop_processes() {
  local pids
  pids=$(processes_in_root)
  [[ -z $pids ]] && return 0
  kill $pids 2>/dev/null || true
  sleep 2
  pids=$(processes_in_root)
  [[ -n $pids ]] && kill -9 $pids 2>/dev/null || true
  return 0
}

unmount_all() {
  local m
  # Deepest first.
  for m in $(findmnt -rn -o TARGET | grep -E "^$root(/|$)" | sort -r || true); do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done
}

cleanup() {
  set +e
  [[ -n $run_pid ]] && kill "$run_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  run_pid=""
  xvfb_pid=""
  [[ -z $root || ! -d $root ]] && return 0
  stop_processes
  unmount_all
  if ((keep)); then
    echo "kept the root: $root"
  elif findmnt -rn -o TARGET | grep -qE "^$root(/|$)"; then
    echo "still mounted below $root: not removed" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  root=""
}

print_summary() {
  ((${#summary[@]})) || return 0
  printf '\n== Summary (commit %s)\n' "${commit:0:12}"
  printf '%-9s %-26s %8s  %-4s %s\n' release step time result note
  printf '%s\n' "${summary[@]}"
}

trap 'cleanup; print_summary' EXIT
trap 'echo "interrupted"; exit 130' INT TERM HUP

# Runs a command inside the root as the plain user, in the clone, with a login's environment.
as_user() {
  chroot "$root" /usr/sbin/runuser -l "$user" -c "cd rivori && $1"
}

one_release() {
  local release=$1 start t result note sources
  root=$(mktemp -d "${TMPDIR:-/tmp}/rivori-fresh-$release-XXXXXX")
  chmod 755 "$root"

  log "$release: a minimal root from $mirror"
  start=$(now)
  sources="deb ${mirror} $release main
deb ${mirror} $release-updates main
deb ${security} $release-security main"
  if mmdebstrap --variant=minbase --include=make,git,sudo "$release" "$root" "$sources"; then
    row "$release" "root (minbase, make, git, sudo)" $(($(now) - start)) pass "$(disk) MB"
  else
    row "$release" "root (minbase, make, git, sudo)" $(($(now) - start)) FAIL
    failed=1
    return
  fi

  log "$release: a plain user with sudo, a clone of $commit, the mounts a desktop needs"
  chroot "$root" useradd -m -s /bin/bash "$user"
  echo "$user ALL=(ALL) NOPASSWD: ALL" > "$root/etc/sudoers.d/$user"
  chmod 440 "$root/etc/sudoers.d/$user"
  git clone -q --no-local --no-checkout "$repo" "$root/home/$user/rivori"
  git -C "$root/home/$user/rivori" checkout -q --detach "$commit"
  chroot "$root" chown -R "$user:$user" "/home/$user/rivori"
  # This machine's own certificate authorities (a proxy's, say), as its resolv.conf is
  # copied: the root trusts them once the set-up installs ca-certificates.
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
  # The root is a mount of its own, as / is on a real machine (the program lists the
  # mounted file systems, and df and the tests expect / among them).
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"

  # `make run` on an X server of this machine: a client in the root reaches it through
  # its abstract socket, and the window is looked for from here.
  log "$release: make run, until the window shows"
  local display="" number="$root.display"
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$number" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 60); do
    display=$(cat "$number")
    [[ -n $display ]] && break
    sleep 0.5
  done
  rm -f "$number"
  start=$(now)
  result=FAIL
  note="no X server"
  if [[ -n $display ]]; then
    note="no window"
    as_user "DISPLAY=:$display make run" > "/tmp/rivori-fresh-$release-run.log" 2>&1 &
    run_pid=$!
    # The first run installs and builds everything: allow it an hour.
    while kill -0 "$run_pid" 2>/dev/null && (($(now) - start < 3600)); do
      if DISPLAY=:$display xdotool search --onlyvisible --name '^RIVORI$' >/dev/null 2>&1; then
        result=pass
        note="window shown"
        break
      fi
      sleep 1
    done
    t=$(($(now) - start))
    [[ $result == pass ]] || note="$note (exit: see /tmp/rivori-fresh-$release-run.log)"
    stop_processes
    wait "$run_pid" 2>/dev/null || true
    run_pid=""
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  tail -n 5 "/tmp/rivori-fresh-$release-run.log"
  row "$release" "make run" "${t:-0}" $result "$note, $(disk) MB"
  [[ $result == pass ]] || failed=1

  log "$release: make test"
  start=$(now)
  if as_user "make test" 2>&1 | tee "/tmp/rivori-fresh-$release-test.log"; then
    result=pass
  else
    result=FAIL
    failed=1
  fi
  row "$release" "make test" $(($(now) - start)) $result "$(disk) MB, log /tmp/rivori-fresh-$release-test.log"
  test_counts "$release" "/tmp/rivori-fresh-$release-test.log"
  cleanup
}

# The suites' own counts, from the log of `make test`.
test_counts() {
  local release=$1 file=$2 line
  # ctest prints one such line per run: the host, then the Windows core under Wine.
  local ctests=("host (ctest)" "Windows core (Wine)") n=0 line
  while IFS= read -r line; do
    ((n < ${#ctests[@]})) && row "$release" "  ${ctests[n]}" "" "" "$line"
    n=$((n + 1))
  done < <(grep -E 'tests passed, [0-9]+ tests failed out of' "$file" || true)
  # node's runner prints "# pass N" and "# fail N" once per run: the unit run, then end-to-end.
  local names=("page unit (node)" "end-to-end (node)") i=0 pass fail
  while read -r pass fail; do
    row "$release" "  ${names[$i]:-node}" "" "" "pass $pass, fail $fail"
    i=$((i + 1))
  done < <(awk '/^# pass /{p=$3} /^# fail /{print p, $3}' "$file")
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$file" | tail -1 || true)
  [[ -n $line ]] && row "$release" "  package checks" "" "" "$line"
  return 0
}

for release in "${releases[@]}"; do
  one_release "$release"
done
exit $failed
