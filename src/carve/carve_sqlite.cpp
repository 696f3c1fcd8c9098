// SQLite: page size times page count from the database header, when the
// count is marked valid (its "version-valid-for" equals the change counter).
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::string_view kMagic{"SQLite format 3\0", 16};
constexpr std::size_t kPageSize = 16, kChangeCounter = 24, kPageCount = 28, kValidFor = 92;
constexpr int64_t kHeaderBytes = 100;

int64_t page_size(Bytes h) {
    const uint32_t value = u16be(h, kPageSize);
    const int64_t size = value == 1 ? 65536 : value;
    return size >= 512 && (size & (size - 1)) == 0 ? size : 0;
}

class SqliteWalker : public Walker {
public:
    Want first() override { return Want::need(0, kHeaderBytes); }
    std::string_view ext() const override { return "sqlite"; }
    Want take(int64_t, Bytes h) override {
        const int64_t size = page_size(h);
        const int64_t pages = u32be(h, kPageCount);
        if (!starts_with(h, kMagic) || size == 0 || pages == 0) return Want::not_this();
        if (u32be(h, kValidFor) != u32be(h, kChangeCounter)) return Want::cut(size);
        return Want::end(size * pages);
    }
};

bool matches(Bytes s) { return starts_with(s, kMagic); }
constexpr std::string_view kExts[] = {"sqlite"};

}  // namespace

const Format kSqliteFormat{kExts, "S", matches, [] { return std::unique_ptr<Walker>(new SqliteWalker); }};

}  // namespace tallowin::carve
