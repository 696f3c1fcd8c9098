# The steps the exFAT fixture scripts share: deterministic content, writing
# a file through the exfat-fuse mount at $mnt, unmounting the loop device
# $loop. Sourced by make_exfat_fixtures.sh and make_exfat_format_fixtures.sh,
# which set $work, $mnt and $loop.

# Deterministic content: an xorshift32 stream seeded from the file's path.
content() {
    perl -e 'my ($seed, $n) = @ARGV; my $s = 2166136261;
             for (unpack "C*", $seed) { $s = (($s ^ $_) * 16777619) & 0xFFFFFFFF } $s ||= 1;
             my $out = ""; while (length $out < $n) {
                 $s ^= ($s << 13) & 0xFFFFFFFF; $s ^= $s >> 17; $s ^= ($s << 5) & 0xFFFFFFFF;
                 $out .= pack "V", $s }
             binmode STDOUT; print substr($out, 0, $n)' "$1" "$2"
}

# Unmounts and waits for exfat-fuse to have written everything and gone.
unmount() {
    umount "$mnt"
    while pgrep -f "mount.exfat-fuse.* $loop " >/dev/null; do sleep 0.1; done
    blockdev --flushbufs "$loop"
}

put() {   # put FOLDER NAME SIZE [TIME] -> writes the file through the mount, keeps its content in $work/last
    content "$1$2" "$3" >"$work/last"
    cp "$work/last" "$mnt$1$2"
    touch -d "${4:-2021-03-04 05:06:07} UTC" "$mnt$1$2"
}
