// The user's GEMM tuning file (ZQBLAS_CUSTOMIZED_CONFIG_PATH): kernel choices
// for exact problem shapes that override the built-in tables. The file is
// outside input: every defect is logged and skips the entry (or the file); none
// may crash the library, leave an entry's kernels half-built or reach a launch
// as the chosen kernel, and neither may a kernel that does not fit its entry's
// problem type (gemm_kernel_fit.h). A refused entry is logged twice: the usual
// line with its name, and a line that names the file, the entry and the field
// at fault.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/log.h"
#include "kernsel/gemm_kernel_fit.h"
#include "kernsel/gemm_master_library.h"
#include "kernsel/tuning_document.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

// What an entry may ask for. A kelp kernel runs at most 1024 threads per block;
// no kernel has a tile or an alignment of more than 1024 elements, and larger
// values would overflow the launch's 32-bit products of them.
constexpr int kMaxBlockSize = 1024;
constexpr int kMaxTile = 1024;
// 2 to the swizzle counts block tiles in 32 bits; the search treats more as none.
constexpr int kMaxSwizzle = 30;

YAML::Node required(const YAML::Node& map, const char* key) {
    YAML::Node value = map[key];
    if (!value.IsDefined()) throw std::runtime_error(concatenate("missing key ", key));
    return value;
}

std::string text(const YAML::Node& map, const char* key) {
    YAML::Node value = required(map, key);
    if (!value.IsScalar()) throw std::runtime_error(concatenate(key, " is not a scalar"));
    return value.Scalar();
}

template <typename T>
T converted(const YAML::Node& map, const char* key, const char* kind) {
    const YAML::Node value = required(map, key);
    try {
        return value.as<T>();
    } catch (const YAML::Exception&) {
        throw std::runtime_error(concatenate(key, " is not ", kind));
    }
}

int integer(const YAML::Node& map, const char* key) { return converted<int>(map, key, "a 32-bit integer"); }
bool boolean(const YAML::Node& map, const char* key) { return converted<bool>(map, key, "a boolean"); }

// A value outside [low, high] is refused with the field's name.
int within(const char* field, int value, int low, int high) {
    if (value < low || value > high)
        throw std::runtime_error(concatenate(field, " ", value, " is outside ", low, " to ", high));
    return value;
}

zqblasOperation_t operation(const YAML::Node& map, const char* key) {
    const std::string value = text(map, key);
    if (value.size() != 1) throw std::runtime_error("Can't convert " + value + " to zqblasOperation_t.");
    return Char2Operation(value[0]);
}

GemmProblem::ProbType readProblemType(const YAML::Node& entry) {
    const YAML::Node operationType = required(entry, "OperationType");
    if (!operationType.IsScalar() && !operationType.IsNull())
        throw std::runtime_error("OperationType is not a scalar");
    GemmProblem::ProbType type{};
    type.dataTypeA = Str2DataType(text(entry, "DataTypeA"));
    type.dataTypeB = Str2DataType(text(entry, "DataTypeB"));
    type.dataTypeC = Str2DataType(text(entry, "DataTypeC"));
    type.computeType = Str2ComputeType(text(entry, "ComputeType"));
    type.transA = operation(entry, "TransposeA");
    type.transB = operation(entry, "TransposeB");
    type.useBeta = boolean(entry, "UseBeta");
    type.batched = boolean(entry, "Batched");
    return type;
}

// An optional list: absent, null or scalar is empty; any other kind than a sequence is malformed.
YAML::Node optionalSequence(const YAML::Node& entry, const char* key) {
    YAML::Node value = entry[key];
    if (!value.IsDefined() || value.IsNull() || value.IsScalar()) return YAML::Node(YAML::NodeType::Sequence);
    if (!value.IsSequence()) throw std::runtime_error(concatenate(key, " is not a sequence"));
    return value;
}

// Launches divide by the block size, tiles and alignments, so they must be
// positive, and multiply them, so they must stay small.
int geometry(const YAML::Node& kernel, const char* key, int high) { return within(key, integer(kernel, key), 1, high); }

// A kernel of the entry: what a launch can use, and one that fits the entry's problem type.
std::shared_ptr<GemmKernelDesc> readKernel(const YAML::Node& kernel, const GemmProblem::ProbType& type) {
    if (!kernel.IsMap()) throw std::runtime_error("kernel is not a map");
    std::string name = text(kernel, "KernelName");
    const bool full = boolean(kernel, "FullKernel");
    const int blockSize = geometry(kernel, "BlockSize", kMaxBlockSize);
    const int tileM = geometry(kernel, "TileM", kMaxTile);
    const int tileN = geometry(kernel, "TileN", kMaxTile);
    const int tileK = geometry(kernel, "TileK", kMaxTile);
    const int alignM = geometry(kernel, "AlignM", kMaxTile);
    const int alignN = geometry(kernel, "AlignN", kMaxTile);
    const int alignK = geometry(kernel, "AlignK", kMaxTile);
    // Module kernels go by their full module name, built-in kernels by their launch-map key.
    const bool module = text(kernel, "KernelLanguage") == "ASM";
    if (!module) name = text(kernel, "KernelBaseName");
    const int splitk = integer(kernel, "SplitkType");
    if (static_cast<unsigned>(splitk) > 3u)
        throw std::runtime_error(concatenate("Can't convert ", splitk, " to zqblasLtSplitkType."));
    auto desc = std::make_shared<GemmKernelDesc>(
        std::move(name), full, blockSize, tileM, tileN, tileK, alignM, alignN, alignK,
        static_cast<zqblasLtSplitkType>(splitk),
        module ? ZQBLASLT_KERNEL_LANGUAGE_MODULE : ZQBLASLT_KERNEL_LANGUAGE_BUILTIN);
    if (const auto why = gemmKernelMisfit(*desc, type)) throw std::runtime_error(*why);
    return desc;
}

// A row given as YAML nodes, in the form of a lifted row.
TuningRow readRow(const YAML::Node& row) {
    TuningRow out;
    if (!row.IsSequence() || row.size() < kTuningRowColumns) {
        out.bad = static_cast<int8_t>(kTuningRowColumns);
        return out;
    }
    for (size_t c = 0; c < kTuningRowColumns; ++c) {
        try {
            out.column[c] = row[c].as<int>();
        } catch (const YAML::Exception&) {
            out.bad = static_cast<int8_t>(c);
            break;
        }
    }
    return out;
}

// The solution of one row, or an exception that names the column at fault.
std::shared_ptr<GemmSolution> makeSolution(const TuningRow& row, const GemmMasterLibrary::KernelList& kernels) {
    static constexpr const char* kNames[kTuningRowColumns] = {"M", "N", "batch", "K", "kernel", "swizzle",
                                                              "direction", "split count"};
    if (row.bad == static_cast<int8_t>(kTuningRowColumns)) throw std::runtime_error("needs at least eight integers");
    if (row.bad >= 0) throw std::runtime_error(concatenate(kNames[row.bad], " is not a 32-bit integer"));
    const int32_t* c = row.column;
    for (size_t i = 0; i < 4; ++i) within(kNames[i], c[i], 0, INT32_MAX);
    if (c[4] < 0 || static_cast<size_t>(c[4]) >= kernels.size())
        throw std::runtime_error(concatenate("kernel ", c[4], " is outside the entry's list of ", kernels.size()));
    const GemmKernelDesc& kernel = *kernels[static_cast<size_t>(c[4])];
    within(kNames[5], c[5], 0, kMaxSwizzle);
    within(kNames[6], c[6], 0, 1);
    // A split-k kernel needs at least one slice; no kernel more slices than K has elements.
    within(kNames[7], c[7], kernel.splitkType == ZQBLASLT_SPLITK_NONE ? 0 : 1, std::max(c[3], 1));
    // A built-in kernel (launched from its map whole or for a reduction) writes
    // D's rows in groups of its width along m: the rows past the last whole
    // group would stay unwritten.
    const bool builtin = kernel.kernelLanguage == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN &&
                         (kernel.splitkType == ZQBLASLT_SPLITK_NONE || kernel.splitkType == ZQBLASLT_SPLITK_REDUCTION);
    if (builtin && c[0] % kernel.alignM != 0)
        throw std::runtime_error(
            concatenate("M ", c[0], " is not a multiple of ", kernel.alignM, ", its built-in kernel's width along m"));
    // The grid's x counts the tiles along the swizzled side times 2 to the
    // swizzle in 32 bits: past that it wraps, and a built-in kernel, which
    // finds its tile by its block's coordinates, leaves tiles unwritten.
    if (builtin) {
        const int64_t side = c[6] == 0 ? c[0] : c[1], tile = c[6] == 0 ? kernel.tileM : kernel.tileN;
        const uint64_t tiles = static_cast<uint64_t>(side == 0 ? 1 : (side - 1) / tile + 1);
        if ((tiles << c[5]) > UINT32_MAX)
            throw std::runtime_error(concatenate("swizzle ", c[5], " gives a launch grid of more than ", UINT32_MAX,
                                                 " blocks along x"));
    }
    return std::make_shared<GemmSolution>(kernels[static_cast<size_t>(c[4])], c[5], c[6], c[7]);
}

// Runs `step`; an exception leaving it gains the text of `context()` in front
// of its own (composed only then: a million rows must not pay for it).
template <typename Context, typename Step>
auto within_context(Context&& context, Step&& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        throw std::runtime_error(context() + e.what());
    }
}

}  // namespace

void GemmMasterLibrary::customer_init() {
    const auto document = loadTuningDocument({"ZQBLAS_CUSTOMIZED_CONFIG_PATH",
                                              "Kernsel: Kernsel not set ZQBLAS_CUSTOMIZED_CONFIG_PATH\n",
                                              "Kernsel: Wrong data format in customer benchmark data <%s>!\n",
                                              "Kernsel: Kernsel loading customer data file <%s> failed! \n",
                                              "Kernsel: "});
    if (!document) return;
    const YAML::Node& root = document->root;
    const char* path = document->path.c_str();
    // A root that is a list has no problem-type entries to offer: the file is not in the tuning format.
    if (root.IsSequence()) {
        ZQBLASLT_LOG(3, "Kernsel: Wrong data format in customer benchmark data <%s>!\n", path);
        return;
    }

    // One entry: its type, its kernels, then its rows. What was stored before
    // a failure stays, as the rows before a bad row do.
    auto readEntry = [&](const std::string& name, const YAML::Node& value) {
        if (!value.IsMap()) throw std::runtime_error("entry is not a map");
        const GemmProblem::ProbType type = readProblemType(value);
        // The search looks every problem up as not batched: such an entry never serves one.
        if (type.batched)
            ZQBLASLT_LOG(3, "Kernsel: problem type %s of customer data <%s> is marked Batched and is never used\n",
                         name.c_str(), path);

        const YAML::Node kernelNodes = optionalSequence(value, "Kernels");
        KernelList kernels(kernelNodes.size());
        for (size_t i = 0; i < kernels.size(); ++i)
            kernels[i] = within_context([&] { return concatenate("kernel ", i, ": "); },
                                        [&] { return readKernel(kernelNodes[i], type); });
        customer_kernel_map_[type] = kernels;

        // The type's size map is made by the first row (a map node stays where it is).
        SizeMap* sizes = nullptr;
        size_t r = 0;
        auto store = [&](const TuningRow& row) {
            auto solution = within_context([&] { return concatenate("row ", r, ": "); },
                                           [&] { return makeSolution(row, kernels); });
            if (sizes == nullptr) sizes = &customer_problem_map_[type];
            const int32_t* c = row.column;
            (*sizes)[GemmProblem::ProbSize{c[0], c[1], c[2], c[3]}] = std::move(solution);
            ++r;
        };
        for (const YAML::Node& item : optionalSequence(value, "ProblemMap")) {
            if (const TuningRowRun* run = liftedRun(item, document->rowRuns)) {
                for (size_t i = 0; i < run->size(); ++i) {
                    store((*run)[i]);
                    if (i == 0) sizes->reserve(sizes->size() + run->size() - 1);
                }
            } else {
                store(readRow(item));
            }
        }
    };
    auto refuse = [&](const std::string& name, const char* why) {
        ZQBLASLT_LOG(3, "Kernsel: Wrong data format in problem type %s!\n", name.c_str());
        ZQBLASLT_LOG(3, "Kernsel: customer data <%s>, problem type %s: %s\n", path, name.c_str(), why);
    };

    if (root.IsMap()) {
        for (const auto& entry : root) {
            const std::string name = entry.first.IsScalar() ? entry.first.Scalar() : YAML::Dump(entry.first);
            try {
                readEntry(name, entry.second);
            } catch (const std::exception& e) {
                refuse(name, e.what());
            } catch (...) {
                refuse(name, "unknown failure");
            }
        }
    }
    ZQBLASLT_LOG(2, "Kernsel: finishing load customer data <%s>\n", path);
}

}  // namespace Kernsel
