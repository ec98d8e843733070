#!/usr/bin/env bash
# Checks a package made by scripts/package.sh with the real package tools:
# lintian finds no error and no missing hardening; the programs and the
# library are hardened and carry no .comment; the files, their modes and owners are the expected
# ones and nothing else (no virtual radio, no tests); the search library is
# off the system's library path; the desktop entry and the AppStream data
# validate; the maintainer scripts do nothing harmful where udev does not run;
# and the programs run from the package's files unpacked into a temporary
# folder: --version, and a whole update against the virtual radio.
#   ./scripts/check-package.sh PACKAGE.deb BUILD-DIR   (BUILD-DIR has bin/zq5310-radio)
set -euo pipefail
deb=$(realpath "$1")
radio_bin=$(realpath "$2")/bin/zq5310-radio
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)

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

echo "== package $(basename "$deb"): $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
[ "$(basename "$deb")" = "zq5310-update_${version}_${arch}.deb" ] || fail "unexpected file name"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "dependencies not computed"

echo "== lintian"
lintian_status=0
lintian -I --pedantic --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports an error"
grep -q 'hardening-' "$work/lintian.log" && fail "lintian finds a program or library not hardened"

echo "== contents and modes"
expected="-rwxr-xr-x ./usr/bin/zq5310-update
-rwxr-xr-x ./usr/bin/zq5310-update-cli
-rw-r--r-- ./usr/lib/udev/rules.d/70-zq5310.rules
-rw-r--r-- ./usr/lib/zq5310-update/libUsbFind.so
-rw-r--r-- ./usr/share/applications/org.zq5310.Updater.desktop
-rw-r--r-- ./usr/share/bash-completion/completions/zq5310-update-cli
-rw-r--r-- ./usr/share/doc/zq5310-update/changelog.gz
-rw-r--r-- ./usr/share/doc/zq5310-update/copyright
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/zq5310-update.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/zq5310-update.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/zq5310-update.svg
-rw-r--r-- ./usr/share/lintian/overrides/zq5310-update
-rw-r--r-- ./usr/share/man/man1/zq5310-update-cli.1.gz
-rw-r--r-- ./usr/share/man/man1/zq5310-update.1.gz
-rw-r--r-- ./usr/share/metainfo/org.zq5310.Updater.metainfo.xml
-rw-r--r-- ./usr/share/zq5310-update/events.schema.json"
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | sort -k2)
diff <(echo "$expected") <(echo "$actual") || fail "the files or their modes differ (- expected, + packaged)"
awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' <<<"$listing" | grep . \
    && fail "an entry is not root's, or a folder is not 0755"
# The search library belongs to the programs alone: no folder the dynamic
# linker searches by itself may hold it, and no ld.so.conf.d file may add its own.
grep -q ' \./etc/ld\.so\.conf' <<<"$listing" && fail "the package changes the linker's path"
lib_dir=/usr/lib/zq5310-update
while read -r dir; do
    [ "$(realpath -m "$dir")" = "$lib_dir" ] && fail "$lib_dir is on the system's library path"
done < <(ldconfig -v -N 2>/dev/null | sed -n 's/^\(\/[^:]*\):.*/\1/p'; echo /lib; echo /usr/lib)

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root

echo "== hardening of the programs and the library"
# readelf's whole answer is read first: grep -q ending a pipe early would fail it.
for file in usr/bin/zq5310-update usr/bin/zq5310-update-cli usr/lib/zq5310-update/libUsbFind.so; do
    dynamic=$(readelf -d "$root/$file"); segments=$(readelf -lW "$root/$file")
    sections=$(readelf -SW "$root/$file")
    grep -q 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$file is not bound at start-up (BIND_NOW)"
    grep -q GNU_RELRO <<<"$segments" || fail "$file has no read-only relocations"
    grep -q ' \.comment ' <<<"$sections" && fail "$file keeps its .comment section"
done
for file in usr/bin/zq5310-update usr/bin/zq5310-update-cli; do
    header=$(readelf -hW "$root/$file"); symbols=$(readelf -sW --dyn-syms "$root/$file")
    grep -q 'DYN (' <<<"$header" || fail "$file is not position-independent"
    grep -q __stack_chk_fail <<<"$symbols" || fail "$file has no stack protector"
    grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$file uses no fortified call"
done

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
"$root/usr/bin/zq5310-update-cli" --version | tee "$work/version"
grep -q "$(dpkg-deb -f "$deb" Version | sed 's/[+~].*//')" "$work/version" || fail "--version names another version"
# A package of test images says so in its version and in the programs' --version.
if [[ $version == *testimages* ]]; then
    for program in zq5310-update-cli zq5310-update; do
        env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version | grep -q 'synthetic test images' \
            || fail "$program --version does not say the images are synthetic"
    done
fi

ports=$work/ports
# Private state and lock folders: the check never touches the caller's own.
mkdir -m 700 "$ports" "$work/runtime" "$work/state"
# Every area older than the images, so all five are written; the radio comes
# back on another port after its restarts.
"$radio_bin" --ports "$ports" --port 3 --restart-port 4 \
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
# may offer one.
status=0
env -u LD_LIBRARY_PATH ZQ5310_PORTS="$ports" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_STATE_HOME="$work/state" HOME="$work/home" NO_COLOR=1 \
    timeout 600 "$root/usr/bin/zq5310-update-cli" --yes </dev/null >"$work/update.log" 2>&1 || status=$?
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
echo "== the package is good: a whole update ran from its files"
