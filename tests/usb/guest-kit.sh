# The throw-away QEMU guest's pieces, sourced by the rigs (scripts/usb-rig.sh,
# scripts/power-cut.sh) on the host: Debian's kernel and udev fetched by name
# into $kit (kept between runs) and a busybox initramfs whose init is
# tests/usb/guest-init.sh. Sets kernel_package, udev_version and kver.

# Unpacks Debian packages, fetched by name, into $kit/$1 with /bin, /sbin and
# /lib moved below /usr as on the host, so that they can lie over its /usr.
kit_unpack() {
    local into=$kit/$1; shift
    [ -e "$into/.done" ] && return
    rm -rf "$into" "$kit/debs" && mkdir -p "$into" "$kit/debs"
    (cd "$kit/debs" && apt-get download "$@" >/dev/null 2>&1) ||
        (cd "$kit/debs" && apt-get download "$@")
    for deb in "$kit"/debs/*.deb; do dpkg-deb -x "$deb" "$into"; done
    for dir in bin sbin lib lib64; do
        [ -d "$into/$dir" ] && [ ! -L "$into/$dir" ] || continue
        mkdir -p "$into/usr/$dir" && cp -a "$into/$dir/." "$into/usr/$dir/" && rm -rf "${into:?}/$dir"
    done
    rm -rf "$kit/debs"
    touch "$into/.done"
}

kit_prepare() {
    mkdir -p "$kit"
    kernel_package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
    udev_version=$(apt-cache policy udev | awk '/Candidate:/ {print $2}')
    kit_unpack kernel "$kernel_package"
    kit_unpack udev "udev=$udev_version" "libsystemd-shared=$udev_version"
    kver=$(basename "$(ls -d "$kit"/kernel/usr/lib/modules/*)")
    [ -e "$kit/kernel/usr/lib/modules/$kver/modules.dep" ] || busybox depmod -b "$kit/kernel/usr" "$kver"

    # The initramfs: busybox, the modules that reach the host's folders, our
    # init. Made aside and renamed into place, so that the other rig, booting
    # from the same kit meanwhile, reads a whole one.
    local initramfs modules=$kit/kernel/usr/lib/modules/$kver
    initramfs=$(mktemp -d "$kit/initramfs.XXXXXX")
    mkdir -p "$initramfs/bin" "$initramfs/lib/modules/$kver"
    cp /usr/bin/busybox "$initramfs/bin/busybox" && ln -s busybox "$initramfs/bin/sh"
    cp "$repo/tests/usb/guest-init.sh" "$initramfs/init"
    cp "$modules/modules.dep" "$initramfs/lib/modules/$kver/"
    for module in virtio_pci 9pnet_virtio 9p overlay; do
        for file in $(grep -E "(^|/)$module\.ko:" "$modules/modules.dep" | tr -d :); do
            mkdir -p "$initramfs/lib/modules/$kver/$(dirname "$file")"
            cp "$modules/$file" "$initramfs/lib/modules/$kver/$file"
        done
    done
    (cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$initramfs.cpio.gz"
    mv "$initramfs.cpio.gz" "$kit/initramfs.cpio.gz" && rm -rf "$initramfs"
}

# A host folder the guest mounts read-only by its tag.
kit_share() { echo "-virtfs local,path=$1,mount_tag=$2,security_model=none,readonly=on"; }

# The qemu command line of a guest with the kit, the rig folder $rig (its
# guest.env names the guest's life) and the project's folders.
kit_qemu() {
    echo "qemu-system-x86_64 -accel tcg -cpu max -smp 2 -m 1536 -nographic -no-reboot" \
        "-kernel $kit/kernel/boot/vmlinuz-$kver -initrd $kit/initramfs.cpio.gz" \
        "$(kit_share /usr usr) $(kit_share /etc etc) $(kit_share "$kit" kit)" \
        "$(kit_share "$rig" rig) $(kit_share "$repo" repo) $(kit_share "$build" build)"
}
