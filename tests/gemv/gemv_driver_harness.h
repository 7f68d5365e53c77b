// Runs one request through the GEMV driver with its operands in device memory
// (strided, or as pointer arrays whose entries point into the same storage in
// reverse order), and gives the batch entries as model views on host copies.
#pragma once

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gemv/gemv.h"
#include "gemv_test_support.h"

namespace gemv_test {

struct Shape {
    zqblasOperation_t trans = ZQBLAS_OP_N;
    int m = 1, n = 1, batch = 1;
    int incx = 1, incy = 1;
    int ldaExtra = 0;
    long long shiftA = 0, shiftX = 0, shiftY = 0;
    bool alignedStrides = false;  // batch strides a multiple of 4 elements (else odd)
};

enum class Data { exact, orderSensitive };

// Between the models' type and a stored element: half values narrow to the
// nearest half (ties to even) and widen exactly; other types convert as C++ does.
template <class To, class From>
To convert(From v)
{
    if constexpr (std::is_same_v<To, From>) {
        return v;
    } else if constexpr (std::is_same_v<To, __half>) {
        return zq::float_to_half(static_cast<float>(v));
    } else if constexpr (std::is_same_v<From, __half>) {
        return static_cast<To>(zq::half_to_float(v));
    } else {
        return static_cast<To>(v);
    }
}

template <class To, class From>
std::vector<To> converted(const std::vector<From>& v)
{
    std::vector<To> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = convert<To>(v[i]);
    return out;
}

// T: the type in which the models compute (and the scalars' values); E: the
// elements of A and x, Y those of y, Ts the scalar type and Tex the driver's
// accumulation type (half precision: float models on the widened operands).
template <class T, class E = T, class Y = E, class Ts = T, class Tex = T>
struct DriverRun {
    Shape s;
    bool batched = false;
    bool deviceScalars = false;
    int lda = 0, lenX = 0, lenY = 0;
    long long strideA = 0, strideX = 0, strideY = 0;
    std::vector<T> alphas, betas;  // per batch entry (device scalars), entry 0 for host scalars
    std::vector<Ts> hostAlphas, hostBetas;
    std::unique_ptr<DeviceArray<E>> A, x;
    std::unique_ptr<DeviceArray<Y>> y;
    std::unique_ptr<DeviceArray<Ts>> dAlpha, dBeta;
    std::unique_ptr<DeviceArray<const E*>> As, xs;
    std::unique_ptr<DeviceArray<Y*>> ys;
    std::vector<T> yBefore;  // in the models' type

    DriverRun(const Shape& shape, bool pointerArrays, bool device, Data data, unsigned seed,
              std::vector<T> alphaValues, std::vector<T> betaValues)
        : s(shape), batched(pointerArrays), deviceScalars(device), alphas(std::move(alphaValues)),
          betas(std::move(betaValues))
    {
        std::mt19937 rng(seed);
        lda = std::max(s.m, 1) + s.ldaExtra;
        lenX = s.trans == ZQBLAS_OP_N ? s.n : s.m;
        lenY = s.trans == ZQBLAS_OP_N ? s.m : s.n;
        const int pad[3] = {s.alignedStrides ? 4 : 3, s.alignedStrides ? 8 : 5, s.alignedStrides ? 4 : 7};
        strideA = static_cast<long long>(lda) * s.n + pad[0];
        strideX = static_cast<long long>(std::max(lenX - 1, 0)) * std::abs(s.incx) + pad[1];
        strideY = static_cast<long long>(std::max(lenY - 1, 0)) * std::abs(s.incy) + pad[2];
        if (s.alignedStrides) strideA = (strideA + 3) / 4 * 4, strideX = (strideX + 3) / 4 * 4;
        auto fill = [&]<class S>(S*, size_t count) {
            auto array = std::make_unique<DeviceArray<S>>(count);
            // Half operands stay small enough that no sum leaves the half range.
            const int maxScale = std::is_same_v<E, __half> ? 3 : 12;
            const std::vector<S> v = converted<S>(
                data == Data::exact ? exact_values<T>(count, rng) : order_sensitive_values<T>(count, rng, maxScale));
            std::copy(v.begin(), v.end(), array->data);
            return array;
        };
        const int b = std::max(s.batch, 1);
        A = fill(static_cast<E*>(nullptr), size_t(s.shiftA + strideA * b));
        x = fill(static_cast<E*>(nullptr), size_t(s.shiftX + strideX * b));
        y = fill(static_cast<Y*>(nullptr), size_t(s.shiftY + strideY * b));
        yBefore = converted<T>(y->copy());
        hostAlphas = converted<Ts>(alphas), hostBetas = converted<Ts>(betas);
        if (batched) {
            As = std::make_unique<DeviceArray<const E*>>(b);
            xs = std::make_unique<DeviceArray<const E*>>(b);
            ys = std::make_unique<DeviceArray<Y*>>(b);
            for (int e = 0; e < b; ++e) {
                (*As)[e] = A->data + (b - 1 - e) * strideA;
                (*xs)[e] = x->data + (b - 1 - e) * strideX;
                (*ys)[e] = y->data + (b - 1 - e) * strideY;
            }
        }
        if (deviceScalars) {
            dAlpha = std::make_unique<DeviceArray<Ts>>(alphas.size());
            dBeta = std::make_unique<DeviceArray<Ts>>(betas.size());
            std::copy(hostAlphas.begin(), hostAlphas.end(), dAlpha->data);
            std::copy(hostBetas.begin(), hostBetas.end(), dBeta->data);
        }
    }

    // The scalars' batch strides: one value per entry in device memory.
    long long scalarStride() const { return deviceScalars && alphas.size() > 1 ? 1 : 0; }

    zqblasStatus_t run(zqblasLtContext* handle)
    {
        handle->pointer_mode = deviceScalars ? ZQBLAS_POINTER_MODE_DEVICE : ZQBLAS_POINTER_MODE_HOST;
        const Ts* alpha = deviceScalars ? dAlpha->data : hostAlphas.data();
        const Ts* beta = deviceScalars ? dBeta->data : hostBetas.data();
        zqblasStatus_t status;
        if (batched) {
            // Strides have no effect on pointer arrays: pass nonsense.
            status = zqblaslt::zqblaslt_gemv_template<Tex, Ts, const E*, Y* const>(
                handle, s.trans, s.m, s.n, alpha, scalarStride(), As->data, s.shiftA, lda, 99991, xs->data,
                s.shiftX, s.incx, 99992, beta, scalarStride(), ys->data, s.shiftY, s.incy, 99993, s.batch);
        } else {
            status = zqblaslt::zqblaslt_gemv_template<Tex, Ts, E, Y>(
                handle, s.trans, s.m, s.n, alpha, scalarStride(), A->data, s.shiftA, lda, strideA, x->data, s.shiftX,
                s.incx, strideX, beta, scalarStride(), y->data, s.shiftY, s.incy, strideY, s.batch);
        }
        handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
        EXPECT_EQ(zqStreamSynchronize(handle->stream), zqSuccess);
        return status;
    }

    // Entry b on host copies: A and x of the run, y of `yHost` (a copy of y
    // before the run, which the models update).
    Entry<T> entry(int b, const std::vector<T>& aHost, const std::vector<T>& xHost, std::vector<T>& yHost) const
    {
        const long long region = batched ? s.batch - 1 - b : b;
        Entry<T> e;
        e.m = s.m, e.n = s.n;
        e.alpha = deviceScalars && alphas.size() > 1 ? alphas[b] : alphas[0];
        e.beta = deviceScalars && betas.size() > 1 ? betas[b] : betas[0];
        e.lda = lda;
        e.A = aHost.data() + region * strideA + s.shiftA;
        e.incx = s.incx, e.incy = s.incy;
        e.x = xHost.data() + region * strideX + s.shiftX + (s.incx < 0 ? (lenX - 1LL) * -s.incx : 0);
        e.y = yHost.data() + region * strideY + s.shiftY + (s.incy < 0 ? (lenY - 1LL) * -s.incy : 0);
        return e;
    }

    // The result every entry should have, from `model(entry)` on copies.
    template <class Model>
    std::vector<T> expected(Model model) const
    {
        const std::vector<T> aHost = converted<T>(A->copy()), xHost = converted<T>(x->copy());
        std::vector<T> yHost = yBefore;
        for (int b = 0; b < s.batch; ++b) model(entry(b, aHost, xHost, yHost));
        return yHost;
    }

    // The same narrowed to y's type (once, as the kernels store).
    template <class Model>
    std::vector<Y> expected_y(Model model) const
    {
        return converted<Y>(expected(model));
    }
};

// The built-in kernels a test case names, and the model of each (the small-n
// pair with partial sums of type W).
enum class Kernel { gemvn64x4, gemvn4x4, gemvn64x16, smallM, smallN, gemvt };

template <class T, class W = T>
void apply_model(Kernel k, const Entry<T>& e, bool tf32)
{
    switch (k) {
    case Kernel::gemvn64x4: return gemvn_model(e, 64, 4, tf32);
    case Kernel::gemvn4x4: return gemvn_model(e, 4, 4, tf32);
    case Kernel::gemvn64x16: return gemvn_model(e, 64, 16, tf32);
    case Kernel::smallM: return small_m_model(e, tf32);
    case Kernel::smallN: return small_n_model<T, W>(e, tf32);
    case Kernel::gemvt: return gemvt_model(e, 256, false, tf32);
    }
}

// The launched instances' names, one a line.
inline std::string launched(const zqtest::LaunchTrace& trace)
{
    std::string names;
    for (const auto& r : trace.records()) names += r.name + "\n";
    return names;
}

}  // namespace gemv_test
