#!/bin/sh
# PID 1 of the rig's guest, from its initramfs: puts together a root of the
# host's /usr and /etc (read-only, with the kit's kernel modules and udev and
# the rig's package, where it has one, lying over /usr) and the project's
# folders at their own paths, then hands over to the life guest.env names
# (tests/usb/guest.sh unless it names another).
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
for module in virtio_pci 9pnet_virtio 9p overlay; do modprobe "$module"; done

root=/newroot
mkdir -p $root && mount -t tmpfs -o mode=0755 root $root
share() {
    mkdir -p "$2" && mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 "$1" "$2"
}
share usr $root/.host/usr
share etc $root/.host/etc
share kit $root/.host/kit
share rig $root/.host/rig
. $root/.host/rig/guest.env
mkdir -p $root/usr $root/etc
lower=
for layer in $root/.host/rig/package/usr $root/.host/kit/udev/usr $root/.host/kit/kernel/usr; do
    [ -d $layer ] && lower=$lower$layer:
done
mount -t overlay -o ro,lowerdir=$lower$root/.host/usr usr $root/usr
mount --bind $root/.host/etc $root/etc
for dir in bin sbin lib lib64; do ln -s usr/$dir $root/$dir; done
share repo "$root$REPO"
share build "$root$BUILD"
for dir in proc sys dev; do mkdir -p $root/$dir && mount --move /$dir $root/$dir; done
mkdir -p $root/tmp $root/run && ln -s /proc/self/fd $root/dev/fd
exec switch_root $root /bin/bash "$REPO/${GUEST_LIFE:-tests/usb/guest.sh}"
