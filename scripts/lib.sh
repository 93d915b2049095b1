# Shared by scripts/run and scripts/test. Sourced, not executed.
set -euo pipefail

GESTLY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export GESTLY_ROOT

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
die() { printf '\033[1;31merror:\033[0m %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else die "installing packages needs root: run as root or install sudo"; fi
}

# Writes a private session bus's configuration into folder $1 (tests/support/session-bus.conf.in: no
# service folder but $1/services, so no daemon the machine has installed can be started on it) and prints
# its path, for dbus-daemon --config-file or dbus-run-session --config-file.
private_bus_config() {
  mkdir -p "$1/services"
  sed "s|@SERVICE_DIR@|$1/services|" "$GESTLY_ROOT/tests/support/session-bus.conf.in" >"$1/session-bus.conf"
  echo "$1/session-bus.conf"
}

# Installs the Debian packages of scripts/packages.txt that are not installed yet.
install_packages() {
  command -v dpkg-query >/dev/null 2>&1 || die "this needs a Debian 12 (or derived) system with dpkg and apt"
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$GESTLY_ROOT/scripts/packages.txt" | grep -v '^\s*$')
  for p in $wanted; do
    # Node.js builds from outside Debian ship npm inside their nodejs package, which then conflicts with
    # Debian's npm: a working npm command is all we need.
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "all Debian packages present"
    return
  fi
  say "installing ${#missing[@]} Debian packages: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq \
    || die "apt-get update failed: check the network and the apt sources"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || die "apt-get install failed for: ${missing[*]}"
}

install_models() {
  if [ -x "$GESTLY_ROOT/scripts/install-models" ]; then
    "$GESTLY_ROOT/scripts/install-models" "$GESTLY_ROOT/build-deps/models" \
      || die "installing the hand models failed (see above)"
  fi
}

# Parallel jobs for builds and tests; GESTLY_JOBS overrides (for example on a shared machine).
GESTLY_JOBS="${GESTLY_JOBS:-$(nproc)}"

# configure <build-dir> <cmake args...>
configure() {
  local dir="$1"; shift
  say "configuring $dir"
  cmake -S "$GESTLY_ROOT" -B "$GESTLY_ROOT/$dir" -G Ninja "$@" >/dev/null \
    || die "cmake configure failed in $dir (run it again without >/dev/null in scripts/lib.sh to see why)"
}

# configure_and_build <build-dir> <cmake args...>
configure_and_build() {
  local dir="$1"
  configure "$@"
  say "building $dir"
  cmake --build "$GESTLY_ROOT/$dir" -j "$GESTLY_JOBS" || die "build failed in $dir"
}
