// Fills the free space of a 1 GiB ext4 volume on a loop device, the way the
// free-space eraser does (three passes, the bulk past the page cache), and
// writes the same number of bytes with dd oflag=direct in the same run for
// comparison. Needs root (mkfs.ext4, a loop mount). Run by hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/statvfs.h>
#include <unistd.h>

#include "bench_support.h"
#include "clean/erasers.h"
#include "core/session.h"

using namespace tallowin;

namespace {

bool run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

int64_t free_bytes(const std::string& root) {
    struct statvfs info {};
    if (::statvfs(root.c_str(), &info) != 0) return -1;
    return static_cast<int64_t>(info.f_bfree) * static_cast<int64_t>(info.f_frsize);
}

}  // namespace

int main() {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "clean_free_space_bench: needs root to make and mount the volume\n");
        return 1;
    }
    char pattern[] = "/var/tmp/tallowin-clean-bench-XXXXXX";
    const char* folder_name = ::mkdtemp(pattern);
    if (!folder_name) return 1;
    const std::string folder = folder_name;
    const std::string image = folder + "/volume.img";
    const std::string mount_point = folder + "/mnt";
    if (!run("mkdir " + mount_point + " && truncate -s 1G " + image + " && mkfs.ext4 -q -F " + image) ||
        !run("mount -o loop " + image + " " + mount_point)) {
        std::fprintf(stderr, "clean_free_space_bench: cannot make or mount the ext4 volume\n");
        run("rm -rf " + folder);
        return 1;
    }

    bench::SilentHost host;
    Session session(host);
    CleanContext context(session, host);
    CleanDrive drive;
    drive.root = mount_point + "/";
    const int64_t free_before = free_bytes(mount_point);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = erase_free_space(context, drive);
    const double fill_seconds = bench::seconds_since(start);
    const int64_t free_after = free_bytes(mount_point);
    ::sync();

    // dd writes the same free space once, past the page cache, until the
    // volume is full (ext4 keeps a few MiB for its own metadata that no plain
    // write reaches); its own count of bytes and seconds is read back.
    const std::string dd_log = folder + "/dd.log";
    std::system(("dd if=/dev/zero of=" + mount_point + "/dd.bin bs=1M count=" + std::to_string(free_before / 1048576) +
                 " oflag=direct 2> " + dd_log)
                    .c_str());
    long long dd_bytes = 0;
    double dd_seconds = -1;
    if (FILE* log = std::fopen(dd_log.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, log)) {
            long long bytes = 0;
            const char* copied = std::strstr(line, "copied, ");
            if (copied && std::sscanf(line, "%lld bytes", &bytes) == 1) {
                dd_bytes = bytes;
                dd_seconds = std::strtod(copied + 8, nullptr);
            }
        }
        std::fclose(log);
    }
    run("rm -f " + mount_point + "/dd.bin");
    const double megabytes = static_cast<double>(dd_bytes) / 1048576.0;

    const double free_mib = static_cast<double>(free_before) / 1048576.0;
    std::printf("free space filled:        %.0f MiB (%s, free count %s afterwards)\n", free_mib, ok ? "ok" : "FAILED",
                free_after == free_before ? "back" : "NOT back");
    std::printf("erase_free_space:         %.2f s, %.1f MiB/s of free space, %.1f MiB/s written (three passes)\n",
                fill_seconds, free_mib / fill_seconds, 3 * free_mib / fill_seconds);
    if (dd_seconds > 0)
        std::printf("dd oflag=direct bs=1M:    %.2f s, %.1f MiB/s (%.0f MiB, one pass, until full)\n", dd_seconds,
                    megabytes / dd_seconds, megabytes);
    else
        std::printf("dd oflag=direct bs=1M:    failed\n");

    run("umount " + mount_point);
    run("rm -rf " + folder);
    return ok ? 0 : 1;
}
