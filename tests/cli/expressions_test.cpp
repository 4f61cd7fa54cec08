// Filter expressions as a user writes them: functions, logical words, dates against text,
// and blanks that are no value.
#include "cli/zdbf_fixture.h"
#include "support/level7_table.h"

namespace {

// Filters are run through zdbf export, and the numbers of the records they let through are
// compared with a short list such as 1,2. SetUp makes the three records most cases count on, in an
// order that fixes their numbers, and selected() turns the export back into such a list. Wrong
// filters are run directly, because selected() expects success.
class Expressions : public zt::ZdbfFolder {
  protected:
    void SetUp() override {
        ok("create t.dbf NAME:C:12 CITY:C:10 AMOUNT:N:8:2 BORN:D ACTIVE:L");
        ok("append t.dbf NAME=Zoë CITY=lisbon AMOUNT=0 BORN=1999-12-31 ACTIVE=true");
        ok("append t.dbf NAME=Bo CITY=Oslo AMOUNT=12.5 BORN=2001-02-03 ACTIVE=false");
        ok("append t.dbf 'NAME=Édith' CITY=Paris");  // blank amount, date and logical
    }
    // The record numbers the filter selects, as "1,3".
    std::string selected(const std::string& expr) {
        // The record number is the first column, so it is the text before a row's first comma.
        // NAME is exported as well, which makes sure that comma is there.
        zt::CommandResult r =
            run("export t.dbf --fields NAME --recno --for " + zt::shellQuote(expr));
        EXPECT_EQ(r.status, 0) << expr << "\n" << r.err;
        std::string out;
        size_t at = r.out.find('\n');  // past the header row
        while (at != std::string::npos && at + 1 < r.out.size()) {
            // The rows 1,Zoë and 3,Édith give 1 and then 3, joined as 1,3. A filter that selects
            // nothing leaves the text empty.
            size_t comma = r.out.find(',', at + 1);
            out += (out.empty() ? "" : ",") + r.out.substr(at + 1, comma - at - 1);
            at = r.out.find('\n', at + 1);
        }
        return out;
    }
};

TEST_F(Expressions, SelectWhatTheySay) {
    struct Case {
        const char* expr;
        const char* recnos;
    };
    // Record 3 is blank in AMOUNT, BORN and ACTIVE, and the operators differ on that: it fails
    // AMOUNT = 0 and AMOUNT < 100, but passes AMOUNT != 0 and NOT ACTIVE.
    for (const Case& c : {
             Case{"UPPER(CITY) = 'LISBON'", "1"},
             Case{"LOWER(NAME) = 'édith'", "3"},  // beyond ASCII
             Case{"UPPER(NAME) = 'ZOË'", "1"},
             Case{"LEN(NAME) = 3", "1"},  // characters, not bytes
             Case{"TRIM(CITY) $ 'Oslo fjord'", "2"},
             Case{"YEAR(BORN) < 2000 .OR. MONTH(BORN) = 2", "1,2"},
             Case{"DAY(BORN) = 3", "2"},
             Case{"DTOS(BORN) = '19991231'", "1"},
             Case{"BORN > '2000-01-01'", "2"},  // a date field against a text date
             Case{"BORN <= d'1999-12-31'", "1"},
             Case{"ACTIVE = true", "1"},
             Case{"ACTIVE = false .or. active = .T.", "1,2"},
             Case{"AMOUNT = 0", "1"},  // a blank amount is not 0
             Case{"EMPTY(AMOUNT)", "3"},
             Case{"AMOUNT != 0", "2,3"},
             Case{"AMOUNT < 100", "1,2"},  // a blank orders nowhere
             Case{"EMPTY(BORN) .AND. EMPTY(ACTIVE) .AND. .NOT. EMPTY(NAME)", "3"},
             Case{"NOT ACTIVE", "2,3"},
             Case{"RECNO() > 1 and not DELETED()", "2,3"},
         }) {
        EXPECT_EQ(selected(c.expr), c.recnos) << c.expr;
    }
}

TEST_F(Expressions, MistakesAreUsageErrorsThatSayWhere) {
    struct Case {
        const char* expr;
        const char* message;
    };
    // Positions count from 1. In BORN > 'tomorrow' the one reported is the operator at 6, not the
    // text at 8. YEAR(BORN) is wrong as a whole, and its expected message has no position.
    for (const Case& c : {
             Case{"UPPER(AMOUNT) = 'X'", "position 7: UPPER() takes a text"},
             Case{"NOPE(NAME) = 1", "position 1: unknown function NOPE()"},
             Case{"BORN > 'tomorrow'", "position 6: not a date: 'tomorrow'"},
             Case{"AMOUNT = 'x'", "position 8: '=' compares a number with a text"},
             Case{"YEAR(BORN)", "the expression gives a number, not a logical"},
             Case{"NAME = 'a' .AND. 3", "position 12: .AND. joins logicals"},
         }) {
        zt::CommandResult r = run("export t.dbf --for " + zt::shellQuote(c.expr));
        EXPECT_EQ(r.status, 2) << c.expr;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.expr << "\n" << r.err;
    }
}

// The binary kinds of other layouts are numbers and dates to an expression; a null or a
// blank one is no value; bytes are not compared.
TEST_F(Expressions, OtherLayoutsKindsAreNumbersAndDates) {
    ok("create x.dbf --layout extended CNT:I:null PRICE:Y RATIO:B STAMP:T PIC:G");
    ok("append x.dbf CNT=3 PRICE=2.5 RATIO=0.25 STAMP=2024-01-31T10:00:00.000");
    ok("append x.dbf CNT=-1 PRICE=9 RATIO=4 STAMP=1999-12-31T23:59:59.999");
    ok("append x.dbf");  // CNT null
    // The numbers expected for l7.dbf rest on the records this helper writes, so a change there
    // must be matched in the cases below.
    zt::writeLevel7Table(dir.file("l7"), false);
    struct Case {
        const char* table;
        const char* expr;
        const char* recnos;
    };
    // Record 3 of x.dbf was appended without values, so its CNT is null: it passes both EMPTY(CNT)
    // and CNT != 3, as a blank amount does in t.dbf.
    for (const Case& c : {
             Case{"x.dbf", "CNT > 0 .AND. PRICE < 3 .AND. RATIO = 0.25", "1"},
             Case{"x.dbf", "STAMP = d'2024-01-31'", "1"},  // the date of a date-time
             Case{"x.dbf", "YEAR(STAMP) = 1999", "2"},
             Case{"x.dbf", "EMPTY(CNT)", "3"},
             Case{"x.dbf", "CNT != 3", "2,3"},
             Case{"l7.dbf", "CNT > 0 .AND. ID = 2", "2"},
             Case{"l7.dbf", "AMOUNT < 0 .OR. STAMP > d'2024-01-01'", "1,2"},
             Case{"l7.dbf", "EMPTY(AMOUNT) .AND. EMPTY(STAMP) .AND. EMPTY(ID)", "3"},
         }) {
        // selected() is tied to t.dbf and NAME, so its way of reading the rows is repeated here
        // with CNT, a field both tables have.
        const zt::CommandResult r = run(std::string("export ") + c.table +
                                        " --fields CNT --recno --for " + zt::shellQuote(c.expr));
        EXPECT_EQ(r.status, 0) << c.expr << "\n" << r.err;
        std::string got;
        for (size_t at = r.out.find('\n'); at != std::string::npos && at + 1 < r.out.size();
             at = r.out.find('\n', at + 1))
            got += (got.empty() ? "" : ",") + r.out.substr(at + 1, r.out.find(',', at) - at - 1);
        EXPECT_EQ(got, c.recnos) << c.table << ": " << c.expr;
    }
    // No record was given a PIC, so the refusal comes from the kind of the field, not from a value
    // found in it.
    const zt::CommandResult bytes = run("export x.dbf --for \"PIC = 'a'\"");
    EXPECT_EQ(bytes.status, 2);
    EXPECT_NE(bytes.err.find("field PIC holds bytes"), std::string::npos) << bytes.err;
}

TEST_F(Expressions, GrammarIsShownByHelp) {
    zt::CommandResult r = run("help expressions");
    EXPECT_EQ(r.status, 0) << r.err;
    // Only a few landmarks are looked for, so the rest of the help can be reworded freely.
    for (const char* word : {"UPPER(t)", "EMPTY(x)", ".AND.", "d'2024-01-31'", "Examples:"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
