// The album's ordered group of category tabs and its record in the file.
#pragma once

#include <cstdint>

#include "platform/objects/groupbase.h"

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
    // Reads the group record and its tabs. A record whose name length is 0,
    // over 20 or over what is left in the stream, or whose name has no NUL,
    // is refused as damaged (the stream is put in its failed state). A
    // group read only in part is safe to destroy and has a container (with
    // the tabs read whole before the damage).
    TGroup(IStream& stream, HWND hwnd, unsigned tabArg, TStrDict* dict, TBagMngr* bags);
    // Destroys the tabs.
    ~TGroup() override;

    int getKind() const override { return kKindGroup; }
    void freeResources() override;
    // A group prints nothing itself; the album prints its tabs.
    int printImages(TPrinter*, int, int, int, TMetrDlg*, int&, TModule*, unsigned,
                    TPrintWork&) override {
        return 0;
    }
    int printTOCLine(TPrinter*, int, int, TMetrDlg*) override { return 0; }

    // 1 when a tab carries `name`, letter case ignored. Does not use the
    // container's cursor (nor do insert, getNumberItems, freeResources and
    // write).
    int isDupCategory(const char* name);
    // Inserts `tab` before `before` (null: at the end). With checkDup, a
    // taken name refuses the tab (0) and changes nothing. A thing that is
    // not a tab, or a tab already in the group, is refused as well.
    int insert(WNDTHING* tab, WNDTHING* before, int checkDup, TMetrDlg* meter);
    // Takes `tab` out (not destroyed); returns the tab that followed it,
    // the first tab when it was the last, null when the group is empty.
    // getSelTab and getSelItem forget the tab and the picture read with it.
    WNDTHING* remove(WNDTHING* tab);
    void invalidate(HWND hwnd, int all, int id);
    CAN* getCan() const { return tabs_; }
    // Writes the group record; 0 when the stream is still good.
    int write(IStream& stream);
    TTab* getSelTab() const { return selTab_; }
    TItem* getSelItem() const { return selItem_; }
    // Pictures in the tabs before `tab`; with null (or a tab not in the
    // group), in the whole group.
    int getNumberItems(TTab* tab);

    const char* getName() const { return name_; }
    int getTag() const { return tag_; }
    int (*getCallback() const)() { return callback_; }
    HWND getHwnd() const { return hwnd_; }

private:
    void readRecord(IStream& stream, unsigned tabArg, TStrDict* dict, TBagMngr* bags);

    char name_[kNameSize] = {};
    int tag_ = 0;
    int (*callback_)() = nullptr;
    CAN* tabs_ = nullptr;
    HWND hwnd_ = 0;
    TTab* selTab_ = nullptr;
    TItem* selItem_ = nullptr;
    TTab* selItemTab_ = nullptr;  // the tab selItem_ was read with
};
