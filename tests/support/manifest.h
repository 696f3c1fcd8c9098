#pragma once
// The manifests that the fixture scripts wrote beside their images: one row
// per file they created, tab-separated, named columns.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tallowin::testing {

struct ManifestRow {
    std::map<std::string, std::string> columns;
    const std::string& operator[](const std::string& name) const { return columns.at(name); }
};

inline std::vector<ManifestRow> read_manifest(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    for (std::istringstream fields(line); std::getline(fields, line, '\t');) header.push_back(line);
    std::vector<ManifestRow> rows;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        ManifestRow row;
        std::istringstream fields(line);
        for (const auto& name : header) std::getline(fields, row.columns[name], '\t');
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tallowin::testing
