// Records that move from one place of the table to another must keep their exact bytes. The
// OEM/ANSI conversion of loads and write-backs is not a lossless round trip (a character that
// the ANSI code page lacks comes back as a stand-in), so it is switched off while they move.
#ifndef ZEPHDBF_MAINTENANCE_RAW_TEXT_H
#define ZEPHDBF_MAINTENANCE_RAW_TEXT_H

#include "driver/internal.h"

namespace dbf {

class RawRecordText {
  public:
    explicit RawRecordText(const DBFAREA* a) : active_(!a->fAnsi) {
        if (active_) previous_ = zrtSettingSet(ZRT_SET_ANSICONV, 0);
    }
    ~RawRecordText() {
        if (active_) zrtSettingSet(ZRT_SET_ANSICONV, previous_);
    }
    RawRecordText(const RawRecordText&) = delete;
    RawRecordText& operator=(const RawRecordText&) = delete;

  private:
    bool active_;
    uint32_t previous_ = 0;
};

}  // namespace dbf

#endif
