#!/usr/bin/env bash
# Checks the packages made by scripts/package.sh with the real package tools:
# lintian finds no error or warning and no missing hardening; the programs and
# the library are hardened and carry no .comment; each package holds the
# expected files, modes and owners and nothing else; the terminal package
# depends on no GUI library, and apt, given a Debian base system and nothing
# else, installs each package alone (the window with the terminal package it
# needs) and brings no GUI library with the terminal package; the search
# library is off the system's library path; the desktop entry and the
# AppStream data validate; the maintainer scripts do nothing harmful where udev
# does not run; and the programs run from the packages' files unpacked into a
# temporary folder: --version, and a whole update against the packaged virtual
# radio.
#   ./scripts/check-package.sh PACKAGE.deb...   (the three that package.sh prints)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PACKAGE.deb..." >&2; exit 2; }

work=$(mktemp -d -t zq5310-package-XXXXXX)
radio_pid=""
cleanup() {
    if [ -n "$radio_pid" ] && kill -0 "$radio_pid" 2>/dev/null; then
        kill -TERM "$radio_pid" 2>/dev/null || true
        wait "$radio_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }
# The programs run in an environment built for them: nothing of the caller's
# (a ports folder, a state folder, a display, sudo's ids) changes the verdict.
clean_env=$(dirname "$(realpath "$0")")/../tests/support/clean-environment.sh

declare -A debs
for deb in "$@"; do
    deb=$(realpath "$deb")
    debs[$(dpkg-deb -f "$deb" Package)]=$deb
done
for package in zq5310-update-cli zq5310-update zq5310-radio; do
    [ -n "${debs[$package]:-}" ] || fail "no $package package given"
done
cli_deb=${debs[zq5310-update-cli]}
version=$(dpkg-deb -f "$cli_deb" Version)
arch=$(dpkg-deb -f "$cli_deb" Architecture)

# What each package holds: mode and path of every entry but the folders.
declare -A expected
expected[zq5310-update-cli]="-rwxr-xr-x ./usr/bin/zq5310-update-cli
-rw-r--r-- ./usr/lib/udev/rules.d/70-zq5310.rules
-rw-r--r-- ./usr/lib/zq5310-update/libUsbFind.so
-rw-r--r-- ./usr/share/bash-completion/completions/zq5310-update-cli
-rw-r--r-- ./usr/share/doc/zq5310-update-cli/README
-rw-r--r-- ./usr/share/doc/zq5310-update-cli/changelog.gz
-rw-r--r-- ./usr/share/doc/zq5310-update-cli/copyright
-rw-r--r-- ./usr/share/doc/zq5310-update-cli/examples/ansible/inventory.ini
-rw-r--r-- ./usr/share/doc/zq5310-update-cli/examples/ansible/update-radios.yml
-rw-r--r-- ./usr/share/lintian/overrides/zq5310-update-cli
-rw-r--r-- ./usr/share/man/man1/zq5310-update-cli.1.gz
-rw-r--r-- ./usr/share/zq5310-update/events.schema.json"
expected[zq5310-update]="-rwxr-xr-x ./usr/bin/zq5310-update
-rw-r--r-- ./usr/share/applications/org.zq5310.Updater.desktop
-rw-r--r-- ./usr/share/doc/zq5310-update/README
-rw-r--r-- ./usr/share/doc/zq5310-update/changelog.gz
-rw-r--r-- ./usr/share/doc/zq5310-update/copyright
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/zq5310-update.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/zq5310-update.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/zq5310-update.svg
-rw-r--r-- ./usr/share/man/man1/zq5310-update.1.gz
-rw-r--r-- ./usr/share/metainfo/org.zq5310.Updater.metainfo.xml"
expected[zq5310-radio]="-rwxr-xr-x ./usr/bin/zq5310-radio
-rw-r--r-- ./usr/share/doc/zq5310-radio/README
-rw-r--r-- ./usr/share/doc/zq5310-radio/changelog.gz
-rw-r--r-- ./usr/share/doc/zq5310-radio/copyright
-rw-r--r-- ./usr/share/man/man1/zq5310-radio.1.gz"
# The lintian overrides of the window's and the radio's packages exist only
# where there is something to override (the synthetic images' chance words).
if [[ $version == *testimages* ]]; then
    for package in zq5310-update zq5310-radio; do
        expected[$package]+="
-rw-r--r-- ./usr/share/lintian/overrides/$package"
    done
fi
# Names of the packages that make a graphics stack: none may come with the
# terminal program.
gui='^(libqt6(gui|widgets|opengl|xcb|waylandclient)|qt6-(qpa|gtk|wayland)|libx11|libxcb|libxext|libxrender|libxkb|libgl(1|x|vnd|api)|libegl|libgbm|libdrm|libllvm|libwayland|libfontconfig|libfreetype|libgtk|libcairo|libpango|mesa|xserver)'
root=$work/root
mkdir -p "$root"

for package in zq5310-update-cli zq5310-update zq5310-radio; do
    deb=${debs[$package]}
    echo "== $package: $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
    [ "$(basename "$deb")" = "${package}_${version}_${arch}.deb" ] || fail "$deb: unexpected file name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package: another version"
    [ "$(dpkg-deb -f "$deb" Source)" = "zq5310-update" ] || fail "$package: not from the one source"
    dpkg-deb -f "$deb" Homepage | grep -q '^https://zq5310\.org/' || fail "$package: no home page"
    dpkg-deb -f "$deb" Maintainer | grep -qi 'example' && fail "$package: an example maintainer"

    lintian_status=0
    lintian -I --pedantic --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
    grep -v '^running with root privileges' "$work/lintian.log" || true
    [ "$lintian_status" -eq 0 ] || fail "lintian reports an error or a warning for $package"
    grep -q 'hardening-' "$work/lintian.log" && fail "lintian finds a program or library of $package not hardened"

    listing=$(dpkg-deb -c "$deb")
    actual=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | sort -k2)
    diff <(sort -k2 <<<"${expected[$package]}") <(echo "$actual") \
        || fail "the files of $package or their modes differ (- expected, + packaged)"
    awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' <<<"$listing" | grep . \
        && fail "an entry of $package is not root's, or a folder is not 0755"
    grep -q ' \./etc/ld\.so\.conf' <<<"$listing" && fail "$package changes the linker's path"
    dpkg-deb -x "$deb" "$root"
done

echo "== dependencies"
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
window_depends=$(dpkg-deb -f "${debs[zq5310-update]}" Depends)
radio_depends=$(dpkg-deb -f "${debs[zq5310-radio]}" Depends)
echo "zq5310-update-cli: $cli_depends"
grep -q 'libqt6core6' <<<"$cli_depends" || fail "the terminal package's dependencies were not computed"
tr ',|' '\n\n' <<<"$cli_depends" | sed 's/^ *//' | grep -E "$gui" \
    && fail "the terminal package depends on a GUI library"
# What the terminal program links: of Qt, only its core.
readelf -d "$root/usr/bin/zq5310-update-cli" | grep -o 'libQt6[A-Za-z]*' | sort -u | grep -vx libQt6Core \
    && fail "zq5310-update-cli links a Qt library beyond Qt6Core"
grep -q "zq5310-update-cli (= $version)" <<<"$window_depends" \
    || fail "the window package does not depend on this very terminal package"
grep -q 'libqt6widgets6' <<<"$window_depends" || fail "the window package's dependencies were not computed"
grep -qi 'qt6' <<<"$radio_depends" && fail "the virtual radio depends on Qt"

# A throw-away root as apt sees it: a Debian base system (the packages of
# priority required and important, as a fresh install has) and nothing else.
# Each package is installed there alone, as a simulation; the terminal
# package, with its recommendations, brings no GUI library.
# Packages of another architecture (a cross build's) go on a base system of
# that architecture.
apt_arch=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    apt_arch=(-o APT::Architecture="$arch" -o APT::Architectures::="$arch")
fi
if [ -n "$(apt-cache "${apt_arch[@]}" policy libqt6core6 | awk '/Candidate:/ && $2 != "(none)"')" ]; then
    apt-cache "${apt_arch[@]}" dumpavail | awk -v RS= '/\nPriority: (required|important)\n/ || /\nEssential: yes\n/ {
        match($0, /^Package: [^\n]*/); print substr($0, 10, RLENGTH - 9) }' | sort -u >"$work/base"
    : >"$work/status"
    # shellcheck disable=SC2046 # one word a package
    simulate() {
        apt-get install --simulate "${apt_arch[@]}" -o Dir::State::status="$work/status" -o Debug::NoLocking=1 \
            $(cat "$work/base") "$@" 2>&1 | awk '/^Inst / { print $2 }' | sort
    }
    base_count=$(simulate | tee "$work/base.installed" | wc -l)
    [ "$base_count" -gt 0 ] || fail "apt cannot install a base system"
    for set in "zq5310-update-cli" "zq5310-radio" "zq5310-update-cli zq5310-update"; do
        files=()
        for package in $set; do files+=("${debs[$package]}"); done
        simulate "${files[@]}" >"$work/with"
        for package in $set; do
            grep -qx "$package" "$work/with" || fail "apt cannot install $set on a base system"
        done
        added=$(comm -13 "$work/base.installed" "$work/with" | grep -v '^zq5310-' || true)
        echo "$set on a base system of $base_count packages brings $(grep -c . <<<"$added") more:" $added
        if [ "$set" = "zq5310-update-cli" ]; then
            grep -E "$gui" <<<"$added" && fail "installing the terminal package brings a GUI library"
        fi
    done
else
    echo "apt has no package lists: the installation on a base system is not simulated"
fi

echo "== hardening of the programs and the library"
# readelf's whole answer is read first: grep -q ending a pipe early would fail it.
for file in usr/bin/zq5310-update usr/bin/zq5310-update-cli usr/bin/zq5310-radio \
    usr/lib/zq5310-update/libUsbFind.so; do
    dynamic=$(readelf -d "$root/$file"); segments=$(readelf -lW "$root/$file")
    sections=$(readelf -SW "$root/$file")
    grep -q 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$file is not bound at start-up (BIND_NOW)"
    grep -q GNU_RELRO <<<"$segments" || fail "$file has no read-only relocations"
    grep -q ' \.comment ' <<<"$sections" && fail "$file keeps its .comment section"
done
for file in usr/bin/zq5310-update usr/bin/zq5310-update-cli usr/bin/zq5310-radio; do
    header=$(readelf -hW "$root/$file"); symbols=$(readelf -sW --dyn-syms "$root/$file")
    grep -q 'DYN (' <<<"$header" || fail "$file is not position-independent"
    grep -q __stack_chk_fail <<<"$symbols" || fail "$file has no stack protector"
    grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$file uses no fortified call"
done
# The search library belongs to the programs alone: no folder the dynamic
# linker searches by itself may hold it.
lib_dir=/usr/lib/zq5310-update
while read -r dir; do
    [ "$(realpath -m "$dir")" = "$lib_dir" ] && fail "$lib_dir is on the system's library path"
done < <(ldconfig -v -N 2>/dev/null | sed -n 's/^\(\/[^:]*\):.*/\1/p'; echo /lib; echo /usr/lib)
dpkg-deb -e "$cli_deb" "$work/control"

echo "== desktop entry and AppStream data"
desktop-file-validate "$root/usr/share/applications/org.zq5310.Updater.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.zq5310.Updater.metainfo.xml"

echo "== maintainer scripts where udev does not run"
if [ ! -S /run/udev/control ]; then
    for script in postinst:configure postrm:remove postrm:purge; do
        sh "$work/control/${script%%:*}" "${script#*:}" || fail "${script%%:*} ${script#*:} failed"
    done
fi

python3 -c 'import json, sys, jsonschema
jsonschema.Draft202012Validator.check_schema(json.load(open(sys.argv[1])))' \
    "$root/usr/share/zq5310-update/events.schema.json" || fail "the events schema is not a JSON schema"

echo "== the unpacked programs"
"$clean_env" "$root/usr/bin/zq5310-update-cli" --version | tee "$work/version"
grep -q "$(echo "$version" | sed 's/[+~].*//')" "$work/version" || fail "--version names another version"
# A package of test images says so in its version and in the programs' --version.
if [[ $version == *testimages* ]]; then
    for program in zq5310-update-cli zq5310-update; do
        "$clean_env" "$root/usr/bin/$program" --version | grep -q 'synthetic test images' \
            || fail "$program --version does not say the images are synthetic"
    done
fi

ports=$work/ports
# Private state and lock folders: the check never touches the caller's own.
mkdir -m 700 "$ports" "$work/runtime" "$work/state"
# Every area older than the images, so all five are written; the radio comes
# back on another port after its restarts.
"$clean_env" "$root/usr/bin/zq5310-radio" --ports "$ports" --port 3 --restart-port 4 \
    --version 1=1.20-E01 --version 2=1.20-001 --version 3=1.20-E01 \
    --version 4=01200001 --version 5=0120 >"$work/radio.log" 2>&1 &
radio_pid=$!
for _ in $(seq 1 200); do
    [ -e "$ports/COM3.name" ] && break
    kill -0 "$radio_pid" 2>/dev/null || { cat "$work/radio.log" >&2; fail "the virtual radio did not start"; }
    sleep 0.05
done
[ -e "$ports/COM3.name" ] || fail "the virtual radio did not come up"

# The library must come from the package's private folder: nothing else
# may offer one (the built environment has no LD_LIBRARY_PATH). On a host of
# its own, as the tests run: the instance lock is one per host, and another
# updater on this machine must not meet this one.
status=0
"$clean_env" ZQ5310_PORTS="$ports" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_STATE_HOME="$work/state" HOME="$work/home" NO_COLOR=1 \
    timeout 600 "$(dirname "$0")/../tests/support/own-host.sh" \
    "$root/usr/bin/zq5310-update-cli" --yes </dev/null >"$work/update.log" 2>&1 || status=$?
kill -TERM "$radio_pid"
wait "$radio_pid" || true
radio_pid=""
if [ "$status" -ne 0 ]; then
    cat "$work/update.log" "$work/radio.log" >&2
    fail "the update from the package ended with code $status"
fi
written=$(grep -c '^  area [1-5] equals the images' "$work/radio.log" || true)
grep -q 'Firmware updating is completed' "$work/update.log" || fail "no completion in the update's output"
[ "$written" -eq 5 ] || { cat "$work/radio.log" >&2; fail "only $written areas equal the images"; }
echo "== the packages are good: a whole update ran from their files"
