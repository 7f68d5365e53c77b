// The user's GEMM tuning file (ZQBLAS_CUSTOMIZED_CONFIG_PATH): kernel choices
// for exact problem shapes that override the built-in tables. The file is
// outside input: every defect is logged and skips the entry (or the file); none
// may crash the library or leave an entry's kernels half-built.
#include <stdexcept>
#include <string>

#include "common/log.h"
#include "common/type_catalog.h"
#include "kernsel/gemm_master_library.h"
#include "kernsel/tuning_document.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

// Every row carries M, N, batch, K, kernel position, swizzle, direction, split.
constexpr size_t kRowColumns = 8;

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

int integer(const YAML::Node& map, const char* key) { return required(map, key).as<int>(); }
bool boolean(const YAML::Node& map, const char* key) { return required(map, key).as<bool>(); }

// "tf32" names single-precision data computed as tf32.
tovaDataType_t Str2DataType(std::string s) {
    if (s == "tf32") return R_32F;
    if (const auto code = zqblaslt::types::element_from_tuning_word(s)) return *code;
    throw std::runtime_error("Can't convert " + s + " to tovaDataType_t.");
}

zqblasComputeType_t Str2ComputeType(const std::string& s) {
    if (const auto code = zqblaslt::types::compute_from_tag(s)) return *code;
    throw std::runtime_error("Can't convert " + s + " to zqblasComputeType_t.");
}

zqblasOperation_t Char2Operation(char c) {
    switch (c) {
        case 'n': return ZQBLAS_OP_N;
        case 't': return ZQBLAS_OP_T;
        case 'c': return ZQBLAS_OP_C;
        default: break;
    }
    throw std::runtime_error(std::string("Can't convert ") + c + " to zqblasOperation_t.");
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

// Launches divide by the block size, tiles and alignments, so they must be positive.
int positive(const YAML::Node& map, const char* key) {
    const int value = integer(map, key);
    if (value < 1) throw std::runtime_error(concatenate(key, " must be positive"));
    return value;
}

std::shared_ptr<GemmKernelDesc> readKernel(const YAML::Node& kernel) {
    if (!kernel.IsMap()) throw std::runtime_error("kernel is not a map");
    std::string name = text(kernel, "KernelName");
    const bool full = boolean(kernel, "FullKernel");
    const int blockSize = positive(kernel, "BlockSize");
    const int tileM = positive(kernel, "TileM");
    const int tileN = positive(kernel, "TileN");
    const int tileK = positive(kernel, "TileK");
    const int alignM = positive(kernel, "AlignM");
    const int alignN = positive(kernel, "AlignN");
    const int alignK = positive(kernel, "AlignK");
    // Module kernels go by their full module name, built-in kernels by their launch-map key.
    const bool module = text(kernel, "KernelLanguage") == "ASM";
    if (!module) name = text(kernel, "KernelBaseName");
    const int splitk = integer(kernel, "SplitkType");
    if (static_cast<unsigned>(splitk) > 3u)
        throw std::runtime_error(concatenate("Can't convert ", splitk, " to zqblasLtSplitkType."));
    return std::make_shared<GemmKernelDesc>(std::move(name), full, blockSize, tileM, tileN, tileK, alignM, alignN,
                                            alignK, static_cast<zqblasLtSplitkType>(splitk),
                                            module ? ZQBLASLT_KERNEL_LANGUAGE_MODULE
                                                   : ZQBLASLT_KERNEL_LANGUAGE_BUILTIN);
}

}  // namespace

void GemmMasterLibrary::customer_init() {
    const auto document = loadTuningDocument({"ZQBLAS_CUSTOMIZED_CONFIG_PATH",
                                              "Kernsel: Kernsel not set ZQBLAS_CUSTOMIZED_CONFIG_PATH\n",
                                              "Kernsel: Wrong data format in customer benchmark data <%s>!\n",
                                              "Kernsel: Kernsel loading customer data file <%s> failed! \n"});
    if (!document) return;
    const YAML::Node& root = document->root;
    const char* path = document->path.c_str();
    // A root that is a list has no problem-type entries to offer: the file is not in the tuning format.
    if (root.IsSequence()) {
        ZQBLASLT_LOG(3, "Kernsel: Wrong data format in customer benchmark data <%s>!\n", path);
        return;
    }
    if (root.IsMap()) {
        for (const auto& entry : root) {
            const std::string name = entry.first.IsScalar() ? entry.first.Scalar() : YAML::Dump(entry.first);
            try {
                const YAML::Node& value = entry.second;
                if (!value.IsMap()) throw std::runtime_error("entry is not a map");
                const GemmProblem::ProbType type = readProblemType(value);

                const YAML::Node kernelNodes = optionalSequence(value, "Kernels");
                KernelList kernels(kernelNodes.size());
                for (size_t i = 0; i < kernels.size(); ++i) kernels[i] = readKernel(kernelNodes[i]);
                customer_kernel_map_[type] = kernels;

                const YAML::Node rows = optionalSequence(value, "ProblemMap");
                for (size_t j = 0; j < rows.size(); ++j) {
                    const YAML::Node row = rows[j];
                    if (!row.IsSequence() || row.size() < kRowColumns)
                        throw std::runtime_error("row needs at least eight integers");
                    int col[kRowColumns];
                    for (size_t c = 0; c < kRowColumns; ++c) col[c] = row[c].as<int>();
                    if (col[4] < 0 || static_cast<size_t>(col[4]) >= kernels.size())
                        throw std::runtime_error("row names a kernel outside the entry's list");
                    customer_problem_map_[type][GemmProblem::ProbSize{col[0], col[1], col[2], col[3]}] =
                        std::make_shared<GemmSolution>(kernels[col[4]], col[5], col[6], col[7]);
                }
            } catch (...) {
                ZQBLASLT_LOG(3, "Kernsel: Wrong data format in problem type %s!\n", name.c_str());
            }
        }
    }
    ZQBLASLT_LOG(2, "Kernsel: finishing load customer data <%s>\n", path);
}

}  // namespace Kernsel
