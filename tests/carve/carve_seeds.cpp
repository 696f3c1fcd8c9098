// Writes the carve fuzz target's seeds: each a small volume, its files at
// sector starts, so the fuzzer starts from every validator's deeper states.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "carve_samples.h"

using tallowin::carve::samples::Blob;
namespace samples = tallowin::carve::samples;

namespace {

void write(const std::string& folder, const std::string& name, const std::vector<Blob>& files, bool cut_last = false) {
    Blob volume(512, std::byte{0});
    volume[0] = std::byte{0x81};  // 1 KiB clusters from byte 0 for the fuzz target's geometry
    for (std::size_t i = 0; i < files.size(); ++i) {
        Blob file = files[i];
        if (cut_last && i + 1 == files.size()) file.resize(file.size() / 2);
        volume.insert(volume.end(), file.begin(), file.end());
        volume.resize((volume.size() + 511) / 512 * 512);
    }
    std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(volume.data()),
                                                                 static_cast<std::streamsize>(volume.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: carve_seeds FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    write(folder, "pictures.seed", {samples::jpeg(1, 3000, true, 200), samples::png(2, 1500), samples::gif(3, 800),
                                    samples::bmp(12, 10), samples::tiff(4, 700)});
    write(folder, "documents.seed", {samples::pdf(5, 1200), samples::zip(6, {"mimetype", "content.xml"}, 600),
                                     samples::zip(7, {"[Content_Types].xml", "xl/workbook.xml"}, 500),
                                     samples::sqlite(3)});
    write(folder, "media.seed", {samples::mp4(8, 1500), samples::wav(9, 1000), samples::ogg(10, 2), samples::mp3(11, 5)});
    write(folder, "archives.seed", {samples::seven_zip(12, 900), samples::rar5(13, 700), samples::zip(14, {"a"}, 300)});
    write(folder, "cut.seed", {samples::png(15, 900), samples::jpeg(16, 4000)}, true);
    // A JPEG in two pieces with a PNG between them, on 1 KiB clusters.
    const Blob picture = samples::jpeg(17, 6000, false, 300);
    const Blob first(picture.begin(), picture.begin() + 3072), second(picture.begin() + 3072, picture.end());
    write(folder, "two-pieces.seed", {first, samples::png(18, 500), second});
    return 0;
}
