// Rows of a parameterised test's table. A row struct with a `name` prints as that name, in the test's name and in
// its failure messages, where GoogleTest would otherwise dump the row's raw bytes. GoogleTest finds this PrintTo by
// argument-dependent lookup, so a test file brings it into the namespace of its rows:
//     using test_support::PrintTo;
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kovrel::test_support {

template <typename Row>
concept NamedRow = requires(const Row& row, std::ostream& out) {
    out << row.name;
};

template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Names the tests of a table by their rows' `name`.
struct ParamName {
    template <NamedRow Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

}  // namespace kovrel::test_support
