// Line reader of the table data files: directives and "|"-separated columns,
// named value sets, value lists ("64..1024/64", "4..8192/x2", "-512"), and
// errors that name the file and line.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kt {

// A failure in the data: generation stops and nothing is written.
struct DataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Line {
    std::string file;
    int number = 0;
    std::vector<std::string> columns;  // split at '|', trimmed
    std::vector<std::string> words;    // the first column split at blanks

    [[noreturn]] void fail(const std::string& what) const;
    std::string where() const;
};

// The lines of a file without comments ('#' to the end of the line) and blank lines.
std::vector<Line> readLines(const std::string& path);

std::vector<std::string> splitWords(const std::string& text);
int64_t toInt(const Line& at, const std::string& text);

// The platform of that name among those read before this file, or null.
template <class Platform>
const Platform* readBefore(const std::vector<Platform>& done, const std::string& name) {
    for (const Platform& p : done)
        if (p.name == name) return &p;
    return nullptr;
}

// Named value lists of one data file.
class ValueSets {
public:
    void define(const Line& at, const std::string& name, const std::vector<std::string>& items);
    // Items in order: a value, a set name, "a..b/s" (step s), "a..b/xf" (factor f)
    // or "-v" (drop v from what came before); duplicates kept once.
    std::vector<int32_t> expand(const Line& at, const std::vector<std::string>& items) const;

private:
    std::map<std::string, std::vector<int32_t>> sets_;
};

}  // namespace kt
