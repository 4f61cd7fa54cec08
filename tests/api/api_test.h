// A test of the C++ library as a program uses it: a runtime, a temporary folder, and a small
// table of people to work on.
#ifndef ZEPHDBF_TESTS_API_API_TEST_H
#define ZEPHDBF_TESTS_API_API_TEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_host.h"
#include "zephdbf/zephdbf.hpp"

namespace apitest {

struct Person {
    std::string name;
    std::string city;
    double age;
};

class ApiTest : public ::testing::Test {
  protected:
    ApiTest() { rt.setLockTimeout(0); }

    std::string file(const std::string& name) const { return dir.file(name); }

    static zephdbf::OpenOptions opening(bool shared, bool readOnly = false, uint32_t page = 0) {
        zephdbf::OpenOptions o;
        o.shared = shared;
        o.readOnly = readOnly;
        o.codePage = page;
        return o;
    }

    // NAME C 12, CITY C 10, AGE N 3, one record each.
    zephdbf::Table people(const std::string& name, const std::vector<Person>& rows) {
        zephdbf::Table t =
            rt.create(file(name), {{"NAME", 'C', 12}, {"CITY", 'C', 10}, {"AGE", 'N', 3}});
        for (const Person& p : rows) {
            t.append();
            t.put("NAME", p.name);
            t.put("CITY", p.city);
            t.put("AGE", p.age);
        }
        return t;
    }

    // The NAME of every record from the top, the way skip sees them.
    static std::vector<std::string> names(zephdbf::Table& t) {
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip()) out.push_back(t.getString("NAME"));
        return out;
    }

    zt::TempDir dir;
    zephdbf::Runtime rt;
};

}  // namespace apitest

#endif
