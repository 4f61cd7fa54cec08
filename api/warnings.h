// The state behind a runtime's warnings (api/warnings.cpp).
#ifndef ZEPHDBF_API_WARNINGS_H
#define ZEPHDBF_API_WARNINGS_H

#include <vector>

#include "host/runtime.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf {

// Where a runtime's warnings go: the program's handler, else the kept list; and the
// assertion handler it replaced in the host, put back when the runtime goes.
struct Runtime::Warnings {
    WarningHandler handler;
    std::vector<Warning> kept;
    ZRTASSERTHANDLER previousHandler = nullptr;
    void* previousCargo = nullptr;

    void raise(Warning w);
    // The host's assertion handler (cargo: the Warnings).
    static void fromAssertion(const char* expr, const char* message, const char* source,
                              uint32_t line, void* cargo);
};

}  // namespace zephdbf

#endif
