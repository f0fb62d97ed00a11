// The album's ordered group of category tabs and its record in the file.
#pragma once

#include <cstdint>

#include "platform/groupbase.h"

class CAN;
class IStream;
class TBagMngr;
class TItem;
class TMetrDlg;
class TStrDict;
class TTab;
class WNDTHING;

class TGroup : public TGroupBase {
public:
    static constexpr int kNameSize = 20;  // at most 19 bytes and a NUL

    TGroup(const char* name, int tag, int (*callback)(), HWND hwnd);
    // Reads the group record and its tabs. A record whose name length is 0
    // or over 20 is refused as damaged (the stream is put in its failed
    // state). A group read only in part is safe to destroy.
    TGroup(IStream& stream, HWND hwnd, unsigned tabArg, TStrDict* dict, TBagMngr* bags);
    // Destroys the tabs.
    ~TGroup() override;

    int getKind() const override { return kKindGroup; }
    void freeResources() override;

    // 1 when a tab carries `name`, letter case ignored.
    int isDupCategory(const char* name);
    // Inserts `tab` before `before` (null: at the end). With checkDup, a
    // taken name refuses the tab (0) and changes nothing.
    int insert(WNDTHING* tab, WNDTHING* before, int checkDup, TMetrDlg* meter);
    // Takes `tab` out (not destroyed); returns the tab that followed it,
    // the first tab when it was the last, null when the group is empty.
    WNDTHING* remove(WNDTHING* tab);
    void invalidate(HWND hwnd, int all, int id);
    CAN* getCan() const { return tabs_; }
    // Writes the group record; 0 when the stream is still good.
    int write(IStream& stream);
    TTab* getSelTab() const { return selTab_; }
    TItem* getSelItem() const { return selItem_; }
    // Pictures in the tabs before `tab`; with null, in the whole group.
    int getNumberItems(TTab* tab);

    const char* getName() const { return name_; }
    int getTag() const { return tag_; }

private:
    char name_[kNameSize] = {};
    int tag_ = 0;
    int (*callback_)() = nullptr;
    CAN* tabs_ = nullptr;
    HWND hwnd_ = 0;
    TTab* selTab_ = nullptr;
    TItem* selItem_ = nullptr;
};
