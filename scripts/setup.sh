#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the tool chain.
set -euo pipefail
need=()
for p in cmake g++ make libminizip-dev zlib1g-dev libgtest-dev unzip acl; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${need[@]}"
fi
