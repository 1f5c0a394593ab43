#!/usr/bin/env bash
# Tries the README's two commands on a fresh Debian bookworm system: builds a
# minimal one with debootstrap (from the mirror this machine's apt sources
# name), exports the committed project into its /root (an archive, no git
# checkout, on a system without git), and runs there, as root,
# first tools/run.sh (until the web answers) and then tools/test.sh.
# The system lives in a folder of the build tree and is removed at the end.
#
#   tools/fresh_debian.sh [--keep] [--tests REGEX] [FOLDER]
#     needs root; FOLDER defaults to build/fresh-debian; --tests REGEX runs, in
#     place of tools/test.sh, the native build and the ctest tests matching REGEX
#
# What the README's commands install they fetch from the mirror; the run
# itself happens in a network namespace of its own (loopback only).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
keep=0
root=""
tests=""
while (($#)); do
  case "$1" in
    --keep) keep=1 ;;
    --tests) tests="${2:?--tests needs a pattern}"; shift ;;
    *) root="$1" ;;
  esac
  shift
done
root="${root:-$top/build/fresh-debian}"
[[ $(id -u) -eq 0 ]] || { echo "fresh_debian.sh: needs root (debootstrap, chroot, mounts)"; exit 2; }
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap </dev/null

mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)"
if [[ -z "$mirror" ]]; then
  mirror="$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\(http[^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
fi
[[ -n "$mirror" ]] || { echo "fresh_debian.sh: no Debian mirror in this machine's apt sources"; exit 2; }
name="$(basename "$top")"

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  if ((keep == 0)); then rm -rf --one-file-system "$root"; else echo "kept: $root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mnt() { mount "$@"; mounted+=("${!#}"); }

echo "=== debootstrap bookworm from $mirror into $root"
mkdir -p "$root"
debootstrap --variant=minbase --include=ca-certificates bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -n 20 "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"

# What an installed system has and debootstrap leaves out: its root as a
# mount of its own, a name in its hosts file, the kernel's file systems.
mnt --bind "$root" "$root"
mnt -t proc proc "$root/proc"
mnt -t sysfs sys "$root/sys"
mnt --bind /dev "$root/dev"
mnt -t devpts devpts "$root/dev/pts" -o newinstance,ptmxmode=0666
mnt -t tmpfs shm "$root/dev/shm"
mnt -t tmpfs run "$root/run"
echo fresh-debian >"$root/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\tfresh-debian\n' >"$root/etc/hosts"
cp /etc/resolv.conf "$root/etc/resolv.conf"

git -C "$top" archive --format=tar --prefix="$name/" HEAD | tar -x -C "$root/root"
in_root() { chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "=== the packages the README's commands install (from the mirror)"
in_root bash -c "cd /root/$name && bash tools/deps.sh test"

echo "=== README: bash tools/run.sh (until the web answers), in a network of its own"
in_root unshare -n bash -c "
  ip link set lo up
  cd /root/$name
  bash tools/run.sh >/root/run.log 2>&1 &
  runner=\$!
  for i in \$(seq 1 600); do
    if curl -s -o /dev/null http://127.0.0.1:8080/; then echo 'run.sh: the web answers'; kill -TERM \$runner; wait \$runner; exit 0; fi
    kill -0 \$runner 2>/dev/null || break
    sleep 1
  done
  tail -n 30 /root/run.log; kill -TERM \$runner 2>/dev/null; exit 1"

if [[ -n "$tests" ]]; then
  echo "=== the native build and the tests matching '$tests', in a network of its own"
  in_root unshare -n bash -c "ip link set lo up && cd /root/$name &&
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && ninja -C build &&
    ctest --test-dir build -R '$tests' --output-on-failure"
  exit
fi
echo "=== README: bash tools/test.sh, in a network of its own"
in_root unshare -n bash -c "ip link set lo up && cd /root/$name && bash tools/test.sh"
echo "=== both README commands passed on a fresh bookworm system"
