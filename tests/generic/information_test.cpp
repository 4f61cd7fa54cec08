// Table and order information that the driver passes on to the generic layer.
#include <gtest/gtest.h>

#include "generic_tables.h"

namespace {

using zt::call;

// Sends information codes through the driver's two slots and checks both the type and the value
// that come back in one reused DBFVALUE. Known codes are asked first; the error probe is installed
// only afterwards, so that it counts nothing but the refusals.
TEST(Information, GenericCodesThroughTheDriver) {
    zt::TempDir dir;
    AREA* lpa = zt::createTable(dir.file("t.dbf"), {{"A", 'C', 5}, {"B", 'N', 4}, {"C", 'L'}});
    ASSERT_NE(lpa, nullptr);
    DBFVALUE v{};
    ASSERT_EQ(call<DBFM_INFO>(lpa, SLOT_INFO, uint32_t(ZRT_INFO_FIELDCOUNT), &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_INTEGER));
    EXPECT_EQ(v.ulValue, 3u);
    ASSERT_EQ(call<DBFM_INFO>(lpa, SLOT_INFO, uint32_t(ZRT_INFO_FILTERED), &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_LOGICAL));
    EXPECT_EQ(v.ulValue, 0u);

    ASSERT_EQ(call<DBFM_ORDERINFO>(lpa, SLOT_ORDERINFO, uint32_t(ZRT_ORDERINFO_COUNT),
                                   static_cast<void*>(&v)),
              0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_INTEGER));
    EXPECT_EQ(v.ulValue, 0u);

    // Codes nobody answers fail and say so.
    gt::HandlerProbe probe;
    zrtSetErrorHandler(lpa, &gt::HandlerProbe::handle, &probe);
    EXPECT_NE(call<DBFM_INFO>(lpa, SLOT_INFO, 150u, &v), 0);
    EXPECT_EQ(probe.last.uiSubCode, uint32_t(ZRT_SUB_UNSUPPORTED));
    // The detail carries the refused code itself, so a handler can tell which request failed.
    EXPECT_EQ(probe.last.uiDetail, 150u);
    EXPECT_NE(call<DBFM_ORDERINFO>(lpa, SLOT_ORDERINFO, 77u, static_cast<void*>(&v)), 0);
    // One call for each refused request, table information and order information alike.
    EXPECT_EQ(probe.calls, 2);
    zt::closeArea(lpa);
}

}  // namespace
