#!/usr/bin/env bash
# scripts/apt-deb-src.sh on a made-up apt configuration: deb822 and one-line
# entries, disabled and foreign archives, suites of other releases, options.
#   apt_deb_src_test.sh APT_DEB_SRC
set -euo pipefail
tool=$1
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$etc/sources.list.d"
cat >"$etc/sources.list.d/debian.sources" <<'END'
# the release and its updates
Types: deb deb-src
URIs: http://archive.example/debian http://other.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://archive.example/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://vendor.example/repo
Suites: nodistro
Components: main
END
cat >"$etc/sources.list" <<'END'
# one-line entries
deb [arch=amd64 signed-by=/etc/keys/local.gpg] http://local.example/mirror bookworm main non-free
deb http://archive.example/debian bookworm main
deb-src http://ignored.example/debian bookworm main
deb http://old.example/debian bullseye main
deb http://contrib-only.example/debian bookworm contrib
END
cat >"$etc/sources.list.d/disabled.list.off" <<'END'
deb http://never.example/debian bookworm main
END

got=$(bash "$tool" bookworm "$etc")
expected='deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://archive.example/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://archive.example/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://other.example/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://other.example/debian bookworm-updates main
deb-src http://archive.example/debian-security bookworm-security main
deb-src [signed-by=/etc/keys/local.gpg] http://local.example/mirror bookworm main
deb-src http://archive.example/debian bookworm main'
[ "$got" = "$expected" ] || fail "$(printf 'got:\n%s\nexpected:\n%s' "$got" "$expected")"
[ -z "$(bash "$tool" trixie "$etc")" ] || fail "entries for a release the configuration does not name"
echo "apt deb-src: all passed"
