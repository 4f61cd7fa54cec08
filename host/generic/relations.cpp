// Relations between work areas: a parent keeps its child relations in AREA.lpChildRelations;
// when it moves, each child is told (its child-sync, slot 51) and follows the record that the
// relation's key names. A child keeps the relations it belongs to, so that closing either end
// ends the relation and leaves no dangling record behind.
#include <algorithm>

#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {
namespace {

// True when `target` is `from` or one of its children, children's children and so on.
bool reaches(AREA* from, AREA* target) {
    if (from == target) return true;
    for (DBFRELINFO* rel = from->lpChildRelations; rel != nullptr; rel = rel->lpNext) {
        if (reaches(rel->lpaChild, target)) return true;
    }
    return false;
}

void unlinkFromParent(DBFRELINFO* rel) {
    for (DBFRELINFO** link = &rel->lpaParent->lpChildRelations; *link != nullptr;
         link = &(*link)->lpNext) {
        if (*link == rel) {
            *link = rel->lpNext;
            rel->lpNext = nullptr;
            return;
        }
    }
}

// Tells the child that the relation ends (its child-end may still carry out a pending move
// through the relation, so the record is freed only afterwards).
void endRelation(DBFRELINFO* rel) {
    callSlot<DBFM_REL>(rel->lpaChild, SLOT_CHILDEND, rel);
    zrtFree(rel);
}

// The record number the child goes to: what the key gave, 0 (the phantom) when the key failed
// or the parent is at the end of the file.
uint32_t targetRecord(AREA* child, DBFRELINFO* rel, int32_t evalResult) {
    if (evalResult != 0 || rel->lpaParent->fEof != 0) return 0;
    const DBFVALUE& key = child->valResult;
    if (key.uiType == DBF_T_INTEGER) return uint32_t(key.ulValue);  // record numbers: unsigned
    if (key.uiType != DBF_T_NUMBER) return 0;
    const double n = zrtValueDouble(&key);
    return n >= 1 && n <= double(UINT32_MAX) ? uint32_t(n) : 0;
}

}  // namespace

int32_t childStart(AREA* lpa, DBFRELINFO* lpRel) {
    GenericArea* s = state(lpa);
    if (s == nullptr || lpRel == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, 0, "child-start");
    }
    auto& list = s->parentRelations;
    if (std::find(list.begin(), list.end(), lpRel) == list.end()) list.push_back(lpRel);
    return 0;
}

int32_t childEnd(AREA* lpa, DBFRELINFO* lpRel) {
    if (GenericArea* s = state(lpa)) {
        auto& list = s->parentRelations;
        list.erase(std::remove(list.begin(), list.end(), lpRel), list.end());
    }
    return 0;
}

// For a driver without lazy relations: the child follows at once.
int32_t childSync(AREA* lpa, DBFRELINFO* lpRel) {
    if (lpRel == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, 0, "child-sync");
    }
    const int32_t evalResult = callSlot<DBFM_REL>(lpa, SLOT_RELEVAL, lpRel);
    const int32_t rc = callSlot<DBFM_ULONG>(lpa, SLOT_GOTO, targetRecord(lpa, lpRel, evalResult));
    lpa->fBof = 0;
    lpa->fFound = lpa->fEof == 0 ? 1 : 0;
    return rc;
}

int32_t syncChildren(AREA* lpa) {
    int32_t result = 0;
    for (DBFRELINFO* rel = lpa->lpChildRelations; rel != nullptr; rel = rel->lpNext) {
        const int32_t rc = callSlot<DBFM_REL>(rel->lpaChild, SLOT_CHILDSYNC, rel);
        if (result == 0) result = rc;
    }
    return result;
}

// The generic child-sync moves at once, so nothing is ever left pending.
int32_t forceRelation(AREA* /*lpa*/) {
    return 0;
}

int32_t relationEval(AREA* lpa, DBFRELINFO* lpRel) {
    zrtValueClear(&lpa->valResult);
    if (lpRel == nullptr || lpRel->lpfnKey == nullptr || lpRel->lpaParent == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, 0, "relation-evaluate");
    }
    return lpRel->lpfnKey(lpRel->lpaParent, lpRel->lpCargo, &lpa->valResult);
}

int32_t clearRelations(AREA* lpa) {
    endAllRelations(lpa);
    return 0;
}

void endAllRelations(AREA* lpa) {
    zrtClearRelations(lpa);
    GenericArea* s = state(lpa);
    if (s == nullptr) return;
    const std::vector<DBFRELINFO*> asChild = s->parentRelations;
    for (DBFRELINFO* rel : asChild) {
        unlinkFromParent(rel);
        endRelation(rel);
    }
    s->parentRelations.clear();
}

}  // namespace zrt::generic

using namespace zrt::generic;

extern "C" {

int32_t zrtSetRelation(AREA* lpaParent, AREA* lpaChild,
                       int32_t (*lpfnKey)(AREA* lpaParent, void* lpCargo, DBFVALUE* lpResult),
                       void* lpCargo) {
    if (lpaParent == nullptr || lpaChild == nullptr || lpfnKey == nullptr) {
        AREA* reportOn = lpaParent != nullptr ? lpaParent : lpaChild;
        return reportFailure(reportOn, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, 0, "set-relation");
    }
    if (state(lpaParent) == nullptr || state(lpaChild) == nullptr) {
        return reportFailure(lpaParent, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, 0, "set-relation");
    }
    // A relation that leads back to its parent would make every move go round for ever.
    if (reaches(lpaChild, lpaParent)) {
        return reportFailure(lpaParent, ZRT_SUB_RELATION, ZRT_GEN_ARGUMENT, 0, "set-relation");
    }
    auto* rel = static_cast<DBFRELINFO*>(zrtAlloc(sizeof(DBFRELINFO)));
    if (rel == nullptr) {
        return reportFailure(lpaParent, ZRT_SUB_MEMORY, ZRT_GEN_MEMORY, 0, "set-relation");
    }
    *rel = DBFRELINFO{lpaParent, lpaChild, lpfnKey, lpCargo, nullptr};
    DBFRELINFO** tail = &lpaParent->lpChildRelations;
    while (*tail != nullptr) tail = &(*tail)->lpNext;
    *tail = rel;

    if (int32_t rc = callSlot<DBFM_REL>(lpaChild, SLOT_CHILDSTART, rel)) {
        unlinkFromParent(rel);
        endRelation(rel);
        return rc;
    }
    return 0;
}

int32_t zrtClearRelations(AREA* lpaParent) {
    if (lpaParent == nullptr) return -1;
    // Detach the whole list first: the children's child-end may move them, never the parent.
    DBFRELINFO* rel = lpaParent->lpChildRelations;
    lpaParent->lpChildRelations = nullptr;
    while (rel != nullptr) {
        DBFRELINFO* next = rel->lpNext;
        rel->lpNext = nullptr;
        endRelation(rel);
        rel = next;
    }
    return 0;
}

}  // extern "C"
