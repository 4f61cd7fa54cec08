// The C functions of the host's structured storage over the in-memory tree of an open
// compound file (host/storage/compound_document.h).
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "host/codepage/codepage.h"
#include "host/storage/compound_document.h"
#include "host/storage/storage.h"

using namespace zrt::cfb;

struct HostStorage {
    uint32_t refs = 1;
    std::shared_ptr<Document> doc;
    NodePtr node;
    bool root = false;
    uint32_t level = 0;  // how deep the storage lies below the root
};

struct HostStream {
    uint32_t refs = 1;
    std::shared_ptr<Document> doc;
    NodePtr node;
    uint64_t pos = 0;
};

namespace {

// The largest stream a version-3 file can hold.
constexpr uint64_t kMaxStreamSize = 0x7FFFFFFF;

bool toName(const char16_t* w, std::u16string& name) {
    if (!w) return false;
    name.clear();
    name.reserve(kMaxNameUnits + 1);  // one allocation for any name that can be valid
    while (*w && name.size() <= kMaxNameUnits) name.push_back(*w++);
    return validName(name);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The file system's name of a UTF-16 name. A name made from a host text through the Windows
// code page (MultiByteToWideChar) goes back to exactly the bytes it came from, so that the
// store lies beside its table whatever bytes the table's name holds; characters the page
// lacks are written as UTF-8.
bool toPath(const char16_t* w, std::string& path) {
    if (!w || !*w) return false;
    uint32_t page = zrtSettingGet(ZRT_SET_WINCP);
    bool known = zrt::codepage::known(page);
    path.clear();
    for (; *w; ++w) {
        char32_t c = *w;
        if (c >= 0xD800 && c <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(w[1]) - 0xDC00);
            ++w;
        }
        uint8_t b = 0;
        if (c < 0x80) {
            path.push_back(char(c));
        } else if (known ? zrt::codepage::fromUnicode(page, c, &b) : c < 0x100) {
            path.push_back(char(known ? b : uint8_t(c)));
        } else {
            appendUtf8(path, c);
        }
    }
    return true;
}

HostStorage* newStorage(const std::shared_ptr<Document>& doc, const NodePtr& node, bool root,
                        uint32_t level) {
    HostStorage* s = new (std::nothrow) HostStorage;
    if (!s) return nullptr;
    s->doc = doc;
    s->node = node;
    s->root = root;
    s->level = level;
    return s;
}

HostStream* newStream(const std::shared_ptr<Document>& doc, const NodePtr& node) {
    HostStream* s = new (std::nothrow) HostStream;
    if (!s) return nullptr;
    s->doc = doc;
    s->node = node;
    return s;
}

int32_t rootOf(int32_t r, const std::shared_ptr<Document>& doc, HostStorage** out) {
    if (r != kStgOk) return r;
    *out = newStorage(doc, doc->root(), true, 0);
    return *out ? kStgOk : kStgNoMemory;
}

// Makes (or with STGM_CREATE replaces) a child of a storage.
int32_t makeChild(HostStorage* stg, const char16_t* wname, uint32_t mode, uint8_t type,
                  NodePtr& out) {
    std::u16string name;
    if (!stg) return kStgInvalidPointer;
    if (!toName(wname, name)) return kStgInvalidName;
    if (!stg->doc->writable()) return kStgAccessDenied;
    auto& children = stg->node->children;
    auto it = children.find(name);
    if (it != children.end() && (mode & STGM_CREATE) == 0) return kStgFileExists;
    try {
        auto node = std::make_shared<Node>();
        node->name = name;
        node->type = type;
        if (it != children.end()) children.erase(it);
        children.emplace(name, node);
        stg->doc->markChanged();
        out = node;
    } catch (const std::bad_alloc&) {
        return kStgNoMemory;
    }
    return kStgOk;
}

int32_t findChild(HostStorage* stg, const char16_t* wname, uint8_t type, NodePtr& out) {
    std::u16string name;
    if (!stg) return kStgInvalidPointer;
    if (!toName(wname, name)) return kStgInvalidName;
    auto it = stg->node->children.find(name);
    if (it == stg->node->children.end() ||
        (it->second->type == kTypeStream) != (type == kTypeStream))
        return kStgFileNotFound;
    out = it->second;
    return kStgOk;
}

}  // namespace

extern "C" {

int32_t StgCreateDocfile(const char16_t* lpwszName, uint32_t uiMode, uint32_t,
                         HostStorage** lplpStorage) {
    std::string path;
    if (!lplpStorage) return kStgInvalidPointer;
    *lplpStorage = nullptr;
    failWith(kStgOk, 0, {});
    if (!toPath(lpwszName, path)) return kStgInvalidName;
    std::shared_ptr<Document> doc;
    return rootOf(Document::create(path, uiMode, doc), doc, lplpStorage);
}

int32_t StgOpenStorage(const char16_t* lpwszName, HostStorage*, uint32_t uiMode, void*, uint32_t,
                       HostStorage** lplpStorage) {
    std::string path;
    if (!lplpStorage) return kStgInvalidPointer;
    *lplpStorage = nullptr;
    failWith(kStgOk, 0, {});
    if (!toPath(lpwszName, path)) return kStgInvalidName;
    std::shared_ptr<Document> doc;
    return rootOf(Document::open(path, uiMode, doc), doc, lplpStorage);
}

int32_t IStorage_CreateStream(HostStorage* lpStg, const char16_t* lpwszName, uint32_t uiMode,
                              HostStream** lplpStream) {
    if (!lplpStream) return kStgInvalidPointer;
    *lplpStream = nullptr;
    NodePtr node;
    int32_t r = makeChild(lpStg, lpwszName, uiMode, kTypeStream, node);
    if (r != kStgOk) return r;
    *lplpStream = newStream(lpStg->doc, node);
    return *lplpStream ? kStgOk : kStgNoMemory;
}

int32_t IStorage_OpenStream(HostStorage* lpStg, const char16_t* lpwszName, uint32_t,
                            HostStream** lplpStream) {
    if (!lplpStream) return kStgInvalidPointer;
    *lplpStream = nullptr;
    NodePtr node;
    int32_t r = findChild(lpStg, lpwszName, kTypeStream, node);
    if (r != kStgOk) return r;
    *lplpStream = newStream(lpStg->doc, node);
    return *lplpStream ? kStgOk : kStgNoMemory;
}

int32_t IStorage_CreateStorage(HostStorage* lpStg, const char16_t* lpwszName, uint32_t uiMode,
                               HostStorage** lplpStorage) {
    if (!lplpStorage) return kStgInvalidPointer;
    *lplpStorage = nullptr;
    NodePtr node;
    // A store nested deeper than any reader accepts is never written.
    if (lpStg && lpStg->level >= kMaxStorageDepth)
        return failWith(kStgInvalidFunction, 0, tooDeepText());
    int32_t r = makeChild(lpStg, lpwszName, uiMode, kTypeStorage, node);
    if (r != kStgOk) return r;
    *lplpStorage = newStorage(lpStg->doc, node, false, lpStg->level + 1);
    return *lplpStorage ? kStgOk : kStgNoMemory;
}

int32_t IStorage_OpenStorage(HostStorage* lpStg, const char16_t* lpwszName, uint32_t,
                             HostStorage** lplpStorage) {
    if (!lplpStorage) return kStgInvalidPointer;
    *lplpStorage = nullptr;
    NodePtr node;
    int32_t r = findChild(lpStg, lpwszName, kTypeStorage, node);
    if (r != kStgOk) return r;
    *lplpStorage = newStorage(lpStg->doc, node, false, lpStg->level + 1);
    return *lplpStorage ? kStgOk : kStgNoMemory;
}

int32_t IStorage_DestroyElement(HostStorage* lpStg, const char16_t* lpwszName) {
    std::u16string name;
    if (!lpStg) return kStgInvalidPointer;
    if (!toName(lpwszName, name)) return kStgInvalidName;
    if (!lpStg->doc->writable()) return kStgAccessDenied;
    // Streams and storages still open on the element keep their node, detached from the tree.
    if (!lpStg->node->children.erase(name)) return kStgFileNotFound;
    lpStg->doc->markChanged();
    return kStgOk;
}

int32_t IStorage_RenameElement(HostStorage* lpStg, const char16_t* lpwszOldName,
                               const char16_t* lpwszNewName) {
    std::u16string from, to;
    if (!lpStg) return kStgInvalidPointer;
    if (!toName(lpwszOldName, from) || !toName(lpwszNewName, to)) return kStgInvalidName;
    if (!lpStg->doc->writable()) return kStgAccessDenied;
    auto& children = lpStg->node->children;
    auto it = children.find(from);
    if (it == children.end()) return kStgFileNotFound;
    auto taken = children.find(to);
    if (taken != children.end() && taken != it) return kStgFileExists;
    // The node's copy of the name is made before the tree changes: a refused allocation
    // leaves the element under its old name, and the moves below cannot fail.
    std::u16string nodeName;
    try {
        nodeName = to;
    } catch (const std::bad_alloc&) {
        return kStgNoMemory;
    }
    auto entry = children.extract(it);
    entry.key() = std::move(to);
    entry.mapped()->name = std::move(nodeName);
    children.insert(std::move(entry));
    lpStg->doc->markChanged();
    return kStgOk;
}

int32_t IStorage_Commit(HostStorage* lpStg, uint32_t) {
    if (!lpStg) return kStgInvalidPointer;
    return lpStg->root ? lpStg->doc->commit() : kStgOk;
}

int32_t IStorage_LockUpdate(HostStorage* lpRoot) {
    if (!lpRoot || !lpRoot->root) return kStgInvalidPointer;
    return lpRoot->doc->lockForUpdate();
}

void IStorage_UnlockUpdate(HostStorage* lpRoot) {
    if (lpRoot && lpRoot->root) lpRoot->doc->unlockUpdate();
}

int32_t IStorage_Revert(HostStorage* lpRoot) {
    if (!lpRoot || !lpRoot->root) return kStgInvalidPointer;
    return lpRoot->doc->revert();
}

int32_t IStorage_Refresh(HostStorage* lpRoot) {
    if (!lpRoot || !lpRoot->root) return kStgInvalidPointer;
    return lpRoot->doc->refresh();
}

uint32_t StgLastFailure(const char** lplpszWhy) {
    if (lplpszWhy) *lplpszWhy = lastFailure().why.c_str();
    return lastFailure().osError;
}

uint32_t IStorage_AddRef(HostStorage* lpStg) {
    return lpStg ? ++lpStg->refs : 0;
}

uint32_t IStorage_Release(HostStorage* lpStg) {
    if (!lpStg) return 0;
    uint32_t left = --lpStg->refs;
    if (left == 0) delete lpStg;
    return left;
}

int32_t IStorage_EnumElements(HostStorage* lpStg, STGVISIT lpfnVisit, void* lpCargo) {
    if (!lpStg || !lpfnVisit) return kStgInvalidPointer;
    for (const auto& kv : lpStg->node->children) {
        const Node& n = *kv.second;
        lpfnVisit(lpCargo, n.name.c_str(), n.isStream() ? STGTY_STREAM : STGTY_STORAGE, n.size());
    }
    return kStgOk;
}

int32_t IStream_Seek(HostStream* lpStm, int64_t lMove, uint32_t uiOrigin, uint64_t* lpulNew) {
    if (!lpStm) return kStgInvalidPointer;
    int64_t base;
    switch (uiOrigin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = int64_t(lpStm->pos);
            break;
        case STREAM_SEEK_END:
            base = int64_t(lpStm->node->size());
            break;
        default:
            return kStgInvalidFunction;
    }
    if ((lMove < 0 && base + lMove < 0) || (lMove > 0 && lMove > INT64_MAX - base))
        return kStgInvalidFunction;
    lpStm->pos = uint64_t(base + lMove);
    if (lpulNew) *lpulNew = lpStm->pos;
    return kStgOk;
}

int32_t IStream_Read(HostStream* lpStm, void* lpBuf, uint32_t n, uint32_t* lpuiRead) {
    if (lpuiRead) *lpuiRead = 0;
    if (!lpStm || (!lpBuf && n)) return kStgInvalidPointer;
    const Node& node = *lpStm->node;
    uint64_t size = node.size();
    uint64_t avail = lpStm->pos < size ? size - lpStm->pos : 0;
    uint32_t got = avail < n ? uint32_t(avail) : n;
    if (got == 0) return kStgOk;
    if (node.inFile()) {
        if (!readFromFile(node, lpStm->pos, static_cast<uint8_t*>(lpBuf), got))
            return kStgReadFault;
    } else {
        std::memcpy(lpBuf, node.data.data() + lpStm->pos, got);
    }
    lpStm->pos += got;
    if (lpuiRead) *lpuiRead = got;
    return kStgOk;
}

int32_t IStream_Write(HostStream* lpStm, const void* lpBuf, uint32_t n, uint32_t* lpuiWritten) {
    if (lpuiWritten) *lpuiWritten = 0;
    if (!lpStm || (!lpBuf && n)) return kStgInvalidPointer;
    if (!lpStm->doc->writable()) return kStgAccessDenied;
    if (n == 0) return kStgOk;
    if (!loadIntoMemory(*lpStm->node)) return kStgReadFault;
    auto& data = lpStm->node->data;
    if (lpStm->pos > kMaxStreamSize || n > kMaxStreamSize - lpStm->pos) return kStgMediumFull;
    try {
        if (lpStm->pos + n > data.size()) data.resize(size_t(lpStm->pos + n), 0);
    } catch (const std::bad_alloc&) {
        return kStgNoMemory;
    }
    std::memcpy(data.data() + lpStm->pos, lpBuf, n);
    lpStm->doc->markChanged();
    lpStm->pos += n;
    if (lpuiWritten) *lpuiWritten = n;
    return kStgOk;
}

int32_t IStream_SetSize(HostStream* lpStm, uint64_t ulSize) {
    if (!lpStm) return kStgInvalidPointer;
    if (!lpStm->doc->writable()) return kStgAccessDenied;
    if (ulSize > kMaxStreamSize) return kStgMediumFull;
    if (!loadIntoMemory(*lpStm->node)) return kStgReadFault;
    try {
        lpStm->node->data.resize(size_t(ulSize), 0);
        lpStm->doc->markChanged();
    } catch (const std::bad_alloc&) {
        return kStgNoMemory;
    }
    return kStgOk;
}

int32_t IStream_Size(HostStream* lpStm, uint64_t* lpulSize) {
    if (!lpStm || !lpulSize) return kStgInvalidPointer;
    *lpulSize = lpStm->node->size();
    return kStgOk;
}

int32_t IStream_Commit(HostStream* lpStm, uint32_t) {
    return lpStm ? kStgOk : kStgInvalidPointer;
}

uint32_t IStream_AddRef(HostStream* lpStm) {
    return lpStm ? ++lpStm->refs : 0;
}

uint32_t IStream_Release(HostStream* lpStm) {
    if (!lpStm) return 0;
    uint32_t left = --lpStm->refs;
    if (left == 0) delete lpStm;
    return left;
}

}  // extern "C"
