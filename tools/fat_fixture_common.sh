# Shared by the scripts that build the FAT fixtures with mkfs.fat and mtools
# (make_fat_fixtures.sh, make_fat_orphan_fixtures.sh,
# make_fat_format_fixtures.sh): the pinned environment, the deterministic
# content of each file, and what the images are checked with. Sourced, not run.

# Pin everything that would otherwise depend on the host or the moment.
export LC_ALL=C.UTF-8         # mtools needs a UTF-8 locale to store non-ASCII long names
export TZ=UTC                 # FAT times are local times: make local = UTC
export SOURCE_DATE_EPOCH=1600000000   # "now" for mtools (folder times): 2020-09-13 12:26:40
export MTOOLS_SKIP_CHECK=1
export MTOOLSRC=/dev/null
export MTOOLS_LOWER_CASE=0 MTOOLS_NO_VFAT=0 MTOOLS_NAME_NUMERIC_TAIL=1

need_tools() {   # need_tools TOOL...
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
    done
}

# Deterministic content: an xorshift32 stream seeded from the file's path.
content() {   # content SEED SIZE
    perl -e 'my ($seed, $n) = @ARGV; my $s = 2166136261;
             for (unpack "C*", $seed) { $s = (($s ^ $_) * 16777619) & 0xFFFFFFFF } $s ||= 1;
             my $out = ""; while (length $out < $n) {
                 $s ^= ($s << 13) & 0xFFFFFFFF; $s ^= $s >> 17; $s ^= ($s << 5) & 0xFFFFFFFF;
                 $out .= pack "V", $s }
             binmode STDOUT; print substr($out, 0, $n)' "$1" "$2"
}

# Readable text: numbered lines seeded from the file's path, so a file of a
# few KiB packs to little.
text_content() {   # text_content SEED SIZE
    perl -e 'my ($seed, $n) = @ARGV; my $out = "";
             for (my $i = 1; length $out < $n; ++$i) { $out .= "$seed, line $i: the quick brown fox jumps over the lazy dog\n" }
             binmode STDOUT; print substr($out, 0, $n)' "$1" "$2"
}

# The first cluster mtools gave a file or folder of "$image".
first_cluster() { mshowfat -i "$image" "::/$1" | grep -o '<[0-9]*' | head -1 | tr -d '<'; }

# What a FAT driver would read of "$image": the geometry, a cluster's
# first entry, a FAT entry.
fat_query() {   # fat_query dot CLUSTER | free CLUSTER | data CLUSTER SIZE
    perl -e 'my ($img, $cmd, $c, $n) = @ARGV; open my $fh, "<:raw", $img or die; read $fh, my $bs, 512;
             my ($bps, $spc, $rsv, $nfat, $re, $t16, $f16) = unpack "x11 v C v C v v x v", $bs;
             my ($t32, $f32) = unpack "x32 V V", $bs; my $fsz = $f16 || $f32; my $tot = $t16 || $t32;
             my $data = $rsv + $nfat * $fsz + int(($re * 32 + $bps - 1) / $bps);
             my $count = int(($tot - $data) / $spc); my $w = $count < 4085 ? 12 : $count < 65525 ? 16 : 32;
             sub at { my ($off, $len) = @_; seek $fh, $off, 0; read $fh, my $b, $len; $b }
             if ($cmd eq "dot") { my $e = at(($data + ($c - 2) * $spc) * $bps, 32);
                 my $first = unpack("v", substr($e, 26, 2)) | (unpack("v", substr($e, 20, 2)) << 16);
                 print substr($e, 0, 11) eq ".          " && $first == $c ? 1 : 0 }
             elsif ($cmd eq "free") { my $base = $rsv * $bps; my $v;
                 if ($w == 12) { my $x = unpack "v", at($base + $c + int($c / 2), 2); $v = $c & 1 ? $x >> 4 : $x & 0xFFF }
                 elsif ($w == 16) { $v = unpack "v", at($base + 2 * $c, 2) }
                 else { $v = (unpack "V", at($base + 4 * $c, 4)) & 0x0FFFFFFF }
                 print $v ? 0 : 1 }
             elsif ($cmd eq "data") { binmode STDOUT; print at(($data + ($c - 2) * $spc) * $bps, $n) }
             else { die "unknown query $cmd" }' "$image" "$@"
}

# 1 when the cluster still begins with a "." entry naming itself.
own_dot() { fat_query dot "$1"; }
