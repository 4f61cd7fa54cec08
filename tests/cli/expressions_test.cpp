// Filter expressions as a user writes them: functions, logical words, dates against text,
// and blanks that are no value.
#include "cli/zdbf_fixture.h"

namespace {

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
        zt::CommandResult r =
            run("export t.dbf --fields NAME --recno --for " + zt::shellQuote(expr));
        EXPECT_EQ(r.status, 0) << expr << "\n" << r.err;
        std::string out;
        size_t at = r.out.find('\n');  // past the header row
        while (at != std::string::npos && at + 1 < r.out.size()) {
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

TEST_F(Expressions, GrammarIsShownByHelp) {
    zt::CommandResult r = run("help expressions");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* word : {"UPPER(t)", "EMPTY(x)", ".AND.", "d'2024-01-31'", "Examples:"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
