// The reader of a platform's GEMV data file: per kind and problem type the
// kernel lists and rows it lists, or the keys, pins, compositions and stated
// figures from which the tables are made.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "data_reader.h"
#include "gemv_fitting.h"

namespace kt::gemvgen {

struct Figure {
    enum What { kernels, rows, entries, unused, splitRows, index, leastSplitN, leastSplitRatio } what;
    int32_t name = -1, splitk = 0;
    Key key{};
    long stated = 0;
    std::string open;
    uint32_t line = 0;
};

enum class Order { data, descending, byBase };

struct KeyEntry {
    Key key;
    uint32_t line;
    std::array<int64_t, 5> rank;  // by-base order: lattice pair, N = 1 column, then points
};

struct Pin {
    GemvKernel kernel;
    int32_t split;
    uint32_t line;
};

struct TypeData {
    std::vector<Composition> compositions;
    std::vector<GemvKernel> spares;  // entries no row may name
    std::vector<Figure> figures;
    KernelOrder kernelOrder = KernelOrder::firstUse;
    bool listed = false, keyed = false;
    std::vector<std::pair<GemvKernel, uint32_t>> kernels;
    std::vector<std::pair<std::array<int32_t, 5>, uint32_t>> rows;  // M, N, batch, kernel, split
    std::vector<KeyEntry> keys;
    std::map<Key, Pin> pins;
    RuleOptions options;
    std::optional<std::pair<size_t, uint32_t>> sameAs;
    Order order = Order::data;
    std::optional<std::pair<long, uint32_t>> expectRows, expectKernels;
};

struct Lattice {
    std::vector<int32_t> M, N;
    uint32_t line;
};

struct KindData {
    std::array<TypeData, kTypes> types;
    std::map<std::string, Lattice> lattices;
};

const char* kindName(int kind);

// What the data file gives, line by line, and where each piece stands.
struct GemvData {
    GemvData(const std::vector<GemvPlatform>& done, std::vector<Line> lines) : done_(done), lines_(std::move(lines)) {}

    const std::vector<GemvPlatform>& done_;
    std::vector<Line> lines_;
    GemvPlatform p_;
    ValueSets sets_;
    KindData kinds_[2];
    int kind_ = -1;
    enum class Block { none, kernels, rows, keys } block_ = Block::none;
    size_t blockType_ = 0;
    int64_t pointSeq_ = 0;
    std::vector<std::tuple<std::string, int32_t, long, uint32_t>> layerExpects_[2];  // lattice, batch, keys, line
    std::map<std::pair<std::string, int32_t>, size_t> layerSizes_[2];
    std::vector<std::tuple<std::string, long, long, uint32_t>> latticeExpects_[2];

    [[noreturn]] void fail(uint32_t line, const std::string& what) const { lines_[line].fail(what); }
    [[noreturn]] void failType(uint32_t line, int kind, size_t t, const std::string& what) const {
        fail(line, p_.name + " " + kindName(kind) + " " + Kernsel::gemvTypeTag(entry(t).type) + ": " + what);
    }

    KindData& kind(uint32_t line) {
        if (kind_ < 0) fail(line, "a table directive before \"kind\"");
        return kinds_[kind_];
    }

    const Lattice& latticeNamed(uint32_t i, const std::string& name) {
        const auto it = kind(i).lattices.find(name);
        if (it == kind(i).lattices.end()) fail(i, "unknown lattice " + name);
        return it->second;
    }
};

// Reads every line; `done`: the platforms read before, whose keys the data may take.
GemvData readGemvData(const std::vector<GemvPlatform>& done, std::vector<Line> lines);


}  // namespace kt::gemvgen
