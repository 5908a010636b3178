// NamedCase: the base of a parameterised test's case that has a name, so that
// gtest prints the case by it ("GetParam() = AFifo", not the bytes of the
// struct) and, with CaseName, CTest lists it as Suite/Test.Case/AFifo.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace prog48 {

struct NamedCase {
  const char* name;  // a test name's last part: letters, digits and underscores
};

inline std::ostream& operator<<(std::ostream& out, const NamedCase& c) { return out << c.name; }

// INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(CASES), CaseName());
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace prog48
