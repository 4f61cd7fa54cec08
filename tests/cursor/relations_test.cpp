// Lazy relations: a parent's move only posts the relation in the child, and the child moves
// when it is first looked at. Also the order-condition copy.
#include <cstring>

#include "cursor_test.h"
#include "io_probe.h"

using namespace ct;

namespace {

class Relations : public ::testing::Test {
  protected:
    zt::TempDir dir;

    // The tables of one test share the directory, so each area needs a file name of its own. They
    // are opened for exclusive use, which lets records be changed without locks.
    AREA* table(const std::string& name, uint32_t records) {
        return open(dir, image::numbered(records), false, false, name);
    }
};

// The key of a relation: a value chosen by the test.
struct Key {
    DBFVALUE value{};
    // Anything but 0 makes the evaluation of the key fail, even when the value itself is usable.
    int32_t result = 0;
};

// This is the callback that a relation evaluates to learn where the child should go. The cargo is
// a pointer to the test's Key, so that Key has to live until the relation is cleared.
int32_t keyOf(AREA*, void* cargo, DBFVALUE* out) {
    const Key* k = static_cast<const Key*>(cargo);
    *out = k->value;
    // A string key stores just its type in Key. The text is made at each evaluation, so copies of
    // a Key share no string data.
    if (out->uiType == DBF_T_STRING) zrtValueString(out, "5", 1);
    return k->result;
}

// Going through int64_t extends the sign: -1 would fill all 64 bits, not just the lower 32.
Key integerKey(int32_t n) {
    Key k;
    k.value.uiType = DBF_T_INTEGER;
    k.value.ulValue = uint64_t(int64_t(n));
    return k;
}

// Each case posts one movement and then looks at the child. A usable number goes to that record,
// with 5.7 cut to 5. A number past the end, a string, a failed key or a parent at end of file puts
// the child one past its last record, with end of file set and found cleared.
TEST_F(Relations, ForcingFollowsTheKey) {
    struct Case {
        const char* what;
        uint32_t childRecords;
        Key key;
        bool parentAtEof;
        uint32_t recNo, eof, found;
    };
    Key number;
    zrtValueNumber(&number.value, 5.7, 5, 1);
    Key text;
    text.value.uiType = DBF_T_STRING;
    Key failing = integerKey(5);
    // The value 5 would be a good record number, so landing on record 11 shows that the failure
    // outweighs the value.
    failing.result = 1;
    const Case cases[] = {
        {"integer 5 of 3", 3, integerKey(5), false, 4, 1, 0},
        {"integer 5 of 10", 10, integerKey(5), false, 5, 0, 1},
        {"number 5.7", 10, number, false, 5, 0, 1},
        {"string", 10, text, false, 11, 1, 0},
        {"failed key", 10, failing, false, 11, 1, 0},
        {"parent at eof", 10, integerKey(5), true, 11, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AREA* parent = table("P.DBF", 3);
        AREA* child = table("C.DBF", c.childRecords);
        // The copy can be changed, as the cargo pointer requires, and lives until the relation is
        // cleared at the end of the pass.
        Key key = c.key;
        ASSERT_EQ(zrtSetRelation(parent, child, keyOf, &key), 0);
        // Record 2 is the target of none of the cases, so a child that failed to move would be
        // noticed.
        ASSERT_EQ(go(child, 2), 0);
        // Record 0 puts the parent at end of file.
        ASSERT_EQ(go(parent, c.parentAtEof ? 0 : 1), 0);
        ASSERT_NE(dbf(child)->lpdbriPending, nullptr);
        // The field is read directly because asking through recno would carry out the posted
        // movement. The next line does just that.
        EXPECT_EQ(dbf(child)->ulRecNo, 2u) << "the child has not moved yet";
        EXPECT_EQ(recno(child), int32_t(c.recNo));
        EXPECT_EQ(dbf(child)->lpdbriPending, nullptr);
        EXPECT_EQ(child->fEof, c.eof);
        EXPECT_EQ(child->fBof, 0u);
        EXPECT_EQ(child->fFound, c.found);
        // The relation has to go before the areas are closed and before the key it points to
        // leaves scope.
        zrtClearRelations(parent);
        zt::closeArea(child);
        zt::closeArea(parent);
    }
}

// One move of the parent posts the relation of the child and, through it, that of the grandchild.
// The probe counts file operations between start and stop, and 0 shows that neither has been
// positioned yet.
TEST_F(Relations, AChainIsPostedWithoutReadingARecord) {
    AREA* parent = table("P.DBF", 3);
    AREA* child = table("C.DBF", 10);
    AREA* grandchild = table("G.DBF", 10);
    Key toChild = integerKey(7);
    Key toGrandchild = integerKey(9);
    ASSERT_EQ(zrtSetRelation(parent, child, keyOf, &toChild), 0);
    ASSERT_EQ(zrtSetRelation(child, grandchild, keyOf, &toGrandchild), 0);
    probe::start();
    ASSERT_EQ(go(parent, 2), 0);
    EXPECT_EQ(probe::stop().total(), 0u);
    EXPECT_NE(dbf(child)->lpdbriPending, nullptr);
    EXPECT_NE(dbf(grandchild)->lpdbriPending, nullptr);
    // The grandchild is read first on purpose. It lands on record 9, and the child still gives
    // record 7 afterwards, so settling the lower link does not lose the upper one.
    EXPECT_EQ(zt::getString(grandchild, 0), "R9        ");
    EXPECT_EQ(zt::getString(child, 0), "R7        ");
    zrtClearRelations(child);
    zrtClearRelations(parent);
    zt::closeArea(grandchild);
    zt::closeArea(child);
    zt::closeArea(parent);
}

// A record must not be hot while a movement is posted, so posting first writes the child's changed
// record.
TEST_F(Relations, PostingWritesAHotChildRecordFirst) {
    AREA* parent = table("P.DBF", 3);
    AREA* child = table("C.DBF", 10);
    Key key = integerKey(4);
    ASSERT_EQ(zrtSetRelation(parent, child, keyOf, &key), 0);
    // Asking for the record number settles the movement that setting the relation left behind, so
    // the change below is made to record 4.
    ASSERT_EQ(recno(child), 4);
    ASSERT_EQ(zt::putString(child, 0, "HOT"), 0);
    const uint32_t asserts = zrtAssertCount();
    ASSERT_EQ(go(parent, 3), 0);
    EXPECT_EQ(dbf(child)->fHotBuffer, 0u);
    EXPECT_NE(dbf(child)->lpdbriPending, nullptr);
    // The key is still 4, so the read carries the movement out and loads the same record again.
    // HOT can come back only if it was written.
    EXPECT_EQ(zt::getString(child, 0), "HOT       ");
    // An unchanged count shows that the driver's check against a hot record with a posted movement
    // did not fire.
    EXPECT_EQ(zrtAssertCount(), asserts);
    zrtClearRelations(parent);
    zt::closeArea(child);
    zt::closeArea(parent);
}

// Moving the child directly replaces the posted movement. It stays on record 8 and does not go on
// to record 6, which the key names.
TEST_F(Relations, AnExplicitMoveDropsThePostedMovement) {
    AREA* parent = table("P.DBF", 3);
    AREA* child = table("C.DBF", 10);
    Key key = integerKey(6);
    ASSERT_EQ(zrtSetRelation(parent, child, keyOf, &key), 0);
    ASSERT_EQ(go(parent, 1), 0);
    ASSERT_EQ(go(child, 8), 0);
    EXPECT_EQ(dbf(child)->lpdbriPending, nullptr);
    EXPECT_EQ(recno(child), 8);

    // Nothing pending: forcing changes nothing.
    child->fFound = 1;
    // If any part of the dropped relation were still in force, this call would move the child to
    // record 6.
    EXPECT_EQ(call<DBFM_AREA>(child, SLOT_FORCEREL), 0);
    EXPECT_EQ(recno(child), 8);
    EXPECT_EQ(child->fFound, 1u);
    zrtClearRelations(parent);
    zt::closeArea(child);
    zt::closeArea(parent);
}

// The child has two parents but one pending pointer, so ending a relation has to compare that
// pointer with itself before acting.
TEST_F(Relations, ChildEndCarriesOutOnlyItsOwnRelation) {
    AREA* first = table("P.DBF", 3);
    AREA* second = table("Q.DBF", 3);
    AREA* child = table("C.DBF", 10);
    Key k1 = integerKey(3);
    Key k2 = integerKey(9);
    ASSERT_EQ(zrtSetRelation(first, child, keyOf, &k1), 0);
    ASSERT_EQ(zrtSetRelation(second, child, keyOf, &k2), 0);
    // The first parent has a single relation, so the head of its list identifies it in the
    // comparisons below.
    DBFRELINFO* rel1 = first->lpChildRelations;
    // An explicit move drops anything posted so far and gives the child a known starting point.
    ASSERT_EQ(go(child, 1), 0);
    ASSERT_EQ(go(first, 1), 0);
    ASSERT_EQ(dbf(child)->lpdbriPending, rel1);
    // Ending the other relation leaves the posted one in place.
    EXPECT_EQ(zrtClearRelations(second), 0);
    EXPECT_EQ(dbf(child)->lpdbriPending, rel1);
    EXPECT_EQ(dbf(child)->ulRecNo, 1u);
    // Ending the posted relation carries its movement out.
    EXPECT_EQ(zrtClearRelations(first), 0);
    EXPECT_EQ(dbf(child)->lpdbriPending, nullptr);
    // The field is read directly, so the move from record 1 to 3 was made by ending the relation
    // and not by this look at the child.
    EXPECT_EQ(dbf(child)->ulRecNo, 3u);
    zt::closeArea(child);
    zt::closeArea(second);
    zt::closeArea(first);
}

// Each of three calls breaks a rule about pending relations in a different way. The driver reports
// it through the assert counter and the last message, and carries on.
TEST_F(Relations, LoadingWithAPendingRelationIsReported) {
    AREA* parent = table("P.DBF", 3);
    AREA* child = table("C.DBF", 10);
    Key key = integerKey(5);
    ASSERT_EQ(zrtSetRelation(parent, child, keyOf, &key), 0);
    ASSERT_EQ(go(parent, 1), 0);
    ASSERT_NE(dbf(child)->lpdbriPending, nullptr);
    // Put-record loads without forcing: the load reports the broken assumption and goes on.
    const uint32_t asserts = zrtAssertCount();
    const std::string bytes = image::numbered(1).records[0];
    call<DBFM_PUTREC>(child, SLOT_PUTREC, reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(zrtAssertCount(), asserts + 1);
    EXPECT_EQ(std::string(zrtLastAssert()),
              "DBF0:4500: lpa->lpdbriPending == NULL (Attempting to have no pending relations)");
    // Going cold with the relation still posted is reported too.
    EXPECT_EQ(goCold(child), 0);
    // Put-record left the record hot and the relation is still posted, so both halves of the
    // condition hold. Going cold nevertheless returns 0.
    EXPECT_EQ(std::string(zrtLastAssert()), "DBF0:495: !(lpa->fHotBuffer && lpa->lpdbriPending)");
    // And forcing while hot.
    dbf(child)->fHotBuffer = 1;
    // Going cold cleared the hot flag, so it is set by hand to bring about the forbidden state.
    call<DBFM_AREA>(child, SLOT_FORCEREL);
    EXPECT_EQ(std::string(zrtLastAssert()),
              "DBF0:4138: !lpa->fHotBuffer (Attempting not to have a hot buffer)");
    // Three in total means one report for each step and no extra ones in between.
    EXPECT_EQ(zrtAssertCount(), asserts + 3);
    zrtClearRelations(parent);
    zt::closeArea(child);
    zt::closeArea(parent);
}

// The driver keeps its own copy of the caller's conditions and derives flags in it. Condition text
// makes it active, any form of scope makes it both scoped and active, and a step condition turns a
// step of 0 into 1 but keeps 7.
TEST_F(Relations, OrderConditionFlags) {
    AREA* a = table("T.DBF", 1);
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*fill)(DBFORDERCONDINFO&);
        uint32_t active, scoped, step;
    };
    const Case cases[] = {
        {"condition text", [](DBFORDERCONDINFO& c) { c.szCondition[0] = 'X'; }, 1, 0, 0},
        {"text and a scope number",
         [](DBFORDERCONDINFO& c) {
             c.szCondition[0] = 'X';
             c.ulScope[1] = 4;
         },
         1, 1, 0},
        {"condition step only", [](DBFORDERCONDINFO& c) { c.valStep.uiType = DBF_T_CONDITION; }, 0,
         0, 1},
        {"step kept",
         [](DBFORDERCONDINFO& c) {
             c.valStep.uiType = DBF_T_CONDITION;
             c.ulStep = 7;
         },
         0, 0, 7},
        {"scope condition", [](DBFORDERCONDINFO& c) { c.valScope.uiType = DBF_T_CONDITION; }, 1, 1,
         0},
        {"scope flag", [](DBFORDERCONDINFO& c) { c.fScopeFlag = 1; }, 1, 1, 0},
        {"further number", [](DBFORDERCONDINFO& c) { c.ulFurtherNumber = 2; }, 1, 0, 0},
        {"caller's flags stay", [](DBFORDERCONDINFO& c) { c.fActive = c.fScoped = 1; }, 1, 1, 0},
        {"nothing", [](DBFORDERCONDINFO&) {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DBFORDERCONDINFO info{};
        c.fill(info);
        const DBFORDERCONDINFO given = info;
        // One area serves all the cases, so each call also replaces the copy before it. The last
        // case, with nothing set, would show flags left over from earlier ones.
        ASSERT_EQ(call<DBFM_ORDERCOND>(a, SLOT_ORDERCONDITION, &info), 0);
        const DBFORDERCONDINFO& copy = *a->lpOrderCondInfo;
        EXPECT_EQ(copy.fActive, c.active);
        EXPECT_EQ(copy.fScoped, c.scoped);
        EXPECT_EQ(copy.ulStep, c.step);
        // The derived flags belong in the area's copy, and the record passed in has to come back
        // byte for byte.
        EXPECT_EQ(std::memcmp(&given, &info, sizeof info), 0) << "the caller's record stays";
    }
    zt::closeArea(a);
}

// The copy holds its object values while it refers to them and lets go when replaced; a
// sanitized build sees a missing hold as a use after free and a missing release as a leak.
TEST_F(Relations, OrderConditionHoldsItsObjectsUntilReplaced) {
    AREA* a = table("T.DBF", 1);
    DBFORDERCONDINFO info{};
    DBFVALUE* values[] = {&info.valCondition, &info.valScope, &info.valStep};
    const char* names[] = {"Condition", "Scope", "Step"};
    for (int i = 0; i < 3; ++i) {
        // Each object gets a type text of its own, so the check below can tell which object sits
        // in which value.
        HostObject* object = zrtBlobNew(names[i], "x", 1);
        zrtValueObject(values[i], object);
        zrtObjectRelease(object);  // the value's reference is the only one
    }
    ASSERT_EQ(call<DBFM_ORDERCOND>(a, SLOT_ORDERCONDITION, &info), 0);
    // An object counts as a condition in each of the three places, so the flags and the step
    // follow as they do for condition values.
    EXPECT_EQ(a->lpOrderCondInfo->fActive, 1u);
    EXPECT_EQ(a->lpOrderCondInfo->fScoped, 1u);
    EXPECT_EQ(a->lpOrderCondInfo->ulStep, 1u);
    // From here on the caller no longer refers to the objects, and the area's copy alone keeps
    // them alive.
    for (DBFVALUE* v : values) zrtValueClear(v);
    const DBFVALUE* kept[] = {&a->lpOrderCondInfo->valCondition, &a->lpOrderCondInfo->valScope,
                              &a->lpOrderCondInfo->valStep};
    for (int i = 0; i < 3; ++i) {
        // An object value carries the object's address in its number, and reading the type text
        // through it touches the object itself.
        EXPECT_STREQ(zrtObjectTypeText(reinterpret_cast<HostObject*>(uintptr_t(kept[i]->ulValue))),
                     names[i]);
    }
    DBFORDERCONDINFO empty{};
    // Replacing the copy with an empty one releases the three objects.
    ASSERT_EQ(call<DBFM_ORDERCOND>(a, SLOT_ORDERCONDITION, &empty), 0);
    EXPECT_EQ(a->lpOrderCondInfo->valCondition.uiType, 0u);
    zt::closeArea(a);
}

}  // namespace
