#!/bin/sh
# The radio's USB side: a CDC-ACM gadget on dummy_hcd that the host side of
# the same kernel sees as a ZQ-5310. "setup" makes it; "down" and "up" unbind
# and bind it, as a radio that restarts or is pulled out and plugged in.
set -e
gadget=/sys/kernel/config/usb_gadget/zq5310
case "$1" in
setup)
    mkdir -p $gadget/strings/0x409 $gadget/configs/c.1 $gadget/functions/acm.usb0
    echo 0x1d6b >$gadget/idVendor
    echo 0x0104 >$gadget/idProduct
    echo ZQ-5310 >$gadget/strings/0x409/product
    echo 00000001 >$gadget/strings/0x409/serialnumber
    ln -s $gadget/functions/acm.usb0 $gadget/configs/c.1/
    echo dummy_udc.0 >$gadget/UDC ;;
down) echo "" >$gadget/UDC ;;
up) echo dummy_udc.0 >$gadget/UDC ;;
*) echo "usage: gadget.sh setup|down|up" >&2; exit 2 ;;
esac
