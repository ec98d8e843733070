#!/bin/sh
# The virtual radio's event command in the power-cut rig: marks the disk's
# write log where an area's writing is bounded. The radio waits for it before
# it answers, so a mark lies in the log before anything the updater writes
# after that answer, and after everything it flushed before the select byte.
set -f
set -- $1
case "$1 $3" in
"area selected") exec dmsetup message zqlog 0 mark "select-$2" ;;
"area whole:") exec dmsetup message zqlog 0 mark "whole-$2" ;;
esac
