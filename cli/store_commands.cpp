// memo get/put and object get/put.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/commands.h"

namespace zdbf {
namespace {

// The whole of a file, or of standard input for "-".
std::string readWhole(const std::string& path) {
    // The iterators take raw characters from the stream, so blanks and line ends arrive unchanged.
    // Only "-" means standard input here: an empty path goes on to the open below and fails there.
    if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes to a file, or to standard output for no name or "-".
void writeWhole(const std::string& path, const std::string& bytes) {
    if (path.empty() || path == "-") {
        std::cout.write(bytes.data(), std::streamsize(bytes.size()));
        return;
    }
    // Opening empties a file that is already there, so the get commands fetch their value first: a
    // wrong field or a record without an object leaves the old output as it was.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

// Finds a field by name and insists on its type letter, so that the callers' memo and object calls
// get an index of the right kind. Both failures are usage errors.
uint32_t fieldOfType(const zephdbf::Table& t, const std::string& name, char type) {
    int i = t.fieldIndex(name);
    if (i < 0) throw UsageError("no field " + name + " in " + t.path());
    if (t.fields()[i].type != type) {
        // The article is split across the strings: 'M' gives "is not a memo field", any other
        // letter "is not an object field".
        throw UsageError("field " + name + " is not a" + (type == 'M' ? " memo" : "n object") +
                         " field");
    }
    return uint32_t(i);
}

}  // namespace

int cmdMemoGet(Session& s, const std::string& table, uint32_t recno, const std::string& field,
               const std::string& output) {
    zephdbf::Table t = s.open(table, false);
    refuseOwnFile(output, t.path());
    uint32_t i = fieldOfType(t, field, 'M');
    goToRecord(t, recno);
    writeWhole(output, t.getMemo(i));
    return 0;
}

// The field is checked before the input is read, so a wrong name fails without consuming standard
// input. The input is read in full before lockForChange, so a slow pipe is waited for ahead of
// that step.
int cmdMemoPut(Session& s, const std::string& table, uint32_t recno, const std::string& field,
               const std::string& file) {
    zephdbf::Table t = s.open(table, true);
    refuseOwnFile(file, t.path());
    uint32_t i = fieldOfType(t, field, 'M');
    std::string text = readWhole(file);
    goToRecord(t, recno);
    lockForChange(t, s.globals());
    t.put(i, std::string_view(text));
    t.close();
    return 0;
}

int cmdObjectPut(Session& s, const std::string& table, uint32_t recno, const std::string& field,
                 const std::string& file, const std::string& type) {
    zephdbf::Table t = s.open(table, true);
    refuseOwnFile(file, t.path());
    uint32_t i = fieldOfType(t, field, 'O');
    std::string bytes = readWhole(file);
    goToRecord(t, recno);
    lockForChange(t, s.globals());
    // The type goes in beside the bytes just as the caller gave it; cmdObjectGet writes out the
    // bytes alone.
    t.putObject(i, {type, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    t.close();
    return 0;
}

int cmdObjectGet(Session& s, const std::string& table, uint32_t recno, const std::string& field,
                 const std::string& output) {
    zephdbf::Table t = s.open(table, false);
    refuseOwnFile(output, t.path());
    uint32_t i = fieldOfType(t, field, 'O');
    goToRecord(t, recno);
    auto object = t.getObject(i);
    // A missing object is an error, while an object of zero bytes gives an empty output.
    if (!object) {
        throw std::runtime_error(t.path() + ": record " + std::to_string(recno) + ", field " +
                                 t.fields()[i].name + ", holds no object");
    }
    writeWhole(output, std::string(object->bytes.begin(), object->bytes.end()));
    return 0;
}

}  // namespace zdbf
