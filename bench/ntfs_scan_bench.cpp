// Scans a generated NTFS volume whose MFT holds about 200,000 records, half
// of them deleted files in thousands of deleted folders, and prints records
// per second and peak memory. When The Sleuth Kit's fls and ntfs-3g's
// ntfsundelete are installed they list the same volume in the same run, and
// the ratios are printed.
//
//   ntfs_scan_bench [--records N] [--image PATH] [--keep]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "bench_support.h"
#include "io_model.h"
#include "ntfs/ntfs_attribute_header.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_volume.h"
#include "ntfs_bench_volume.h"
#include "commands/drive_probe.h"
#include "commands/scan_command.h"

namespace {

using namespace tallowin;

// Sent through a pipe as raw bytes by the helper process, so it must stay trivially copyable: a
// string or vector member would carry pointers that mean nothing on the other side. `ran` is true
// only after exit status 0; a tool that starts and then fails still has its time, memory and line
// count filled in.
struct ToolRun {
    bool ran = false;
    double seconds = 0;
    double peak_mib = 0;
    long lines = 0;
};

// Runs a peer tool with its output in a file, and measures it as a child.
ToolRun run_tool(const std::vector<std::string>& argv) {
    ToolRun run;
    if (!bench::tool_installed(argv.front())) return run;
    const std::string output = "/tmp/tallowin-ntfs-bench-tool.out";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // The output goes to a file, so the parent can simply block in `wait4`; with a pipe, a long
    // listing would fill it and stall the tool unless the parent kept reading. If `execvp`
    // returns, exit status 127 leaves `ran` false.
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(null, 2);
        // `execvp` wants a null-terminated array of mutable pointers. They borrow the strings in
        // `argv`, which stay alive until the program is replaced.
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // Taken once the child has ended and before its lines are counted, so process start-up is
    // included and reading the output file is not.
    run.seconds = bench::seconds_since(start);
    // Linux gives `ru_maxrss` in KiB: 51200 becomes 50 MiB.
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) ++run.lines;
    std::filesystem::remove(output);
    return run;
}

// Starts the peer tools from a small process forked before anything large is
// allocated: a child's peak memory counts from that of the process it was
// forked from, which would otherwise be this benchmark with its findings.
class ToolStarter {
public:
    // Only the parent returns from this constructor. The forked child stays in the loop below,
    // serving one request at a time, and leaves through `_exit`, so it never runs the rest of
    // `main`.
    ToolStarter() {
        if (::pipe(requests_) != 0 || ::pipe(replies_) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(requests_[0]);
            ::close(replies_[1]);
            return;
        }
        ::close(requests_[1]);
        ::close(replies_[0]);
        // The child has just closed its own copy of the request pipe's write end. Without that,
        // `read_request` would never see end of file and the destructor would wait forever.
        for (std::vector<std::string> argv; read_request(argv);) {
            const ToolRun run = run_tool(argv);
            if (::write(replies_[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) break;
        }
        ::_exit(0);
    }
    // The order matters: closing the request pipe gives the helper end of file, which ends its
    // loop, and only then can `waitpid` return.
    ~ToolStarter() {
        ::close(requests_[1]);
        ::close(replies_[0]);
        ::waitpid(pid_, nullptr, 0);
    }

    // Sends a four-byte length and then the arguments, each ended by a zero byte, and blocks until
    // the reply comes. {"fls", "-r"} becomes 4 + 3 = 7 bytes. A short write or read gives a
    // default `ToolRun`, which is reported like a tool that failed.
    ToolRun run(const std::vector<std::string>& argv) {
        std::string request;
        for (const auto& arg : argv) request += arg + '\0';
        const uint32_t length = static_cast<uint32_t>(request.size());
        ToolRun run;
        if (::write(requests_[1], &length, sizeof length) != sizeof length ||
            ::write(requests_[1], request.data(), length) != static_cast<ssize_t>(length) ||
            ::read(replies_[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
            return {};
        return run;
    }

private:
    // Returns false at end of file, which is how the helper learns that the parent is done.
    bool read_request(std::vector<std::string>& argv) {
        uint32_t length = 0;
        if (::read(requests_[0], &length, sizeof length) != sizeof length) return false;
        std::string request(length, '\0');
        // One `read` may deliver only part of the text, so it repeats until `length` bytes have
        // arrived.
        for (std::size_t done = 0; done < length;) {
            const ssize_t n = ::read(requests_[0], request.data() + done, length - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        argv.clear();
        // Every argument ends in a zero byte, so `find` succeeds each time. For the 7 bytes of
        // "fls" and "-r", `at` goes 0, 4, 7 and stops; an empty argument is kept as an empty
        // string.
        for (std::size_t at = 0; at < request.size();) {
            const std::size_t end = request.find('\0', at);
            argv.push_back(request.substr(at, end - at));
            at = end + 1;
        }
        return true;
    }

    // Index 0 is the read end and 1 the write end; the parent keeps `requests_[1]` and
    // `replies_[0]`, the child the other two.
    int requests_[2] = {-1, -1};
    int replies_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Builds the volume in a child process, so that the memory the generator
// takes does not count in this process's peak.
bool build_volume(const std::string& path, const bench::BenchVolumePlan& plan, bench::BenchVolume& made) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string error;
        bench::BenchVolume result;
        const bool ok = bench::make_bench_volume(path, plan, result, error);
        if (!ok) std::cerr << "cannot make the volume: " << error << "\n";
        // The base name travels as a 0 or 1 flag because a string cannot cross the pipe as raw
        // bytes. The order here must match the unpacking of `counts` in the parent.
        const int32_t counts[] = {result.base == "mkntfs", result.records, result.folders, result.deleted_files,
                                  result.reused_files, result.live_files};
        if (::write(pipe_ends[1], counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) ::_exit(1);
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    int32_t counts[6] = {};
    // The parent has closed its write end by now, so a child that dies early causes a short read
    // here, not a hang.
    const bool read_all = ::read(pipe_ends[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    made.base = counts[0] ? "mkntfs" : "minimal";
    made.records = counts[1];
    made.folders = counts[2];
    made.deleted_files = counts[3];
    made.reused_files = counts[4];
    made.live_files = counts[5];
    return read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ratios above 1 favour this scan: 6 s for the tool against 2 s here prints 3.
void print_comparison(const char* what, const ToolRun& tool, double our_seconds, double our_mib) {
    if (!tool.ran) {
        std::cout << "  " << what << ": not installed, or failed on the volume\n";
        return;
    }
    std::cout << "  " << what << ": " << tool.seconds << " s, peak " << tool.peak_mib << " MiB, " << tool.lines
              << " lines; time ratio (theirs / ours) " << tool.seconds / our_seconds << ", memory ratio "
              << tool.peak_mib / our_mib << "\n";
}

}  // namespace

// The MFT, its record bitmap and the volume's cluster bitmap: what a scan
// of the volume must read.
std::vector<bench::Extent> structures(const std::string& path) {
    // A session of its own keeps these reads out of the caller's `ReadLog`.
    bench::SilentHost host;
    Session session(host);
    session.platform.map_drive('c', path);
    NtfsVolume volume(session);
    std::vector<bench::Extent> extents;
    if (!volume.open_ntfs_volume('c') || !volume.load_mft()) return extents;
    const int64_t cluster = volume.cluster_size();
    auto add_runs = [&](const RunMap& runs) {
        // Sparse runs have no clusters on the volume, so there is nothing to read for them. With
        // 4096-byte clusters, 16 clusters at cluster 4 give offset 16384 and 65536 bytes.
        for (const Run& run : runs.runs())
            if (!run.sparse) extents.push_back({run.lcn * cluster, run.count * cluster});
    };
    add_runs(volume.mft_runs());
    std::vector<std::byte> record(static_cast<std::size_t>(volume.RecordSize));
    RecordLocation where;
    // NTFS reserves record 0 for the MFT itself, whose bitmap attribute marks the records in use,
    // and record 6 for the cluster bitmap, held in its data attribute.
    for (const auto& [number, type] : {std::pair{0, ntfs_attr::kBitmap}, std::pair{6, ntfs_attr::kData}}) {
        if (!volume.ReadFileRecord(number, record, where)) continue;
        if (const auto attribute = find_attribute(record, type))
            if (const auto runs = RunMap::decode(*attribute)) add_runs(*runs);
    }
    volume.close_ntfs_volume();
    return extents;
}

int main(int argc, char** argv) {
    // Must come before the volume and the sessions, so that the helper is forked while this
    // process is still small.
    ToolStarter tools;
    bench::BenchVolumePlan plan;
    std::string path = "/tmp/tallowin-ntfs-scan-bench.img";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc) plan.records = std::stoi(argv[++i]);
        else if (arg == "--image" && i + 1 < argc) path = argv[++i];
        else if (arg == "--keep") keep = true;
    }

    bench::BenchVolume made;
    const auto build_start = std::chrono::steady_clock::now();
    if (!build_volume(path, plan, made)) return 1;
    std::cout << "NTFS volume (" << made.base << " base, 4 KiB clusters, 1 KiB records) made in "
              << bench::seconds_since(build_start) << " s: " << made.records << " MFT records, " << made.deleted_files
              << " deleted files (" << made.reused_files << " with their clusters taken again) in " << made.folders
              << " deleted folders, " << made.live_files << " live files\n";

    bench::SilentHost host;
    Session session(host);
    session.platform.map_drive('c', path);
    DriveInfo drive = probe_drive(session, 'c');
    drive.checked = true;
    session.DriveList.push_back(drive);
    session.CurrentDrive = 0;
    // The process's own size (the program, its libraries, the volume's
    // making) before the scan, so the scan's part of the peak shows.
    const double base = bench::peak_memory_mib();
    const auto start = std::chrono::steady_clock::now();
    const int result = scan_drive(session);
    const double seconds = bench::seconds_since(start);
    // Read before the second scan and the peer tools, so neither can raise the figure.
    const double peak = bench::peak_memory_mib();

    int32_t overwritten = 0;
    int32_t errors = 0;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        overwritten += session.FoundFiles[static_cast<std::size_t>(i)].status == 0;
        errors += session.FoundFiles[static_cast<std::size_t>(i)].path == std::string_view("Error");
    }
    // The generator's counts are the expected answer; a mismatch marks the printed line and makes
    // the exit status 1.
    const bool right = result == 1 && session.FoundCount == made.deleted_files && overwritten == made.reused_files &&
                       errors == 0;
    std::cout << "tallowin scan: " << seconds << " s, " << made.records / seconds << " records/s, peak "
              << peak << " MiB (" << peak - base << " MiB more than before the scan); " << session.FoundCount
              << " findings, " << overwritten << " overwritten, " << session.current_drive().folder_count << " folders" << (right ? "" : "  (NOT AS GENERATED)") << "\n";

    {
        // Scans again in a fresh session, so that recording the requests adds nothing to the time
        // measured above.
        bench::SilentHost io_host;
        Session io_session(io_host);
        io_session.platform.map_drive('c', path);
        bench::ReadLog log;
        log.attach(io_session.platform);
        io_session.DriveList.push_back(drive);
        io_session.CurrentDrive = 0;
        log.clear();
        scan_drive(io_session);
        bench::print_io_report(log, structures(path));
    }
    print_comparison("fls -r -d -p", tools.run({"fls", "-r", "-d", "-p", path}), seconds, peak);
    print_comparison("ntfsundelete -s", tools.run({"ntfsundelete", "-s", path}), seconds, peak);
    // This also removes an image named with `--image`, unless `--keep` is given.
    if (!keep) std::filesystem::remove(path);
    return right ? 0 : 1;
}
