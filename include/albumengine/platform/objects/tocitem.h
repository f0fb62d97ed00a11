// A contents entry: a title, a picture count and the tab it stands for.
#pragma once

#include "albumengine/export.h"
#include "platform/objects/wndthing.h"

class ALBUM_API TTOCItem : public WNDTHING {
public:
    TTOCItem(HWND hwnd, const char* title, int count, TTab* tab, TStrDict* dict, TBagMngr* bags);
    ~TTOCItem() override;

    int getKind() const override { return kKindContents; }
    char* getName(char* buffer, int length) const override;
    char* getTitle(char* buffer, int length) const override;
    TTab* getOwner() const override { return tab_; }
    int printTOCLine(TPrinter* printer, int tocOption, int half, TMetrDlg* meter) override;

    int getCount() const { return count_; }
    // "title ........ count" in `out`, as a printer prints it.
    static void formatLine(char* out, int size, const char* title, int count);
    static constexpr int kLineWidth = 60;  // TPrinter::kContentsLineWidth
    const char* title() const { return title_; }

private:
    char title_[80] = {};
    int count_ = 0;
    TTab* tab_ = nullptr;
};
