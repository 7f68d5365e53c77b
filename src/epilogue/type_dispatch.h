// Host side of the epilogue launchers: the choice of a C++ type by type code
// and the launchers' exception boundary.
#pragma once

#include <cstdint>
#include <type_traits>

#include <zqblasLt.h>

#include "common/log.h"
#include "common/type_catalog.h"
#include "epilogue/epilogue_types.h"

namespace zqblaslt::epilogue {

// The type lists of the family (a trailing void closes each list).
#define ZQ_EPILOGUE_LIST_ENTRY(T) T,
using ElementTypes = types::TypeList<ZQ_EPILOGUE_ELEMENT_TYPES(ZQ_EPILOGUE_LIST_ENTRY) void>;
using BiasGradientTypes = types::TypeList<ZQ_BIAS_GRADIENT_TYPES(ZQ_EPILOGUE_LIST_ENTRY) void>;
#undef ZQ_EPILOGUE_LIST_ENTRY

// Calls f.template operator()<T>() for the type of `list` whose code is `code`,
// the codes compared as unsigned values, and answers true; any other code
// calls nothing.
template <class... T, class F>
bool with_type_in(types::TypeList<T...>, tovaDataType_t code, F&& f)
{
    const auto wanted = static_cast<uint32_t>(code);
    const auto take = [&]<class U>() {
        if constexpr (std::is_void_v<U>) {
            return false;
        } else {
            if (wanted != static_cast<uint32_t>(types::code_of<U>))
                return false;
            f.template operator()<U>();
            return true;
        }
    };
    return (take.template operator()<T>() || ...);
}

template <class F>
bool with_element_type(tovaDataType_t code, F&& f)
{
    return with_type_in(ElementTypes{}, code, f);
}

// The outer dispatch of a launcher: the per-type function for `type`, or the
// level-4 line naming the launcher for a type it has no kernels for.
template <class List = ElementTypes, class F>
void dispatch_output_type(const char* launcher, tovaDataType_t type, F&& f)
{
    if (!with_type_in(List{}, type, f))
        ZQBLASLT_LOG(4, "data type: %d is not supported for %s\n", static_cast<int>(type), launcher);
}

// The exported launchers report nothing; whatever escapes one stops here.
template <class Body>
void launcher_boundary(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

}  // namespace zqblaslt::epilogue
