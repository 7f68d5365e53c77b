// A recorder of the calls that reach the matmul dispatcher's fused ReLU/GELU/
// bias service and the GemmEx instances, for tests that check which path a
// request takes and with which arguments. While a recorder lives, the entries
// of both service tables are swapped for ones that record the call and answer
// what `answer` decides; the built services (the fused kernels and the built
// GemmEx instances) still run, unless a BuiltServiceObservation lives too. Process-wide and unsynchronised: one
// test at a time; recorders may nest (the innermost records).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zqblasLt.h>

namespace zqblaslt {

// The arguments of one observed call; each service fills what its record holds.
struct ServiceCall {
    std::string service;  // e.g. "zqblaslt_gemmex_template<__half, __half, float>"
    zqblasLtContext* handle = nullptr;
    int math_mode = -1;  // the handle's math mode during the call
    int opA = 0, opB = 0;
    int64_t m = 0, n = 0, k = 0;
    const void* alpha = nullptr;
    const void* beta = nullptr;
    const void* A = nullptr;
    const void* B = nullptr;
    const void* C = nullptr;
    void* D = nullptr;
    int64_t lda = 0, ldb = 0, ldc = 0, ldd = 0;
    int64_t strideA = 0, strideB = 0, strideC = 0, strideD = 0;
    int64_t offsetA = 0, offsetB = 0, offsetC = 0, offsetD = 0;
    int64_t strideAlpha = 0, strideBeta = 0;
    int64_t batchCount = 0;
    int Atype = -1, Btype = -1, Ctype = -1;  // Ctype: the output type code passed
    int compute = -1;
    const void* desc = nullptr;
    int epilogue = 0;
    bool betaIsZero = false;
    const void* bias = nullptr;
    int64_t biasBatchStride = 0;
};

// While one of these lives (a suite may hold one at namespace scope), the
// built services are recorded like the others instead of running.
class BuiltServiceObservation {
public:
    BuiltServiceObservation();
    ~BuiltServiceObservation();
    BuiltServiceObservation(const BuiltServiceObservation&) = delete;
    BuiltServiceObservation& operator=(const BuiltServiceObservation&) = delete;

private:
    bool previous_;
};

class ServiceRecorder {
public:
    ServiceRecorder();
    ~ServiceRecorder();
    ServiceRecorder(const ServiceRecorder&) = delete;
    ServiceRecorder& operator=(const ServiceRecorder&) = delete;

    std::vector<ServiceCall> calls;
    // Decides each recorded call's status (15 unless set).
    std::function<zqblasStatus_t(const ServiceCall&)> answer = [](const ServiceCall&) {
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    };

    // Every service answers `status`, except those named in `overrides`.
    void answerAll(zqblasStatus_t status, std::vector<std::pair<std::string, zqblasStatus_t>> overrides = {});

    std::vector<std::string> services() const;

    // The recording of one call (used by the swapped entries).
    zqblasStatus_t record(ServiceCall call);

private:
    struct Swaps;
    ServiceRecorder* previous_;
    std::unique_ptr<Swaps> swaps_;  // held by the outermost recorder
};

}  // namespace zqblaslt
