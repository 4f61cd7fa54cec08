/*
 * Gives the storage tests two views of a compound file: one through the storage calls of the host,
 * one through outside programs started in a shell. The walk over the host's tree and the parsers
 * of the tools' text all fill the same kind of map, so a test can compare any two listings with
 * ==. The tool readers open the file by path, so they see only what was committed, while the walk
 * sees the open storage with its pending changes.
 */
#include "storage_test_util.h"

#include <cstdio>
#include <sstream>

namespace st {

std::string narrow(const std::u16string& s) {
    std::string out;
    // One '?' stands for each UTF-16 unit, so a surrogate pair gives two.
    for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

int32_t createDoc(const std::string& path, uint32_t mode, Stg& out) {
    return StgCreateDocfile(w(path).c_str(), mode, 0, &out.p);
}

int32_t openDoc(const std::string& path, uint32_t mode, Stg& out) {
    return StgOpenStorage(w(path).c_str(), nullptr, mode, nullptr, 0, &out.p);
}

int32_t putStream(HostStorage* stg, const std::string& name, const std::vector<uint8_t>& bytes) {
    Stm s;
    int32_t r = IStorage_CreateStream(stg, w(name).c_str(),
                                      STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, &s.p);
    if (r != 0) return r;
    uint32_t written = 0;
    r = IStream_Write(s.p, bytes.data(), uint32_t(bytes.size()), &written);
    // A short write that the call itself reports as success becomes -1.
    return r != 0 ? r : (written == bytes.size() ? 0 : -1);
}

bool getStream(HostStorage* stg, const std::string& name, std::vector<uint8_t>& bytes) {
    Stm s;
    if (IStorage_OpenStream(stg, w(name).c_str(), STGM_SHARE_EXCLUSIVE, &s.p) != 0) return false;
    uint64_t size = 0;
    IStream_Size(s.p, &size);
    bytes.assign(size_t(size), 0);
    uint32_t got = 0;
    // A failed or short read also gives false, and bytes has then already been resized and zeroed.
    return IStream_Read(s.p, bytes.data(), uint32_t(size), &got) == 0 && got == size;
}

namespace {

// State handed through the enumeration's untyped cargo pointer. The prefix is empty at the root
// and ends in "/" below it; all levels share one out map.
struct Walk {
    HostStorage* stg;
    std::string prefix;
    std::map<std::string, int64_t>* out;
};

void visit(void* cargo, const char16_t* name, uint32_t type, uint64_t size) {
    Walk* walk = static_cast<Walk*>(cargo);
    std::string path = walk->prefix + narrow(name);
    if (type == STGTY_STREAM) {
        (*walk->out)[path] = int64_t(size);
        return;
    }
    (*walk->out)[path] = -1;
    Stg sub;
    // A storage that does not open stays listed as -1, without its children.
    if (IStorage_OpenStorage(walk->stg, name, STGM_SHARE_EXCLUSIVE, &sub.p) != 0) return;
    // For "A1" at the root the nested prefix is "A1/", so its stream is stored as "A1/Contents".
    Walk inner{sub.p, path + "/", walk->out};
    IStorage_EnumElements(sub.p, visit, &inner);
}

// Captures standard output only; a caller that wants the error text adds 2>&1. If popen fails,
// *status keeps the caller's value, which is why callers start it at -1.
std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

}  // namespace

std::map<std::string, int64_t> listTree(HostStorage* stg) {
    std::map<std::string, int64_t> out;
    Walk walk{stg, "", &out};
    IStorage_EnumElements(stg, visit, &walk);
    return out;
}

std::map<std::string, int64_t> listWithOlefile(const std::string& path, std::string* error) {
    // The strictest mode: any defect the reader notices is an error.
    const char* script =
        "import sys, olefile\n"
        "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for e in o.listdir(streams=True, storages=True):\n"
        "    t = o.get_type(e)\n"
        "    print(\"%s\\t%d\" % (\"/\".join(e), o.get_size(e) if t == olefile.STGTY_STREAM else "
        "-1))\n";
    int status = -1;
    // The script stands in single quotes for the shell, so it must not contain one itself.
    std::string out =
        run(std::string("/usr/bin/python3 -c '") + script + "' '" + path + "' 2>&1", &status);
    std::map<std::string, int64_t> tree;
    if (status != 0) {
        if (error) *error = out;
        return tree;
    }
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // The last tab is the separator, so a name may hold tabs; lines without one are skipped.
        size_t tab = line.rfind('\t');
        if (tab != std::string::npos) tree[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
    }
    return tree;
}

std::map<std::string, int64_t> listWithGsf(const std::string& path, std::string* error) {
    int status = -1;
    std::string out = run("gsf list '" + path + "' 2>&1", &status);
    std::map<std::string, int64_t> tree;
    // Output that mentions "invalid" counts as a failure even when gsf exits with 0.
    if (status != 0 || out.find("invalid") != std::string::npos) {
        if (error) *error = out;
        return tree;
    }
    // Rows: "d|f  [date time]  size name"; the name may hold spaces.
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || (line[0] != 'd' && line[0] != 'f') || line[1] != ' ') continue;
        size_t at = 1;
        std::string size;
        while (at < line.size()) {
            size_t begin = line.find_first_not_of(' ', at);
            if (begin == std::string::npos) break;
            size_t stop = line.find(' ', begin);
            std::string token = line.substr(begin, stop - begin);
            at = stop == std::string::npos ? line.size() : stop;
            // The first token made of digits alone is the size, which passes over a date or time
            // with other characters in it. In "f 300 in/added" the token "300" ends at index 5 and
            // the name starts at 6.
            if (token.find_first_not_of("0123456789") == std::string::npos) {
                size = token;
                break;
            }
        }
        // Without this check substr would throw on a row that ends at its size.
        if (size.empty() || at + 1 > line.size()) continue;
        std::string name = line.substr(at + 1);
        // The walk in listTree does not list the root itself, so it is dropped here too.
        if (name == "*root*") continue;
        tree[name] = line[0] == 'd' ? -1 : std::stoll(size);
    }
    return tree;
}

std::vector<uint8_t> catWithOlefile(const std::string& path, const std::string& stream) {
    int status = -1;
    // Standard error is left out so that no message mixes with the stream's bytes.
    std::string out =
        run("/usr/bin/python3 -c \"import sys, olefile; "
            "sys.stdout.buffer.write(olefile.OleFileIO(sys.argv[1]).openstream(sys.argv[2]).read())"
            "\" '" +
                path + "' '" + stream + "'",
            &status);
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace st
