// Host strings: reference-counted, length-carrying, made in one allocation. Field reads make a
// string per value, so blocks of the common sizes are kept on free lists instead of going
// back to the allocator.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "driver/host_services.h"
#include "host/services/host_string.h"

namespace {

constexpr uint32_t kNoClass = 0xFFFFFFFFu;
// Capacities (bytes of text, the NUL excluded) of the pooled size classes.
constexpr uint32_t kClassCapacity[] = {15, 47, 111, 239, 495};
constexpr uint32_t kClassCount = sizeof(kClassCapacity) / sizeof(kClassCapacity[0]);
constexpr uint32_t kPoolLimit = 256;  // blocks kept per class

// A free block holds its link in its own first bytes, over the string's header, so the lists need
// no memory of their own.
struct FreeBlock {
    FreeBlock* next;
};
FreeBlock* freeLists[kClassCount];
uint32_t freeCounts[kClassCount];

// The extra byte is for the NUL. With the 16 bytes of header, capacity 15 makes a block of 32
// bytes and capacity 47 one of 64.
size_t blockSize(uint32_t capacity) {
    return offsetof(HostString, szText) + capacity + 1;
}

// Takes the smallest class that fits: 15 bytes of text use the first, 16 the second, and more than
// 495 get a block of exact size. Only uiClass is set here; the other fields may hold leftovers of
// a recycled block until make fills them.
HostString* allocate(uint32_t n) {
    for (uint32_t c = 0; c < kClassCount; ++c) {
        if (n > kClassCapacity[c]) continue;
        HostString* s;
        if (freeLists[c] != nullptr) {
            s = reinterpret_cast<HostString*>(freeLists[c]);
            freeLists[c] = freeLists[c]->next;
            --freeCounts[c];
        } else {
            s = static_cast<HostString*>(std::malloc(blockSize(kClassCapacity[c])));
            if (s == nullptr) return nullptr;
        }
        s->uiClass = c;
        return s;
    }
    HostString* s = static_cast<HostString*>(std::malloc(blockSize(n)));
    if (s != nullptr) s->uiClass = kNoClass;
    return s;
}

HostString* make(const void* bytes, uint32_t n) {
    HostString* s = allocate(n);
    if (s == nullptr) return nullptr;
    s->uiRefs = 1;
    s->uiLen = n;
    if (bytes != nullptr) {
        std::memcpy(s->szText, bytes, n);
    } else {
        // Without source bytes the text is zeroed, since a recycled block still holds old text.
        std::memset(s->szText, 0, n);
    }
    s->szText[n] = '\0';
    return s;
}

}  // namespace

extern "C" {

HostString* zrtStrFromText(const char* lpszText) {
    if (lpszText == nullptr) lpszText = "";
    return make(lpszText, static_cast<uint32_t>(std::strlen(lpszText)));
}

HostString* zrtStrFromBytes(const void* lpBytes, uint32_t n) {
    return make(lpBytes == nullptr && n == 0 ? "" : lpBytes, n);
}

// The caller gets n zero bytes to fill through zrtStrText; the length stays n whatever is written.
HostString* zrtStrNew(uint32_t n) {
    return make(nullptr, n);
}

char* zrtStrText(HostString* lpStr) {
    return lpStr == nullptr ? nullptr : lpStr->szText;
}

uint32_t zrtStrLen(HostString* lpStr) {
    return lpStr == nullptr ? 0 : lpStr->uiLen;
}

void zrtStrHold(HostString* lpStr) {
    if (lpStr != nullptr) ++lpStr->uiRefs;
}

// The last release puts a pooled block at the head of its class's list, where the next allocate of
// that class finds it first. Once 256 blocks are kept there, further ones go back to the C
// allocator, as blocks of their own always do.
void zrtStrRelease(HostString* lpStr) {
    if (lpStr == nullptr || --lpStr->uiRefs != 0) return;
    // Read before the block is relinked, because the link overwrites part of the header.
    uint32_t c = lpStr->uiClass;
    if (c != kNoClass && freeCounts[c] < kPoolLimit) {
        auto* block = reinterpret_cast<FreeBlock*>(lpStr);
        block->next = freeLists[c];
        freeLists[c] = block;
        ++freeCounts[c];
        return;
    }
    std::free(lpStr);
}

uint32_t zrtTextLen(uint64_t ulValue) {
    return zrtStrLen(reinterpret_cast<HostString*>(static_cast<uintptr_t>(ulValue)));
}

// Finds the last occurrence and returns its position counted from 1, so that 0 can mean not found.
// For "an" in "banana" the loop tries offset 4, then matches at 3 and returns 4.
uint32_t Rat(const char* lpszSearch, const char* lpszText) {
    if (lpszSearch == nullptr || lpszText == nullptr) return 0;
    size_t n = std::strlen(lpszSearch);
    size_t len = std::strlen(lpszText);
    if (n == 0 || n > len) return 0;
    // The test looks at i before the decrement, so offset 0 is still tried and the unsigned index
    // ends the loop without wrapping inside it.
    for (size_t i = len - n + 1; i-- > 0;) {
        if (std::memcmp(lpszText + i, lpszSearch, n) == 0) return static_cast<uint32_t>(i + 1);
    }
    return 0;
}

}  // extern "C"
