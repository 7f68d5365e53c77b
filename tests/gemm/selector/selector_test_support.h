// The kernel selector driven through a user tuning file, in a process of its
// own: the file names the kernels that the selection library answers for the
// problems below. Products run in device memory and are compared with the
// reference; the launch trace shows what was launched with which record.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <zq_gemm_record.h>

#include "gemm/core/compute_type_mapping.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/gemm_test_support.h"
#include "gemm/selector/kernel_selector.h"
#include "support/scoped_temp_dir.h"

namespace selector_test {

using namespace gemm_test;

// One kernel of a tuning-file entry.
struct TunedKernel {
    std::string name;
    int tileM, tileN, tileK;
    int alignM = 1, alignN = 1, alignK = 1;
    int splitk = 0;
    bool builtin = false;
    int blockSize = 256;
};

// One problem row: M, N, batch, K, the kernel's index, swizzle, swap, split count.
struct TunedRow {
    int m, n, batch, k, kernel, swizzle = 0, swap = 0, splits = 1;
};

struct TunedType {
    std::string key, tag, compute;
    char transA = 'n', transB = 'n';
    bool useBeta = true;
    std::vector<TunedKernel> kernels;
    std::vector<TunedRow> rows;
};

inline std::string tuning_yaml(const std::vector<TunedType>& types)
{
    std::ostringstream y;
    for (const TunedType& t : types) {
        y << t.key << ":\n  OperationType: gemm\n  DataTypeA: " << t.tag << "\n  DataTypeB: " << t.tag
          << "\n  DataTypeC: " << t.tag << "\n  ComputeType: " << t.compute << "\n  TransposeA: " << t.transA
          << "\n  TransposeB: " << t.transB << "\n  UseBeta: " << (t.useBeta ? "true" : "false")
          << "\n  Batched: false\n  Kernels:\n";
        for (const TunedKernel& k : t.kernels)
            y << "    - " << (k.builtin ? "KernelName: unused\n      KernelBaseName: " : "KernelName: ") << k.name
              << "\n      FullKernel: false\n      BlockSize: " << k.blockSize << "\n      TileM: " << k.tileM
              << "\n      TileN: " << k.tileN << "\n      TileK: " << k.tileK << "\n      AlignM: " << k.alignM
              << "\n      AlignN: " << k.alignN << "\n      AlignK: " << k.alignK
              << "\n      KernelLanguage: " << (k.builtin ? "CPP" : "ASM") << "\n      SplitkType: " << k.splitk
              << "\n";
        y << "  ProblemMap:\n";
        for (const TunedRow& r : t.rows)
            y << "    - [" << r.m << ", " << r.n << ", " << r.batch << ", " << r.k << ", " << r.kernel << ", "
              << r.swizzle << ", " << r.swap << ", " << r.splits << "]\n";
    }
    return y.str();
}

// The file, named for the selection library (which reads it when the
// process's first handle builds it) for the life of the object, in a
// temporary directory that goes with it.
class InstalledTuningFile {
public:
    explicit InstalledTuningFile(const std::vector<TunedType>& types)
    {
        const std::string path = dir_.file("tuning.yaml");
        std::ofstream(path) << tuning_yaml(types);
        ::setenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH", path.c_str(), 1);
    }
    ~InstalledTuningFile() { ::unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH"); }

private:
    zqtest::ScopedTempDir dir_;
};

// One strided product C -> D through the selector, operands dense after a
// padded leading dimension.
template <class T>
struct SelectorProduct {
    int m, n, k;
    zqblasOperation_t opA = ZQBLAS_OP_N, opB = ZQBLAS_OP_N;
    int batch = 1;
    int padA = 0;
    long long extraStrideA = 0;
    bool inPlace = false;
    T alpha = from_double<T>(cd(1.5, 0.25)), beta = from_double<T>(cd(-0.5, 0.75));

    Layout al() const
    {
        const int ld = (opA == ZQBLAS_OP_N ? m : k) + padA;
        return {ld, static_cast<long long>(ld) * (opA == ZQBLAS_OP_N ? k : m) + extraStrideA, 0};
    }
    Layout bl() const
    {
        const int ld = opB == ZQBLAS_OP_N ? k : n;
        return {ld, static_cast<long long>(ld) * (opB == ZQBLAS_OP_N ? n : k), 0};
    }
    Layout cl() const { return {m + 2, static_cast<long long>(m + 2) * n, 0}; }
    Layout dl() const { return inPlace ? cl() : Layout{m + 3, static_cast<long long>(m + 3) * n, 0}; }

    // Runs it; returns the status, leaves D's contents in `out`.
    zqblasStatus_t run(zqblasLtContext* handle, std::vector<T>* out = nullptr, bool check = true)
    {
        const Layout a = al(), b = bl(), c = cl(), d = dl();
        const auto A = random_values<T>(a.stride * batch + 1, 31), B = random_values<T>(b.stride * batch + 1, 32);
        const auto C0 = random_values<T>(c.stride * batch + 1, 33);
        DeviceArray<T> dA(A), dB(B), dC(C0), dD(inPlace ? 1 : d.stride * batch + 1, from_double<T>(cd(9)));
        T* D = inPlace ? dC.get() : dD.get();
        const zqblasStatus_t status = zqblaslt::RunKernelSelector<false, T, T, T, const T, T>(
            handle, opA, opB, m, n, k, &alpha, dA.get(), a.offset, a.ld, a.stride, dB.get(), b.offset, b.ld,
            b.stride, &beta, dC.get(), c.offset, c.ld, c.stride, D, d.offset, d.ld, d.stride, batch,
            zqblaslt::kernsel_computetype<T>(handle->math_mode), zqblaslt::is_zero(beta), nullptr);
        const std::vector<T> result = inPlace ? dC.download() : dD.download();
        if (status == ZQBLAS_STATUS_SUCCESS && check) {
            const double tf32 = std::is_same_v<T, float> && handle->math_mode == ZQBLAS_TF32_TENSOR_OP_MATH ? 0x1p-10
                                                                                                          : 0.0;
            expect_product(result, d, opA, opB, m, n, k, batch, widen(alpha), A, a, B, b, widen(beta), C0, c, tf32);
        }
        if (out != nullptr)
            *out = result;
        return status;
    }
};

// The launches of a trace as names, and one module record read back.
inline std::vector<std::string> names(const std::vector<zqtest::LaunchRecord>& records)
{
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.name);
    return out;
}

// A field of a packed record by value (a reference to it could be misaligned).
template <class T>
T field(T value)
{
    return value;
}

template <class R>
R record_of(const zqtest::LaunchRecord& r)
{
    EXPECT_EQ(r.args.size(), sizeof(R)) << r.name;
    return r.args.size() == sizeof(R) ? zqrec::readRecord<R>(r.args.data()) : R{};
}

}  // namespace selector_test
