// The readable one-line text of an error record: what went wrong in plain words, the file,
// the OS error's text and the codes, e.g.
//   cannot open /x/cust.dbf: No such file or directory (1101/21)
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/error_codes.h"
#include "host/generic/generic_area.h"

namespace zrt::generic {
namespace {

// How the file name joins the words: after them ("cannot open FILE") or before them
// ("FILE: table is read-only").
enum class Join { Object, Subject };

struct Phrase {
    uint32_t sub;       // 0: any sub-code
    uint32_t gen;       // 0: any general code
    const char* words;  // "%o" stands for the operation name
    Join join;
};

// Exact pairs first, then sub-codes alone, then general codes alone.
constexpr Phrase kPhrases[] = {
    {DBF_SUB_OPEN_TABLE, DBF_GEN_OPEN, "cannot open", Join::Object},
    {DBF_SUB_OPEN_MEMO, DBF_GEN_OPEN, "cannot open", Join::Object},
    {DBF_SUB_OPEN_MEMO, DBF_GEN_CORRUPT, "memo file unreadable", Join::Subject},
    {DBF_SUB_CREATE_TABLE, DBF_GEN_CREATE, "cannot create", Join::Object},
    {DBF_SUB_CREATE_MEMO, DBF_GEN_CREATE, "cannot create", Join::Object},
    {DBF_SUB_READ_RECORD, DBF_GEN_READ, "cannot read a record of", Join::Object},
    {DBF_SUB_WRITE, DBF_GEN_WRITE, "cannot write to", Join::Object},
    {DBF_SUB_WRITE, DBF_GEN_CORRUPT, "cannot write the header of", Join::Object},
    {DBF_SUB_WRITE, DBF_GEN_DATA_TYPE, "memo text refused", Join::Subject},
    {DBF_SUB_READ_DESCRIPTORS, DBF_GEN_CORRUPT, "cannot read the field descriptors of",
     Join::Object},
    {DBF_SUB_READ_HEADER, DBF_GEN_CORRUPT, "cannot read the header of", Join::Object},
    {DBF_SUB_INTERFACE, DBF_GEN_OPEN, "the host's interface version is too old for", Join::Object},
    {DBF_SUB_DATA_TYPE, DBF_GEN_CREATE, "cannot define the fields of", Join::Object},
    {DBF_SUB_DATA_TYPE, DBF_GEN_DATA_WIDTH, "cannot define the fields of", Join::Object},
    {DBF_SUB_DATA_TYPE, DBF_GEN_DATA_TYPE, "wrong data type", Join::Subject},
    {DBF_SUB_DATA_WIDTH, DBF_GEN_DATA_WIDTH, "value does not fit its field", Join::Subject},
    {DBF_SUB_UNLOCKED, DBF_GEN_UNLOCKED, "record is not locked", Join::Subject},
    {DBF_SUB_EXCLUSIVE, DBF_GEN_SHARED, "needs exclusive use", Join::Subject},
    {DBF_SUB_APPEND, DBF_GEN_APPEND_LOCK, "append lock refused", Join::Subject},
    {DBF_SUB_APPEND, DBF_GEN_DATA_WIDTH, "cannot append to", Join::Object},
    {DBF_SUB_READ_ONLY, DBF_GEN_READ_ONLY, "table is read-only", Join::Subject},
    {DBF_SUB_SORT_READ, DBF_GEN_SORT, "sort cannot read a record", Join::Subject},
    {DBF_SUB_SORT_START, DBF_GEN_SORT, "sort engine cannot start", Join::Subject},
    {DBF_SUB_SORT_BATCH, DBF_GEN_SORT, "sort engine refused a batch of records", Join::Subject},
    {DBF_SUB_SORT_PLACE, DBF_GEN_SORT, "sort cannot place a record in its target", Join::Subject},
    {DBF_SUB_SORT_FINISH, DBF_GEN_SORT, "sort engine cannot finish", Join::Subject},
    {DBF_SUB_NO_MEMORY, DBF_GEN_NO_MEMORY, "out of memory", Join::Subject},
    {ZRT_SUB_UNSUPPORTED, 0, "%o is not supported by this work area", Join::Subject},
    {ZRT_SUB_ARGUMENT, 0, "bad argument to %o", Join::Subject},
    {ZRT_SUB_MEMORY, 0, "out of memory in %o", Join::Subject},
    {ZRT_SUB_FIELDLIST, 0, "%o: no room in the field list", Join::Subject},
    {ZRT_SUB_RELATION, 0, "%o refused: the relation would lead back to itself", Join::Subject},
    {ZRT_SUB_CONDITION, 0, "%o: the condition cannot be evaluated", Join::Subject},
    {ZRT_SUB_TRANSFER, 0, "%o: fields of one name have types that cannot be copied", Join::Subject},
    {ZRT_SUB_FIELDNAME, 0, "%o: a field has no name", Join::Subject},
    {DBF_SUB_OPEN_TABLE, 0, "cannot open", Join::Object},
    {DBF_SUB_CREATE_TABLE, 0, "cannot create", Join::Object},
    {0, DBF_GEN_SORT, "sort failed", Join::Subject},
    {0, DBF_GEN_CREATE, "cannot create", Join::Object},
    {0, DBF_GEN_OPEN, "cannot open", Join::Object},
    {0, DBF_GEN_READ, "cannot read", Join::Object},
    {0, DBF_GEN_WRITE, "cannot write to", Join::Object},
    {0, DBF_GEN_CORRUPT, "header or field descriptors unusable", Join::Subject},
    {0, DBF_GEN_DATA_TYPE, "wrong data type", Join::Subject},
    {0, DBF_GEN_DATA_WIDTH, "value does not fit its field", Join::Subject},
    {0, DBF_GEN_SHARED, "shared use not allowed", Join::Subject},
    {0, DBF_GEN_UNLOCKED, "record is not locked", Join::Subject},
    {0, DBF_GEN_READ_ONLY, "table is read-only", Join::Subject},
    {0, DBF_GEN_APPEND_LOCK, "append lock refused", Join::Subject},
    {0, DBF_GEN_NO_MEMORY, "out of memory", Join::Subject},
    {0, ZRT_GEN_ARGUMENT, "bad argument", Join::Subject},
    {0, ZRT_GEN_MEMORY, "out of memory", Join::Subject},
    {0, ZRT_GEN_UNSUPPORTED, "operation not supported", Join::Subject},
};

const Phrase* findPhrase(uint32_t sub, uint32_t gen) {
    for (const Phrase& p : kPhrases) {
        if (p.sub == sub && p.gen == gen) return &p;
    }
    for (const Phrase& p : kPhrases) {
        if (p.sub == sub && p.sub != 0 && p.gen == 0) return &p;
    }
    for (const Phrase& p : kPhrases) {
        if (p.sub == 0 && p.gen == gen) return &p;
    }
    return nullptr;
}

std::string withOperation(const char* words, const std::string& operation) {
    std::string out;
    for (const char* c = words; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 'o') {
            out += operation.empty() ? "the operation" : operation;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

// The OS error in words. The file service refuses an open with EBUSY only when the file is
// open elsewhere in a share mode that excludes this one; the system's own words for that
// ("Device or resource busy") would not tell a user what happened.
std::string osErrorText(const DBFERROR& error) {
    const bool open = error.uiGenCode == DBF_GEN_CREATE || error.uiGenCode == DBF_GEN_OPEN;
    if (open && error.uiOsCode == EBUSY) return "in use by another program";
    return std::strerror(int(error.uiOsCode));
}

}  // namespace

std::string describeError(const DBFERROR& error) {
    if (error.uiSubCode == 0 && error.uiGenCode == 0 && error.uiOsCode == 0) return {};
    const std::string file = error.lpszFile != nullptr ? error.lpszFile : "";
    const std::string operation =
        error.lpOperation != nullptr ? zrtStrText(error.lpOperation) : std::string();

    const Phrase* phrase = findPhrase(error.uiSubCode, error.uiGenCode);
    const bool namesOperation = phrase != nullptr && std::strstr(phrase->words, "%o") != nullptr;
    const std::string words = phrase != nullptr ? withOperation(phrase->words, operation) : "error";

    std::string text;
    if (file.empty()) {
        text = words;
    } else if (phrase != nullptr && phrase->join == Join::Object) {
        text = words + " " + file;
    } else {
        text = file + ": " + words;
    }
    // Word 13 holds either the failing method's name or a reason in words.
    if (!namesOperation && !operation.empty()) {
        text += operation.rfind("_dbf", 0) == 0 ? " in " + operation : ": " + operation;
    }
    if (error.uiOsCode != 0) text += ": " + osErrorText(error);
    text += " (" + std::to_string(error.uiSubCode) + "/" + std::to_string(error.uiGenCode) + ")";
    return text;
}

}  // namespace zrt::generic
