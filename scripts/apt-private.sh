# Sourced by the scripts that build dependencies from Debian's source
# packages: a private apt configuration under CACHE_ROOT/apt whose source list
# adds deb-src entries for the archives the system itself uses for its
# release, as its own apt configuration names them (deb822 .sources files or
# one-line sources.list entries); the system's own lists stay untouched.
# Sets apt_opts (options for apt-get and apt-cache) and defines
# source_version. Needs here (the clone) and cache_root; CALLER names the
# script in messages. Apt's own locks are off for these folders, so the
# sourcing script holds a lock of its own on them until it exits: two builds
# started at once take turns, and the second finds the first one's result.
#   source scripts/apt-private.sh CALLER
apt_caller=$1
apt_dir="$cache_root/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
exec 8>"$apt_dir/draftsrt.lock"
flock 8
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
"$here/scripts/apt-deb-src.sh" "$codename" >"$apt_dir/sources.list.new.$$"
[ -s "$apt_dir/sources.list.new.$$" ] || {
  rm -f "$apt_dir/sources.list.new.$$"
  echo "$apt_caller: the apt configuration names no archive for $codename" >&2
  exit 1
}
refresh=${DRAFTSRT_REFRESH_SOURCES:-}
if ! cmp -s "$apt_dir/sources.list.new.$$" "$apt_dir/sources.list"; then
  mv "$apt_dir/sources.list.new.$$" "$apt_dir/sources.list"
  refresh=1
else
  rm -f "$apt_dir/sources.list.new.$$"
fi
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")

source_version() {  # package -> newest source version in the private lists
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n1
}

if [ -z "$(ls "$apt_dir/lists" | grep _Sources)" ] || [ -n "$refresh" ]; then
  apt-get "${apt_opts[@]}" update -qq >&2
fi
