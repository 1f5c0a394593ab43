#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# Usage: tools/deps.sh [test|bench]
#   test:  adds the armhf cross compiler and qemu, the web tests' clients
#          (curl, Python), the Modbus clients and clang with libFuzzer for
#          the fuzz run
#   bench: adds the web benchmark's load generator, peer server and
#          profiler and the Modbus benchmark's libmodbus server
set -euo pipefail
pkgs=(cmake ninja-build g++ make libgtest-dev libgmock-dev googletest libbenchmark-dev libssl-dev)
if [[ "${1:-}" == "test" ]]; then
  pkgs+=(g++-arm-linux-gnueabihf qemu-user libssl-dev:armhf)
  # The simulated panel page is checked in a real browser.
  pkgs+=(chromium chromium-driver python3-selenium)
  # Peers of the sub-network and web tests: clients, a web server, namespaces;
  # clang with libFuzzer for the short fuzz run.
  pkgs+=(curl python3 iproute2 clang libclang-rt-dev)
  # Modbus peers: clients for the tests, a server for the benchmark.
  pkgs+=(mbpoll python3-pymodbus libmodbus-dev pkg-config)
  # Mail and file-transfer peers (the tests start them on loopback or in a
  # network of their own) and the certificate tool, which the upgrade tests
  # also sign with.
  pkgs+=(python3-aiosmtpd postfix vsftpd openssl)
  # tools/fresh_debian.sh exports the committed tree with git.
  pkgs+=(git)
fi
if [[ "${1:-}" == "bench" ]]; then
  # perf only for the web benchmark's WEB_BENCH_PERF record.
  pkgs+=(wrk civetweb curl libmodbus-dev pkg-config linux-perf)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # The armhf build links the Debian armhf copies of its libraries.
  if [[ " ${missing[*]} " == *":armhf "* ]] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $sudo dpkg --add-architecture armhf
  fi
  # Servers are installed, never configured or started on this machine:
  # Postfix without a configuration, and no service start at all.
  echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
  guard=""
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    guard=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$guard" >/dev/null
    $sudo chmod 755 "$guard"
  fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" </dev/null
  if [[ -n "$guard" ]]; then $sudo rm -f "$guard"; fi
fi
