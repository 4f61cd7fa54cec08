// The files of a table a command makes, so that a command that fails leaves none of them
// behind.
#ifndef ZEPHDBF_CLI_NEW_TABLE_FILES_H
#define ZEPHDBF_CLI_NEW_TABLE_FILES_H

#include <string>
#include <vector>

namespace zdbf {

// Whether a file (or a symbolic link) of that name is there.
bool fileExists(const std::string& path);

// The files beside a table that belong to it, in both cases of their extensions: the table,
// its memo file (twice), its object store (twice).
std::vector<std::string> sideFiles(const std::string& table);

// The files that making a new table may bring about: the table (with the driver's default
// extension when the name has none), its memo file in either case, its object store. Those
// that were not there before are removed again when the table cannot be filled, so that a
// failed command leaves no half-filled table behind.
class NewTableFiles {
  public:
    explicit NewTableFiles(const std::string& name);
    void removeMade() const;

  private:
    std::vector<std::string> absent_;
};

}  // namespace zdbf

#endif
