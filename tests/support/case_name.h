// Names for the cases of a table-driven test. Without a printer GoogleTest
// lists a case struct as its bytes, pointers included, which change from
// run to run, and a failing case could not be re-run by its name. A case
// struct with a `name` member prints as that name
//     friend void PrintTo(const move_case& c, std::ostream* out) { *out << c.name; }
// and gives it to the test:
//     INSTANTIATE_TEST_SUITE_P(Cases, Movement, ValuesIn(MOVE_CASES), support::case_name());
#pragma once

#include <string>

namespace support {

struct case_name {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param.name;
    }
};

}  // namespace support
