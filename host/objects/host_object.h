// The host's object: reference counted, with a type text. The one kind the host ships is a
// typed byte blob; it saves itself into a sub-storage as two streams, kTypeStreamName (the
// type text) and kContentsStreamName (the bytes).
#ifndef ZEPHDBF_HOST_OBJECTS_HOST_OBJECT_H
#define ZEPHDBF_HOST_OBJECTS_HOST_OBJECT_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/dbf.h"

struct HostObject {
    std::atomic<uint32_t> refs{1};
    std::string typeText;
    std::vector<uint8_t> bytes;
};

namespace zrt::objects {

constexpr const char16_t* kTypeStreamName = u"TypeText";
constexpr const char16_t* kContentsStreamName = u"Contents";

}  // namespace zrt::objects

#endif
