// The fields import --create makes, inferred from the values of the rows: a column of
// integers is N; of decimal numbers N with decimals; of dates (YYYY-MM-DD) D; of logical words
// (true/false, T/F, Y/N) L; a column with a text longer than 254 characters M; any other C of
// its longest value. Blank values fit every kind. Names come from the column names: upper
// case, other characters _, cut to 10 and made unique.
#ifndef ZEPHDBF_CLI_FIELD_INFERENCE_H
#define ZEPHDBF_CLI_FIELD_INFERENCE_H

#include <string>
#include <string_view>
#include <vector>

namespace zdbf {

// Field names for the columns, in their order: each a valid name, none twice.
std::vector<std::string> fieldNamesFor(const std::vector<std::string>& columns);

class FieldInference {
  public:
    // What a JSON value said of itself; a CSV value is always Text.
    enum class Hint { Text, Number, Logical };

    // Takes the value of column `column` of one row into account.
    void see(size_t column, std::string_view value, Hint hint = Hint::Text);
    // NAME:TYPE[:LEN[:DEC]] of each column, for the names given (one per column seen).
    std::vector<std::string> fieldSpecs(const std::vector<std::string>& names) const;

  private:
    struct Column {
        bool decimals = true, dates = true, logicals = true;  // numbers of either kind
        bool any = false;                                     // a value that is not blank
        size_t longest = 0;                                   // characters
        size_t wholeWidth = 1;                                // sign and digits before the point
        size_t decimalWidth = 0;                              // digits after it
    };
    std::vector<Column> columns_;
};

}  // namespace zdbf

#endif
