// GEMM kernel entries of the table data: their ten parameters and the names
// they take in each type triple's list.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "data_reader.h"

namespace kt {

enum class Form {
    tile,     // module tile kernel: "zqblas__Zqk_<fam>gemm_<ops>_<config>_<triple>_sb_<beta>_<split>"
    full,     // module full-tile kernel
    builtin,  // built-in kernel found in the launch map by its literal name
    q200,     // module kernel of the q200 model: "..._<middle>_q200_<triple>_sb_[<beta>_]<split>"
};

struct KernelEntry {
    Form form = Form::tile;
    std::string config;  // tile: "128x32x64_2m1n4k_256t[_4stage]"; q200: middle part; builtin: the name
    std::string literal;  // a q200 name as the data prints it, checked against the generated one
    // full, block size, tile M, N, K, align M, N, K, split-k type, language
    std::array<int32_t, 10> params{};

    int32_t full() const { return params[0]; }
    int32_t blockSize() const { return params[1]; }
    int32_t tileM() const { return params[2]; }
    int32_t tileN() const { return params[3]; }
    int32_t tileK() const { return params[4]; }
    int32_t alignM() const { return params[5]; }
    int32_t alignN() const { return params[6]; }
    int32_t alignK() const { return params[7]; }
    int32_t splitType() const { return params[8]; }
    int32_t language() const { return params[9]; }

    // The entry apart from its split-k type: what a split entry shares with the
    // plain entry of the same configuration.
    std::string configuration() const;
    bool sameAs(const KernelEntry& other) const {
        return configuration() == other.configuration() && splitType() == other.splitType();
    }
};

// Parses an entry: "<config>", "full <M>x<N> [bs<n>] [k64]", "builtin <name>",
// "q200 <middle> : <bs tm tn tk am an ak> [differs]" or
// "name \"<literal>\" : <bs tm tn tk am an ak>"; `split` is the split-k type.
KernelEntry parseEntry(const Line& at, const std::string& text, int split);

// The name of an entry in the list of `triple` ("fp16_fp32_fp32") with operation
// letters `ops` and beta flag `useBeta`.
std::string kernelName(const KernelEntry& e, const std::string& triple, const std::string& ops, bool useBeta);

// Checks that an entry belongs to the lists of `triple` and `ops` (family word,
// width word, operation letters) and that its name reads back to its
// parameters; throws DataError at `at`.
void checkEntry(const Line& at, const KernelEntry& e, const std::string& triple, const std::string& ops);

// "sgemm", "tf32gemm", "dgemm", "cgemm", "zgemm", "hgemm", "bf16gemm", "i8gemm".
std::string familyWord(const std::string& triple);

}  // namespace kt
