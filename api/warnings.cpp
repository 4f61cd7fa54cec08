// Warnings: the host's assertion reports and the program's own notices, named by the file
// the call worked on, handed to the program's handler or kept in a list.
#include "api/warnings.h"

#include <map>
#include <utility>

#include "api/table_state.h"
#include "host/runtime.h"

namespace zephdbf {

namespace {

// What the driver calls of this thread work on: a table's area, or a path being opened. One
// thread-local record, so that marking a call (every move and read) looks it up once. Kept
// in the static TLS block: a plain load, where the general model would call into the dynamic
// loader on every call (its 16 bytes fit the room glibc keeps for libraries loaded later).
struct Working {
    const AREA* area = nullptr;
    const std::string* path = nullptr;
};
[[gnu::tls_model("initial-exec")]] thread_local Working working;

std::map<const AREA*, std::string>& areaPaths() {
    static std::map<const AREA*, std::string> paths;
    return paths;
}

std::string fileWorkedOn() {
    const Working& w = working;
    if (w.path != nullptr) return *w.path;
    auto found = areaPaths().find(w.area);
    return found != areaPaths().end() ? found->second : std::string();
}

}  // namespace

WorkingOn::WorkingOn(const AREA* area) {
    Working& w = working;
    previousArea_ = std::exchange(w.area, area);
    previousPath_ = std::exchange(w.path, nullptr);
}

WorkingOn::WorkingOn(const std::string& path) {
    Working& w = working;
    previousArea_ = std::exchange(w.area, nullptr);
    previousPath_ = std::exchange(w.path, &path);
}

WorkingOn::~WorkingOn() {
    Working& w = working;
    w.area = previousArea_;
    w.path = previousPath_;
}

void rememberAreaPath(const AREA* area, const std::string& path) {
    areaPaths()[area] = path;
}

void forgetAreaPath(const AREA* area) {
    areaPaths().erase(area);
}

void Runtime::Warnings::raise(Warning w) {
    if (handler) {
        handler(w);
    } else {
        kept.push_back(std::move(w));
    }
}

// The driver's message is written for users; its check's expression and place are not.
void Runtime::Warnings::fromAssertion(const char* expr, const char* message, const char* source,
                                      uint32_t line, void* cargo) {
    std::string text =
        *message != '\0' ? message : "an internal check of the driver failed; the work went on";
    std::string detail = std::string(source) + ":" + std::to_string(line) + ": " + expr;
    // A program's handler that throws must not unwind through the driver.
    callBack([&] { static_cast<Warnings*>(cargo)->raise({fileWorkedOn(), text, detail}); });
}

void Runtime::installWarnings() {
    warnings_ = std::make_unique<Warnings>();
    warnings_->previousHandler =
        zrtSetAssertHandler(&Warnings::fromAssertion, warnings_.get(), &warnings_->previousCargo);
}

void Runtime::removeWarnings() {
    zrtSetAssertHandler(warnings_->previousHandler, warnings_->previousCargo, nullptr);
}

void Runtime::setWarningHandler(WarningHandler handler) {
    warnings_->handler = std::move(handler);
}

const std::vector<Warning>& Runtime::warnings() const {
    return warnings_->kept;
}

void Runtime::clearWarnings() {
    warnings_->kept.clear();
}

void Runtime::warn(std::string file, std::string text, std::string detail) {
    warnings_->raise({std::move(file), std::move(text), std::move(detail)});
}

}  // namespace zephdbf
