// Names each case of a parameterised test after the `name` field of its table row, so CTest
// lists Suite/Test.Case/Name and never a dump of the row's bytes. Names are CamelCase words.
#pragma once
#include <string>

#include <gtest/gtest.h>

struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row> &row) const {
        return row.param.name;
    }
};
