#pragma once
// The deep pass's searchers. The pass reads a volume once, from its first
// byte to its last, in large blocks in ascending order, and hands every
// block to each searcher in turn. A searcher keeps small candidates (an old
// MFT record's place, a folder cluster and its ".." link, a signature's
// start) and never reads the volume while the pass runs; whatever needs more
// bytes is resolved in `finish`, in position order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tallowin {

struct Session;

// A range of a volume's bytes, counted from the volume's first byte.
struct ByteRange {
    int64_t offset = 0;
    int64_t length = 0;
    int64_t end() const { return offset + length; }
};

// What the searchers that finish first tell those that finish after them:
// the bytes their findings' content is believed to lie in. The carver,
// which finishes last, carves nothing there.
class DeepClaims {
public:
    void claim(int64_t offset, int64_t length) {
        if (length > 0) ranges_.push_back({offset, length});
        sorted_ = false;
    }
    // The claimed ranges in ascending order, overlapping ones joined.
    const std::vector<ByteRange>& ranges() {
        if (!sorted_) normalize();
        return ranges_;
    }
    // Whether any claimed byte lies in [offset, offset + length).
    bool overlaps(int64_t offset, int64_t length);

private:
    void normalize();
    std::vector<ByteRange> ranges_;
    bool sorted_ = true;
};

class DeepSearcher {
public:
    virtual ~DeepSearcher() = default;
    // The block that begins at volume byte `offset`. Blocks come in
    // ascending order and never overlap; every block but the volume's last
    // is a whole number of MiB long and begins on a MiB boundary. The holes
    // of a sparse image are not handed at all (the next block's offset then
    // jumps past them: a hole holds only zeros). Sectors that could not be
    // read are zeros. A searcher must not read the volume here.
    virtual void search(int64_t offset, std::span<const std::byte> block) = 0;
    // After the pass, also when Stop ended it early (the searcher then has
    // seen only the blocks before): turn the candidates into findings
    // (append_file) and their folders (the drive's folder table), reading
    // the volume where needed. Runs with Session::CurrentDrive the drive of
    // the pass, after its normal scan, whose findings are in
    // Session::FoundFiles already: a searcher lists none of them again.
    // An engine's searcher claims what the carver after it must leave
    // alone: the bytes the current file system uses (its structures and
    // the clusters it allocates), the content of the normal scan's findings
    // of its drive, and the content of its own findings.
    virtual void finish(Session& session, DeepClaims& claims) = 0;
};

using DeepSearchers = std::vector<std::unique_ptr<DeepSearcher>>;

}  // namespace tallowin
