// A category tab: a name, flags, an id and its pictures.
#pragma once

#include <cstdint>

#include "albumengine/export.h"
#include "platform/objects/wndthing.h"

class CAN;
class TItem;

class ALBUM_API TTab : public WNDTHING {
public:
    static constexpr int kNameSize = 80;  // at most 79 bytes and a NUL
    static constexpr std::uint16_t kSelectedFlag = 2;

    // A new, empty tab. A name longer than 79 bytes is cut on a character
    // boundary.
    TTab(HWND hwnd, const char* name, TStrDict* dict, TBagMngr* bags);
    // Reads a tab record and its pictures. On damage the stream is put in
    // its failed state; the tab is then still safe to destroy.
    TTab(IStream& stream, HWND hwnd, unsigned tabArg, TStrDict* dict, TBagMngr* bags);
    // Destroys the tab's pictures.
    ~TTab() override;

    int getKind() const override { return kKindTab; }
    char* getName(char* buffer, int length) const override;
    void freeResources() override;
    // Marks the tab as the selected one (the flag goes into the file);
    // other tabs keep their flags.
    void makeCurrent(int) override;
    void update() override;  // nothing to refresh: a tab draws nothing
    // Prints the page's pictures, one line each (tab_print.cpp).
    int printImages(TPrinter* printer, int first, int remaining, int imageOption, TMetrDlg* meter,
                    int& counter, TModule* module, unsigned imageFlags, TPrintWork& work) override;
    // The tab's line of a contents page: its name and picture count.
    int printTOCLine(TPrinter* printer, int tocOption, int half, TMetrDlg* meter) override;
    // Pictures on one printed page when the print work names no capacity.
    static constexpr int kPicturesPerPage = 12;

    void setName(const char* name);
    CAN* getCan() const { return pictures_; }
    // Nonzero when the tab's name equals `name` exactly (lstrcmp).
    int hasName(const char* name) const;
    int isSelected() const { return (flags_ & kSelectedFlag) != 0; }
    void setSelected(int selected);
    std::uint16_t getFlags() const { return flags_; }
    void setFlags(std::uint16_t flags) { flags_ = flags; }
    unsigned getTabArg() const { return tabArg_; }
    int getId() const { return id_; }
    // For hosts that keep their own numbering (and for reproducible files).
    void setId(std::uint16_t id) { id_ = id; }
    TItem* getCurrentItem() const { return currentItem_; }
    void setCurrentItem(TItem* item) { currentItem_ = item; }
    // The picture of this tab whose key is `key`, or null; O(1) on average.
    TItem* findKey(std::uint32_t key) const;
    // The tab and its pictures join the album of `dict` and `bags`
    // (TItem::moveInto).
    void moveInto(TStrDict* dict, TBagMngr* bags);

    // Writes the tab record and its pictures; returns IStream::bad().
    int write(IStream& stream) const;

private:
    char name_[kNameSize] = {};
    std::uint16_t flags_ = 0;
    std::uint16_t id_ = 0;
    TItem* currentItem_ = nullptr;
    CAN* pictures_ = nullptr;
    unsigned tabArg_ = 0;  // given by the reader, kept for the host
    // The pictures, made here or by the thread's PictureReader, which then
    // also sets the current one (1-based, 0: none).
    void readPictures(IStream& stream, std::uint32_t current);
};
