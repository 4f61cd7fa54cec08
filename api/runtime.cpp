/*
 * Loads the table driver for a program and turns file paths into open tables. A Runtime finds the
 * driver, loads it, sets the host's options and unloads it again at the end. Opening and creating
 * both take a work area from that driver, run one driver method on it and hand the result to
 * settleOpening, so that a failure gives the area back before the exception leaves. Success ends
 * in openState, which gathers fields, offsets, null bits and code page into the state a Table
 * owns. Tables of the other layouts are written by createInLayout and then opened like a file that
 * was there before.
 */
#include "host/runtime.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "api/table_state.h"
#include "api/warnings.h"
#include "table/format/code_pages.h"
#include "table/format/field_kind.h"

namespace zephdbf {
namespace {

// A folder counts as existing too, and a path that cannot be examined gives the same answer as a
// missing one.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The driver beside this library (a build folder, or the installed lib/zephdbf/ folder).
std::string driverBesideLibrary() {
    Dl_info info;
    // This function's own address lies inside the library, so dladdr answers with the file the
    // library was loaded from, wherever it was put.
    if (dladdr(reinterpret_cast<void*>(&driverBesideLibrary), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::string dir = info.dli_fname;
    // Keeps everything up to the last slash: /opt/lib/libx.so gives /opt/lib/. Without a slash the
    // search returns npos, npos + 1 wraps to 0, and the empty dir makes the candidates relative to
    // the current folder.
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    for (const char* candidate : {"ZEPHDBF.RDD", "zephdbf/ZEPHDBF.RDD"}) {
        if (exists(dir + candidate)) return dir + candidate;
    }
    return {};
}

// The first source that answers wins: the caller's path, the environment, a driver beside the
// library, the build's driver, the installed one. The caller's path, the environment's and the
// installed one are returned without a look at the disk, so a wrong one shows up only when the
// Runtime constructor tries to load it.
std::string findDriver(const std::string& given) {
    if (!given.empty()) return given;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("ZEPHDBF_DRIVER"); env != nullptr && *env != 0) return env;
    std::string beside = driverBesideLibrary();
    if (!beside.empty()) return beside;
    if (exists(ZEPHDBF_BUILD_DRIVER)) return ZEPHDBF_BUILD_DRIVER;
    return ZEPHDBF_INSTALLED_DRIVER;
}

// Throws at the first rule the field breaks. For the standard layout create depends on this having
// passed: it later uses the answer of fieldKindOfLetter without testing it for null.
void checkField(const FieldDef& f, Layout layout) {
    if (const char* problem = dbf::format::fieldNameProblem(f.name))
        throw Error("bad field name '" + f.name + "': " + problem);
    if (layout != Layout::Standard) return;  // checked with the layout's own kinds
    if (f.nullable)
        throw Error("field " + f.name +
                    ": only tables of the extended layout have nullable fields");
    const dbf::format::FieldKind* kind = dbf::format::fieldKindOfLetter(f.type);
    if (kind == nullptr)
        throw Error("field " + f.name + ": unknown type '" + std::string(1, f.type) + "'");
    if (kind->fixedWidth != 0) return;  // its length is the one it always has
    if (const char* problem = dbf::format::widthProblem(*kind, f.length, f.decimals))
        throw Error("field " + f.name + ": " + problem);
}

}  // namespace

// Puts the start of the file together in memory, header first and field descriptors after it,
// because readLayout parses both as one run of bytes. The header is parsed by headerImage and
// written out again; the descriptors come from the driver as a string.
dbf::format::TableLayout fileLayout(AREA* area) {
    uint8_t header[dbf::format::kHeaderSize];
    dbf::format::TableLayout layout;
    headerImage(area, &layout);
    dbf::format::writeHeader(layout, header);
    Value v;
    const auto info =
        reinterpret_cast<DBFM_INFO>(reinterpret_cast<WORKAREA*>(area)->lpMethods[SLOT_INFO]);
    check(area, info(area, DBF_INFO_DESCRIPTORS, &v.v), "read the field descriptors");
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    // The text is copied while v still holds it; textOf gives only a view.
    bytes += textOf(v.v);
    std::string problem;
    dbf::format::readLayout(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &layout,
                            &problem);
    return layout;
}

namespace {

// The null flags of the table's fields: found where the descriptors name the same fields as
// the work area, in the same order, besides the null flags themselves.
FieldPlaces placesOf(const dbf::format::TableLayout& layout, std::vector<FieldDef>& fields) {
    FieldPlaces places;
    places.family = layout.family();
    places.bits.resize(fields.size());
    // Kept from before any bit is filled in, so that a mismatch found halfway does not return
    // places that are partly set.
    const FieldPlaces none = places;
    const int32_t flagsField = layout.nullFlagsField();
    const std::vector<dbf::format::NullBits> bits = layout.nullBits();
    std::vector<const dbf::format::FieldLayout*> described;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        // The work area does not list the null flags as a field, so its index falls behind after
        // them. With descriptors A, flags, B, the B at i = 2 is compared with fields[1].
        if (int32_t(i) == flagsField) continue;
        const size_t next = described.size();
        if (next == fields.size() || layout.fields[i].name != fields[next].name) return none;
        described.push_back(&layout.fields[i]);
        places.bits[next] = bits[i];
    }
    if (described.size() != fields.size()) return none;
    // The fields are changed only now that all names have matched. The offsets in the descriptors
    // replace the running sums openState worked out.
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i].nullable = described[i]->nullable();
        fields[i].autoIncrement = described[i]->autoIncrement();
        fields[i].offset = described[i]->offset;
    }
    if (flagsField < 0) return places;
    const dbf::format::FieldLayout& flags = layout.fields[size_t(flagsField)];
    places.nullFlagsOffset = flags.offset;
    // A bit past the flags' bytes (a damaged table names more than they hold) counts as none.
    for (dbf::format::NullBits& b : places.bits) {
        // With one byte of flags, bits 0 to 7 stay and bit 8 becomes -1.
        if (b.null >= int32_t(8 * flags.length)) b.null = -1;
        if (b.shorter >= int32_t(8 * flags.length)) b.shorter = -1;
    }
    return places;
}

// Opens the work area and builds the Table's state.
std::unique_ptr<Table::State> openState(AREA* area, const std::string& path, uint32_t codePage) {
    auto s = std::make_unique<Table::State>();
    s->area = area;
    s->path = path;
    // Byte 0 of a record is its deletion mark, so the first field starts at 1. Fields of 10 and 5
    // bytes get the offsets 1 and 11.
    uint32_t offset = 1;
    for (uint32_t i = 0; i < area->uiFieldCount; ++i) {
        const DBFFIELD& f = area->lpFields[i];
        FieldDef def;
        def.name = zrtStrText(f.lpName);
        def.type = f.cType;
        def.length = f.uiLen;
        def.decimals = f.uiDec;
        def.offset = offset;
        offset += f.uiLen;
        s->fields.push_back(def);
    }
    const dbf::format::TableLayout layout = fileLayout(area);
    // Needs the complete field list, since it compares names with the descriptors and then
    // corrects the fields in place.
    s->places = placesOf(layout, s->fields);
    s->languageDriver = layout.languageName;
    s->codePage = codePage;
    // Taken back by forgetAreaPath when the Table is closed.
    rememberAreaPath(area, path);
    return s;
}

// Ends an open or create: its failure, or an exception of the program's warning handler, is
// thrown with the work area given back (closed first when it was opened).
void settleOpening(AREA* area, int32_t rc, const std::string& what) {
    try {
        check(area, rc, what.c_str());
    } catch (...) {
        // The result of this close is dropped, because the exception already under way is the one
        // to report.
        if (rc == 0)
            reinterpret_cast<DBFM_AREA>(reinterpret_cast<WORKAREA*>(area)->lpMethods[SLOT_CLOSE])(
                area);
        zrtAreaRelease(area);
        throw;
    }
}

// Text can only be read and written in a code page this library has a table for.
void checkCodePage(uint32_t page) {
    if (!dbf::format::hasCodePageTable(page))
        throw Error("code page " + std::to_string(page) +
                    " has no table here; the code pages with tables are " +
                    dbf::format::codePageList());
}

void copyName(char (&target)[260], const std::string& path) {
    // The array must also hold the closing zero byte, so 259 bytes is the longest name accepted.
    if (path.size() >= sizeof target) throw Error("file name too long: " + path);
    std::memcpy(target, path.c_str(), path.size() + 1);
}

}  // namespace

Runtime::Runtime(const std::string& driverPath) {
    std::string path = findDriver(driverPath);
    char message[512] = {};
    int32_t index = zrtLoadDriver(path.c_str(), message, sizeof message);
    // A constructor that throws has no destructor run, so the driver is checked before the
    // warnings are installed and there is nothing to undo here.
    if (index < 0) throw Error(message);
    driver_ = uint32_t(index);
    installWarnings();
    // Text is converted between UTF-8 and each table's own code page here, not by the host.
    zrtSettingSet(ZRT_SET_ANSICONV, 0);
    // The tables people bring were mostly made by other software: their layouts are read too.
    zrtSettingSet(ZRT_SET_OTHERLAYOUTS, 1);
}

// Takes down what the constructor and setProgressHandler set up, with the driver last. Tables
// should be closed before this, since Table::close calls the driver through the work area's
// methods.
Runtime::~Runtime() {
    if (progress_) zrtSetProgressHandler(nullptr, nullptr);
    removeWarnings();
    zrtUnloadDriver(driver_);
}

void Runtime::setProgressHandler(ProgressHandler handler) {
    progress_ = std::move(handler);
    if (!progress_) {
        zrtSetProgressHandler(nullptr, nullptr);
        return;
    }
    // The host takes a plain function, so the lambda captures nothing and gets the Runtime back
    // through cargo. The object must therefore stay at its address while a handler is set; the
    // destructor unsets it.
    zrtSetProgressHandler(
        [](const char* work, uint64_t done, uint64_t total, void* cargo) {
            static_cast<Runtime*>(cargo)->progress_(work, done, total);
        },
        this);
}

void Runtime::setLockTimeout(double seconds) {
    // Written as "not inside the range" so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(seconds >= 0.0 && seconds <= kMaxLockTimeout)) {
        throw Error("a lock timeout is 0 to " + std::to_string(int64_t(kMaxLockTimeout)) +
                    " seconds");
    }
    // Seconds become whole milliseconds, rounded by the added half: 0.0006 gives 1.1 and is stored
    // as 1, 0.0004 gives 0.9 and is stored as 0.
    zrtSettingSet(ZRT_SET_LOCKTIMEOUT, uint32_t(seconds * 1000.0 + 0.5));
}

void Runtime::setHideDeleted(bool hide) {
    // A setting of the host, not of one table. visitsInBlocks reads it back and gives up block
    // reading while it is on.
    zrtSettingSet(ZRT_SET_DELETED, hide ? 1 : 0);
}

Table Runtime::open(const std::string& path, const OpenOptions& options) {
    // Checked before a work area exists, so a refusal leaves nothing to give back. A page of 0
    // leaves the choice to tableCodePage.
    if (options.codePage != 0) checkCodePage(options.codePage);
    AREA* area = zrtAreaNew(driver_);
    if (area == nullptr) throw Error("cannot make a work area for " + path);
    DBFOPENINFO request{};
    request.uiDriverIndex = area->uiDriverIndex;
    try {
        copyName(request.szFileName, path);
    } catch (...) {
        zrtAreaRelease(area);
        throw;
    }
    request.fShared = options.shared;
    request.fReadOnly = options.readOnly;
    using Open = int32_t (*)(AREA*, DBFOPENINFO*);
    WorkingOn working(path);
    int32_t rc = reinterpret_cast<Open>(reinterpret_cast<WORKAREA*>(area)->lpMethods[SLOT_OPEN])(
        area, &request);
    settleOpening(area, rc, "cannot open " + path);
    // settleOpening has dealt with a failed open. From here the file is open but no Table owns it
    // yet, so a failure in finding the code page or building the state must close it and release
    // the area here.
    try {
        return Table(openState(area, path, tableCodePage(area, path, options.codePage, *this)));
    } catch (...) {
        reinterpret_cast<DBFM_AREA>(reinterpret_cast<WORKAREA*>(area)->lpMethods[SLOT_CLOSE])(area);
        zrtAreaRelease(area);
        throw;
    }
}

Table Runtime::create(const std::string& path, const std::vector<FieldDef>& fields,
                      const CreateOptions& options) {
    if (fields.empty()) throw Error("a table needs at least one field");
    for (size_t i = 0; i < fields.size(); ++i) {
        checkField(fields[i], options.layout);
        for (size_t j = 0; j < i; ++j) {
            // Compared without regard to case because the names are put in upper case below:
            // "Name" and "NAME" would end up as the same field.
            if (strcasecmp(fields[i].name.c_str(), fields[j].name.c_str()) == 0) {
                throw Error("field " + fields[i].name + " is named twice");
            }
        }
    }
    uint32_t page = options.codePage != 0 ? options.codePage : (options.ansi ? 1252 : 437);
    checkCodePage(page);
    if (options.layout != Layout::Standard) {
        // Old files are removed only after the fields and the code page have passed their checks,
        // so a refused request leaves them in place.
        if (options.replace) removeTableFiles(tableFiles(path, fields, options.layout));
        createInLayout(path, fields, options, page);
        OpenOptions open;
        open.shared = options.shared;
        open.codePage = page;
        try {
            // The local variable open hides the method of that name, hence this->.
            return this->open(path, open);
        } catch (...) {
            // The files are this create's own, new and empty.
            for (const std::string& f : tableFiles(path, fields, options.layout))
                ::unlink(f.c_str());
            throw;
        }
    }
    if (options.replace) removeTableFiles(tableFiles(path, fields));
    AREA* area = zrtAreaNew(driver_);
    if (area == nullptr) throw Error("cannot make a work area for " + path);
    auto fail = [&](const std::string& what) {
        try {
            // The error is made while the area still exists, and the area is released on the way
            // out.
            throwAreaError(area, what);
        } catch (...) {
            zrtAreaRelease(area);
            throw;
        }
    };
    auto* methods = reinterpret_cast<WORKAREA*>(area)->lpMethods;
    if (reinterpret_cast<DBFM_ULONG>(methods[SLOT_SETFIELDEXTENT])(area, fields.size()) != 0) {
        fail("cannot define the fields of " + path);
    }
    for (const FieldDef& f : fields) {
        DBFFIELD item{};
        std::string upper = f.name;
        for (char& c : upper) c = char(std::toupper(uint8_t(c)));
        item.lpName = zrtStrFromText(upper.c_str());
        item.cType = f.type;
        // Not null here: checkField has refused unknown letters for the standard layout, the only
        // one that gets this far.
        item.uiTypeCode = dbf::format::fieldKindOfLetter(f.type)->hostType;
        item.uiLen = f.length;
        item.uiDec = f.decimals;
        int32_t rc = reinterpret_cast<DBFM_FIELD>(methods[SLOT_ADDFIELD])(area, &item);
        // Released before rc is looked at, so the failing path gives the name back too.
        zrtStrRelease(item.lpName);
        if (rc != 0) fail("cannot add field " + f.name + " to " + path);
    }
    DBFOPENINFO request{};
    request.uiDriverIndex = area->uiDriverIndex;
    copyName(request.szFileName, path);
    request.fShared = options.shared;
    // The driver takes the character set and code page from host settings, not from the request.
    // The old values are put back straight after the create, before settleOpening can throw, so
    // that they do not leak into later creates.
    uint32_t wasAnsi = zrtSettingSet(ZRT_SET_NEWANSI, options.ansi ? 1 : 0);
    uint32_t setting = options.ansi ? ZRT_SET_WINCP : ZRT_SET_DOSCP;
    uint32_t wasPage = zrtSettingSet(setting, page);
    WorkingOn working(path);
    int32_t rc = reinterpret_cast<DBFM_OPEN>(methods[SLOT_CREATE])(area, &request);
    zrtSettingSet(ZRT_SET_NEWANSI, wasAnsi);
    zrtSettingSet(setting, wasPage);
    settleOpening(area, rc, "cannot create " + path);
    return Table(openState(area, path, page));
}

}  // namespace zephdbf
