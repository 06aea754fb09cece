#!/usr/bin/env bash
# Prints the file system that holds FOLDER: its type, device, mount options and, for ext4,
# whether it has a journal (fsync and syncfs cost very different amounts with and without one).
#
#   bench/fsinfo.sh FOLDER
set -uo pipefail
folder=${1:?usage: fsinfo.sh FOLDER}

read -r target source fstype options < <(findmnt -n -o TARGET,SOURCE,FSTYPE,OPTIONS -T "$folder" 2>/dev/null) ||
  { target=?; source=?; fstype=$(stat -f -c %T "$folder"); options=?; }
block=$(stat -f -c %S "$folder")
echo "file system: $fstype on $source, mounted at $target ($options), block size $block"

[ "$fstype" = ext4 ] || [ "$fstype" = ext3 ] || exit 0
# The superblock's features name the journal; reading it needs the raw device, which a
# container may refuse. The kernel also says it: the journal's thread in sysfs, and jbd2's
# folder in /proc, exist only for a file system with a journal.
features=$( (dumpe2fs -h "$source" 2>/dev/null || tune2fs -l "$source" 2>/dev/null) | sed -n 's/^Filesystem features: *//p')
dev=$(basename "$(readlink -f "$source")")
if [ -n "$features" ]; then
  case " $features " in
    *" has_journal "*) journal="yes (superblock features: $features)" ;;
    *) journal="none (superblock features: $features)" ;;
  esac
elif [ -r "/sys/fs/ext4/$dev/journal_task" ]; then
  task=$(cat "/sys/fs/ext4/$dev/journal_task")
  if [ "$task" = "<none>" ]; then journal="none (/sys/fs/ext4/$dev/journal_task says <none>)"
  else journal="yes (journal thread $task in /sys/fs/ext4/$dev/journal_task)"; fi
elif ls -d /proc/fs/jbd2/"$dev"-* >/dev/null 2>&1; then
  journal="yes (/proc/fs/jbd2/$dev-*)"
else
  journal="unknown (superblock not readable, no sysfs or jbd2 entry for $dev)"
fi
echo "ext4 journal: $journal"
