// The library's instance lists as GoogleTest type lists, so that typed tests
// cover every instance a list holds without copying it.
#pragma once

#include <gtest/gtest.h>

#include "common/type_catalog.h"

namespace zqtest {

template <class List, class... Done>
struct TestTypesOf;
template <class... Done>
struct TestTypesOf<zqblaslt::types::TypeList<void>, Done...> {
    using type = ::testing::Types<Done...>;
};
template <class Head, class... Tail, class... Done>
struct TestTypesOf<zqblaslt::types::TypeList<Head, Tail...>, Done...>
    : TestTypesOf<zqblaslt::types::TypeList<Tail...>, Done..., Head> {};

// ::testing::Types of the entries of a TypeList closed by void.
template <class List>
using TestTypes = typename TestTypesOf<List>::type;

}  // namespace zqtest
