#pragma once
// JPEG: SOI, then the marker segments by their lengths, the entropy-coded
// data of each scan byte by byte (0xFF is followed only by 0x00, a restart
// marker in sequence, or a marker that may follow a scan), up to EOI. A
// thumbnail inside APP1 lies within its segment's length and is passed over.
#include "carve/carve_walker.h"

namespace tallowin::carve {

class JpegWalker : public Walker {
public:
    JpegWalker() = default;
    // A walker that begins inside entropy-coded data, as the second piece
    // of a fragmented file does: `after_ff` when the first piece ended on a
    // 0xFF, `next_restart` the restart marker due (-1: any).
    static std::unique_ptr<JpegWalker> continuation(bool after_ff, int next_restart);

    Want first() override;
    Want take(int64_t at, Bytes data) override;
    std::string_view ext() const override { return "jpg"; }

    // Where the scan that was running began (-1: no scan), and the restart
    // marker it expected next; what a search for a second piece starts from.
    int64_t scan_start() const { return scan_start_; }
    bool in_scan() const { return in_scan_; }
    int next_restart() const { return next_restart_; }

private:
    Want marker(int64_t at, Bytes data);
    Want scan(int64_t at, Bytes data);

    bool in_scan_ = false;
    bool after_ff_ = false;
    bool code_only_ = false;
    bool seen_frame_ = false;
    bool seen_scan_ = false;
    int next_restart_ = -1;
    int64_t scan_start_ = -1;
};

}  // namespace tallowin::carve
