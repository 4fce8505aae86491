#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing. The
# i386 build needs the i386 architecture and the :i386 development packages beside the
# native ones; the architecture is added when it is not there yet.
set -euo pipefail
packages=(cmake make g++ pkg-config googletest libgtest-dev libgmock-dev libgif-dev libpng-dev
          libutf8proc-dev libbenchmark-dev libgd-dev python3-pil imagemagick gifsicle clang-format
          g++-multilib libgtest-dev:i386 libgmock-dev:i386 libgif-dev:i386 libpng-dev:i386
          libutf8proc-dev:i386 libgd-dev:i386)
native=$(dpkg --print-architecture)

# A name without an architecture means the native one (or "all"): an unqualified dpkg-query
# also answers for the i386 copy of a package.
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$native
  dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null | grep -qE "^($arch|all) install ok installed$"
}

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: $1 needs root" >&2
    exit 1
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_root "adding the i386 architecture (dpkg --add-architecture i386)"
  echo "setup: adding the i386 architecture"
  dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  need_root "installing these Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${missing[@]}" >/dev/null
fi
