// Creating a table in another layout than the standard one: its file and its FPT memo file
// are laid out by the format module and made new (never over an existing file), then the
// table is opened through the driver like any other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/table_state.h"
#include "host/runtime.h"
#include "table/format/code_pages.h"
#include "table/format/field_kind.h"
#include "table/format/file_names.h"
#include "table/format/header.h"
#include "table/format/memo_layout.h"

namespace zephdbf {

namespace fmt = dbf::format;

namespace {

// The new table's header and descriptors (the null flags last where the fields need them).
fmt::TableLayout newLayout(const std::vector<FieldDef>& fields, const CreateOptions& options,
                           uint32_t codePage) {
    // The family decides which type letters exist here and how wide their fields are.
    const fmt::TableFamily family = familyOfLayout(options.layout);
    fmt::TableLayout layout;
    bool memo = false, variable = false;
    int32_t bits = 0;
    // Byte 0 of a record is the deletion mark, so the fields start at 1. Fields of 4 and 10 bytes
    // lie at 1 and 5, and offset then stands at 15.
    uint32_t offset = 1;
    for (const FieldDef& f : fields) {
        // The lookup gives null for a letter this family lacks. The null flags have a kind too,
        // but a caller may not ask for them: they are added below when needed.
        const fmt::FieldKind* kind = fmt::fieldKindOf(f.type, family);
        if (kind == nullptr || kind->needsObjectStore || kind->coding == fmt::Coding::kNullFlags)
            throw Error("field " + f.name + ": a table of this layout has no fields of type '" +
                        std::string(1, f.type) + "'");
        if (f.nullable && family != fmt::TableFamily::kExtended)
            throw Error("field " + f.name +
                        ": only tables of the extended layout have nullable "
                        "fields");
        // A kind with a fixed width overrides the length the caller gave.
        const uint32_t length = kind->fixedWidth != 0 ? kind->fixedWidth : f.length;
        if (const char* problem = fmt::widthProblem(*kind, length, f.decimals))
            throw Error("field " + f.name + ": " + problem);
        fmt::FieldLayout d;
        d.name = f.name;
        // The cast keeps toupper defined for bytes above 127, which are negative where char is
        // signed.
        for (char& c : d.name) c = char(std::toupper(uint8_t(c)));
        d.type = f.type;
        d.length = length;
        d.decimals = kind->hasDecimals ? f.decimals : 0;
        d.offset = offset;
        if (f.nullable) d.flags |= fmt::kFieldFlagNullable;
        if (f.type == 'Q' || f.type == 'G' || f.type == 'P') d.flags |= fmt::kFieldFlagBinary;
        // Counts the flag bits this field needs from its type and flags, so the flags must be set
        // before it and the fields taken in record order.
        fmt::takeNullBits(f.type, d.flags, &bits);
        offset += length;
        memo = memo || kind->needsMemoFile;
        variable = variable || f.type == 'V' || f.type == 'Q';
        layout.fields.push_back(std::move(d));
    }
    // The bits of all fields share one system field after the last of them. They are rounded up to
    // whole bytes: 9 bits take (9 + 7) / 8 = 2 bytes.
    if (bits > 0) {
        fmt::FieldLayout flags;
        flags.name = fmt::kNullFlagsName;
        flags.type = fmt::kNullFlagsLetter;
        flags.length = uint32_t(bits + 7) / 8;
        flags.offset = offset;
        flags.flags = fmt::kFieldFlagSystem | fmt::kFieldFlagBinary;
        layout.fields.push_back(flags);
    }
    // Counted after the null flags are added, because they have a descriptor of their own that the
    // header must hold.
    const uint32_t n = uint32_t(layout.fields.size());
    if (family == fmt::TableFamily::kExtended) {
        layout.version = variable ? 0x32 : fmt::kVersionExtended;
        layout.tableFlags = memo ? fmt::kTableFlagExtendedMemo : 0;
        layout.headerLength = fmt::kHeaderSize + fmt::kDescriptorSize * n + 1 + fmt::kBacklinkSize;
    } else {
        // The FPT version is given even when no field needs a memo file, which is why
        // otherLayoutFiles lists one for that layout in any case. Level 4 without a memo field
        // falls back to the plain version.
        layout.version = family == fmt::TableFamily::kFptMemo ? fmt::kVersionFptMemo
                         : memo                               ? fmt::kVersionLevel4Memo
                                                              : fmt::kVersionPlain;
        layout.headerLength = fmt::newHeaderLength(n);
    }
    layout.recordLength = uint32_t(layout.fieldsWidth());
    if (layout.recordLength > fmt::kMaxLength16 || layout.headerLength > fmt::kMaxLength16)
        throw Error("the record or the header would be longer than 65535 bytes");
    layout.languageByte = fmt::languageByteOfCodePage(codePage);
    return layout;
}

// The bytes of a table with no records: the header, then one byte for the end-of-file mark, hence
// headerLength + 1. Whatever is not set here stays zero.
std::vector<uint8_t> tableBytes(const fmt::TableLayout& layout) {
    std::vector<uint8_t> bytes(layout.headerLength + 1, 0);
    fmt::writeHeader(layout, bytes.data());
    fmt::putDateBytes(bytes.data(), zrtDateToText(zrtToday()));
    for (size_t i = 0; i < layout.fields.size(); ++i)
        fmt::writeDescriptor(layout.fields[i], bytes.data() + fmt::kHeaderSize + 32 * i,
                             layout.family());
    bytes[fmt::kHeaderSize + 32 * layout.fields.size()] = fmt::kTerminator;
    bytes.back() = fmt::kEndOfFile;
    return bytes;
}

// Makes a new file of these bytes; never opens an existing one or follows a link.
void writeNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The mode is narrowed by the process's umask, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Copied first, because building the message may change errno.
        const int os = errno;
        throw Error("cannot create " + path + ": " + std::strerror(os), 1004, 20, uint32_t(os),
                    path);
    }
    size_t done = 0;
    // A write may take fewer bytes than it was given, so the loop goes on from where the last one
    // stopped. An interrupted call is repeated; a result of 0 ends the loop, which could otherwise
    // spin for ever.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Kept before close, which may set errno itself.
    const int os = errno;
    // Closed on the failure path too, so the descriptor does not leak. A failing close counts as a
    // failed write, since some file systems report lost data only then.
    const bool closed = ::close(fd) == 0;
    // A partly written file is removed; left in place, it would make the next attempt fail on
    // O_EXCL.
    if (done != bytes.size() || !closed) {
        ::unlink(path.c_str());
        throw Error(
            "cannot write " + path + ": " + std::strerror(done != bytes.size() ? os : errno), 1004,
            20, uint32_t(os), path);
    }
}

}  // namespace

fmt::TableFamily familyOfLayout(Layout layout) {
    switch (layout) {
        case Layout::Standard:
            break;
        case Layout::Extended:
            return fmt::TableFamily::kExtended;
        case Layout::FptMemo:
            return fmt::TableFamily::kFptMemo;
        case Layout::Level4:
            return fmt::TableFamily::kLevel4;
    }
    // Reached for the standard layout and for a value outside the enumeration.
    return fmt::TableFamily::kStandard;
}

Layout layoutToCreate(uint8_t version) {
    switch (fmt::tableFamilyOf(version)) {
        case fmt::TableFamily::kExtended:
            return Layout::Extended;
        case fmt::TableFamily::kFptMemo:
            return Layout::FptMemo;
        case fmt::TableFamily::kLevel4:
            // A level 4 table without the memo bit is made as a standard one, matching newLayout,
            // which gives both the plain version.
            return (version & fmt::kVersionMemo) != 0 ? Layout::Level4 : Layout::Standard;
        case fmt::TableFamily::kStandard:
        case fmt::TableFamily::kLevel7:  // not written: its copies are standard tables
            break;
    }
    return Layout::Standard;
}

std::vector<std::string> otherLayoutFiles(const std::string& path,
                                          const std::vector<FieldDef>& fields, Layout layout) {
    // The table comes first and its memo file, if any, second: createInLayout takes them by
    // position.
    const std::string table = fmt::withDefaultExtension(path, ".DBF");
    bool memo = layout == Layout::FptMemo;
    for (const FieldDef& f : fields) {
        const fmt::FieldKind* kind = fmt::fieldKindOf(f.type, familyOfLayout(layout));
        // A type this layout lacks is passed over without an error here; newLayout is what refuses
        // it.
        memo = memo || (kind != nullptr && kind->needsMemoFile);
    }
    std::vector<std::string> files{table};
    if (memo)
        files.push_back(fmt::memoFileName(
            table, layout == Layout::Level4 ? fmt::kMemoExtension : fmt::kFptExtension));
    return files;
}

void createInLayout(const std::string& path, const std::vector<FieldDef>& fields,
                    const CreateOptions& options, uint32_t codePage) {
    // Laid out before anything touches the disk, so a bad field throws with no file made.
    const fmt::TableLayout layout = newLayout(fields, options, codePage);
    const std::vector<std::string> files = otherLayoutFiles(path, fields, options.layout);
    writeNewFile(files[0], tableBytes(layout));
    if (files.size() < 2) return;
    // The memo layout a new table of its version gets, as the driver gives one it creates.
    const fmt::MemoLayout* memo = &fmt::level3MemoLayout();
    // Chosen from the version and flags just written into the table's header, so that the two
    // files agree.
    switch (fmt::newMemoLayoutOfTable(layout.version, layout.tableFlags)) {
        case fmt::MemoLayoutKind::kFpt:
            memo = fmt::fptMemoLayout(fmt::kFptNewBlockSize);
            break;
        case fmt::MemoLayoutKind::kLevel4:
            memo = fmt::level4MemoLayout(512);
            break;
        default:
            break;
    }
    // A new memo file is its header alone, without blocks.
    std::vector<uint8_t> header(memo->headerSize());
    memo->newHeader(header.data());
    try {
        // If this fails, for instance because a memo file of that name exists, the new table is
        // removed as well, so no table is left without its memo file. The existing memo file is
        // not touched, since writeNewFile fails at open, before its own clean-up.
        writeNewFile(files[1], header);
    } catch (...) {
        ::unlink(files[0].c_str());
        throw;
    }
}

}  // namespace zephdbf
