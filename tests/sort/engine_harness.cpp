/*
 * Runs a list of records through one complete sort: it sets up a context, names the keys and code
 * page, fills the engine's batches, collects the output through a callback and ends the context.
 * The first failing answer is kept, and it stops the feeding and the output. The folder guard
 * changes the environment of the whole process, so it has to exist before a run that may write
 * temporary files.
 */
#include "engine_harness.h"

#include <cstdlib>

namespace zt::sort {

EngineRun runEngine(const std::vector<std::string>& records, uint32_t recordLen,
                    const std::vector<Key>& keys, uint32_t memoryKiB, uint32_t codePage) {
    SortMemory memory(memoryKiB);
    EngineRun run;
    DBFSORTCTX ctx{};
    // Keeps the first non-zero answer, so a later failure, even that of the end step, can't
    // replace the one that started the trouble.
    auto step = [&](int32_t r) {
        if (run.result == 0) run.result = r;
        return r == 0;
    };
    if (!step(zrtSortInit(&ctx, uint32_t(records.size()), recordLen, uint32_t(keys.size()), 31)))
        return run;
    for (uint32_t k = 0; k < keys.size(); ++k)
        step(zrtSortKey(&ctx, k, keys[k].offset, keys[k].len, keys[k].flags));
    step(zrtSortCodePage(&ctx, codePage));
    bool ok = step(zrtSortBatchStart(&ctx));
    for (size_t i = 0; ok && i < records.size(); ++i) {
        DBFSORTBATCH* b = ctx.lpBatch;
        if (b->uiCount == b->uiCapacity) {
            ok = step(zrtSortBatchTake(&ctx)) && step(zrtSortBatchStart(&ctx));
            if (!ok) break;
            b->uiCount = 0;
        }
        records[i].copy(reinterpret_cast<char*>(b->lpBuffer) + size_t(b->uiCount) * recordLen,
                        recordLen);
        ++b->uiCount;
    }
    // The last batch is usually only partly full and no later record would hand it over, so it is
    // taken here.
    if (ok && ctx.lpBatch->uiCount > 0) ok = step(zrtSortBatchTake(&ctx));
    std::vector<std::string> sorted;
    if (ok && !records.empty()) {
        struct Sink {
            std::vector<std::string>* out;
            uint32_t len;
        } sink{&sorted, recordLen};
        ok = step(zrtSortOutput(
            &ctx, 63,
            [](DBFSORTINFO* r, const uint8_t* rec) {
                auto* s = reinterpret_cast<Sink*>(r);
                s->out->emplace_back(reinterpret_cast<const char*>(rec), s->len);
                return int32_t(0);
            },
            reinterpret_cast<DBFSORTINFO*>(&sink)));
    }
    // Reached after a failed step too, so that the context is ended on each path past a successful
    // set-up.
    step(zrtSortEnd(&ctx));
    run.output = std::move(sorted);
    zrtSortLastStats(&run.stats);
    return run;
}

TempFolder::TempFolder(const std::string& path) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) previous_ = old;
    setenv("TMPDIR", path.c_str(), 1);
}

TempFolder::~TempFolder() {
    if (had_)
        setenv("TMPDIR", previous_.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace zt::sort
