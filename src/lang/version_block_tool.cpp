// Writes the program's version block at build time:
//   tallowin_version_block OUTPUT PRODUCT_NAME VERSION
// The file is rewritten only when its bytes change, so an unchanged version
// does not recompile what embeds it.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "lang/version_block_writer.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: tallowin_version_block OUTPUT PRODUCT_NAME VERSION\n";
        return 2;
    }
    const std::string output = argv[1];
    const auto version = tallowin::parse_version_numbers(argv[3]);
    if (!version) {
        std::cerr << "tallowin_version_block: \"" << argv[3] << "\" is not a version of up to four numbers\n";
        return 2;
    }
    const auto block = tallowin::write_version_block(tallowin::program_version_block(argv[2], *version));
    const std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());

    std::ifstream existing(output, std::ios::binary);
    if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == bytes) return 0;
    existing.close();
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        std::cerr << "tallowin_version_block: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
