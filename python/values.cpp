/*
 * Converts Python objects and puts them into fields of a table's current record. putFieldValue
 * picks the conversion by the field's type, and the helpers check the Python type, raising
 * TypeError for one they do not take. Each conversion finishes before the table is called, so a
 * value refused by a helper leaves the field as it was. Numbers for N, F and Y fields travel as
 * decimal text, which keeps digits a double would lose. PythonTypes, built on first use, supplies
 * the classes to test against and also serves the reading half.
 */
#include "python/values.h"

#include <charconv>
#include <string>
#include <vector>

namespace zephdbf::python {

// The first call imports modules, so it needs a running interpreter. If an import throws, the
// static stays unset and the next call tries again.
const PythonTypes& PythonTypes::get() {
    // Leaked on purpose: the interpreter may be gone when static destructors run.
    static const PythonTypes* types = [] {
        py::module_ decimal = py::module_::import("decimal");
        // create_decimal rounds to its context's precision, unlike the Decimal constructor; the
        // greatest limits keep long numbers whole.
        py::object exact = decimal.attr("Context")(py::arg("prec") = decimal.attr("MAX_PREC"),
                                                   py::arg("Emax") = decimal.attr("MAX_EMAX"),
                                                   py::arg("Emin") = decimal.attr("MIN_EMIN"));
        py::module_ datetime = py::module_::import("datetime");
        // The bound method create_decimal keeps its context alive after `exact` goes out of scope.
        return new PythonTypes{decimal.attr("Decimal"), exact.attr("create_decimal"),
                               datetime.attr("date"), datetime.attr("datetime")};
    }();
    return *types;
}

namespace {

// Decimal text of a Python number, exact for int and decimal.Decimal; floats go as the
// shortest text that reads back as the same double.
std::string numberText(py::handle value) {
    // Must come before the int test: bool is a subclass of int, and True would pass as the text
    // "True".
    if (py::isinstance<py::bool_>(value)) throw py::type_error("a bool is not a number");
    if (py::isinstance<py::float_>(value)) {
        char buffer[64];
        // The longest shortest form of a double has 24 characters, so the buffer suffices and ec
        // is not consulted. The text may have an exponent: 1e22 gives "1e+22".
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.cast<double>());
        return std::string(buffer, end);
    }
    // A str is passed on as it is; whether it reads as a number is left to whoever takes the text.
    if (py::isinstance<py::int_>(value) || py::isinstance(value, PythonTypes::get().decimal) ||
        py::isinstance<py::str>(value)) {
        return py::str(value).cast<std::string>();
    }
    throw py::type_error("expected a number, got " +
                         py::str(value.get_type().attr("__name__")).cast<std::string>());
}

Date dateOf(py::handle value) {
    if (py::isinstance<py::str>(value)) return Date::parse(value.cast<std::string>());
    // A datetime.datetime passes too, being a subclass of date, and its time is dropped;
    // dateTimeOf uses this for its date part.
    if (py::isinstance(value, PythonTypes::get().date)) {
        return Date{value.attr("year").cast<int>(), value.attr("month").cast<int>(),
                    value.attr("day").cast<int>()};
    }
    throw py::type_error("expected a datetime.date or 'YYYY-MM-DD'");
}

DateTime dateTimeOf(py::handle value) {
    if (py::isinstance<py::str>(value)) return DateTime::parse(value.cast<std::string>());
    // Asked before the plain date below: a datetime is also a date, and in the other order its
    // time would be lost.
    if (py::isinstance(value, PythonTypes::get().dateTime)) {
        const auto part = [&](const char* name) { return value.attr(name).cast<uint32_t>(); };
        // Microseconds are cut to whole milliseconds, not rounded: 12:34:56.789999 becomes
        // 45296789.
        return DateTime{dateOf(value), part("hour") * 3600000 + part("minute") * 60000 +
                                           part("second") * 1000 + part("microsecond") / 1000};
    }
    if (py::isinstance(value, PythonTypes::get().date)) return DateTime{dateOf(value), 0};
    throw py::type_error("expected a datetime.datetime, datetime.date or ISO text");
}

std::vector<uint8_t> bytesOf(py::handle value) {
    // Only bytes will do; a bytearray or memoryview raises.
    if (!py::isinstance<py::bytes>(value)) throw py::type_error("expected bytes");
    const std::string bytes = value.cast<std::string>();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// `index` is used unchecked and must be one of the table's fields.
void putFieldValue(Table& table, uint32_t index, py::handle value) {
    const FieldDef& f = table.fields()[index];
    // Settled before the switch, so the conversions below never see None.
    if (value.is_none()) {
        if (f.nullable) {
            table.putNull(index);
        } else {
            table.putBlank(index);
        }
        return;
    }
    switch (f.type) {
        case 'C':
        case 'M':
        case 'V':
            // The temporary string lives until put() returns, which keeps the view valid for the
            // call.
            table.put(index, std::string_view(value.cast<std::string>()));
            return;
        case 'N':
        case 'F':
            table.putNumberText(index, numberText(value));
            return;
        case 'D':
            table.put(index, dateOf(value));
            return;
        case 'L':
            // Without this test the cast would also accept other objects by their truth value,
            // such as 1 or 0.
            if (!py::isinstance<py::bool_>(value)) throw py::type_error("expected a bool");
            table.put(index, value.cast<bool>());
            return;
        case 'O': {
            if (!py::isinstance<py::bytes>(value)) throw py::type_error("expected bytes");
            std::string bytes = value.cast<std::string>();
            // Objects written from Python all carry this same text; reading one back yields just
            // the bytes.
            table.putObject(index, Object{"Package", {bytes.begin(), bytes.end()}});
            return;
        }
        case 'I':
            // bool is ruled out by name, since it would pass as an int. The cast below raises for
            // an int beyond 64 bits.
            if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
                throw py::type_error("expected an int");
            }
            table.put(index, value.cast<int64_t>());
            return;
        case 'B':
            if (f.length == 8) {
                // Going through text lets int, Decimal and str in as well, with Python's float()
                // doing the rounding: Decimal("0.1") becomes 0.1. A float survives the trip
                // unchanged, as its text reads back as the same double.
                table.put(index, py::float_(py::str(numberText(value))).cast<double>());
                return;
            }
            table.putBytes(index, bytesOf(value));
            return;
        case 'Y':
            // Decimal("1.2345") arrives as "1.2345", with no binary rounding on the way.
            table.putCurrency(index, numberText(value));
            return;
        case 'T':
            table.put(index, dateTimeOf(value));
            return;
        case 'G':
        case 'P':
        case 'Q':
            table.putBytes(index, bytesOf(value));
            return;
    }
    // Types without a case above take text, and the cast raises for a value that is none.
    table.put(index, std::string_view(value.cast<std::string>()));
}

}  // namespace zephdbf::python
