# Sourced by build and run: where the stack lives and how to enter its build environment.
# The stack's folder is keyed by a hash of every file of this recipe, so a fresh clone on the same machine
# reuses it and a changed recipe makes a new one.

STACK_RECIPE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STACK_CLONE=$(cd "$STACK_RECIPE/../.." && pwd)
STACK_BASE=${XDG_CACHE_HOME:-$HOME/.cache}/quorvella/windows-stack

stack_key() {
  (cd "$STACK_RECIPE" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) | sha256sum | cut -c1-16
}
# QUORVELLA_WINDOWS_STACK names another folder (for work on the recipe itself: no rebuild per edit).
STACK_ROOT=${QUORVELLA_WINDOWS_STACK:-$STACK_BASE/$(stack_key)}
STACK_CHROOT=$STACK_ROOT/chroot
STACK_READY=$STACK_ROOT/ready

stack_need_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "windows-stack: needs root (debootstrap, chroot and mounts)" >&2
    exit 1
  fi
}

# stack_enter [--bind DIR]... -- CMD...: runs CMD as root in the chroot, in a mount namespace of its own, so the
# mounts (proc, /dev, the recipe at /stack/recipe, the downloads at /stack/src, each DIR at its own path) end
# with CMD, also when it fails, and two at once do not see each other's. The working directory is kept when it
# is inside a bound DIR.
stack_enter() {
  local binds=()
  while [[ $1 != -- ]]; do binds+=("$2"); shift 2; done
  shift
  unshare --mount --propagation private /bin/bash -c "$STACK_ENTER" stack-enter "$STACK_CHROOT" "$STACK_RECIPE" \
    "$STACK_BASE/downloads" "$PWD" "${#binds[@]}" "${binds[@]}" "$@"
}
STACK_ENTER='
set -euo pipefail
root=$1 recipe=$2 downloads=$3 cwd=$4 n=$5
shift 5
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mkdir -p "$root/stack/recipe" "$root/stack/src" "$downloads"
mount --bind -o ro "$recipe" "$root/stack/recipe"
mount --bind -o ro "$downloads" "$root/stack/src"
dir=/
for ((i = 0; i < n; i++)); do
  mkdir -p "$root$1"
  mount --bind "$1" "$root$1"
  if [[ $cwd == "$1" || $cwd == "$1"/* ]]; then dir=$cwd; fi
  shift
done
exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
  PATH=/stack/tools:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$dir" "$@"
'
