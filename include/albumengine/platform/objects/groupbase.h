// The common base of the group and of tabs, pictures and contents entries.
#pragma once

#include <cstdint>

#include "albumengine/export.h"
#include "platform/system/winapi.h"

class IStream;
class TPrinter;
class TMetrDlg;
class TModule;
struct TPrintWork;

constexpr int kKindTab = 2;
constexpr int kKindPicture = 3;
constexpr int kKindGroup = 5;
constexpr int kKindContents = 6;

class ALBUM_API TGroupBase {
public:
    explicit TGroupBase(std::int32_t reserved = 0) : reserved_(reserved) {}
    explicit TGroupBase(IStream& stream);  // reads the base part
    virtual ~TGroupBase();

    // Writes the base part; returns IStream::bad() afterwards.
    int write(IStream& stream) const;

    // The common table of virtual operations, in order.
    virtual int isShown() const { return 0; }
    virtual void show() {}
    virtual void hide() {}
    virtual void paint() {}
    virtual void release(int) {}
    virtual void select() {}
    virtual void deselect() {}
    virtual int getKind() const { return 0; }
    virtual TGroupBase* getParentThing() const { return nullptr; }
    virtual void makeCurrent(int) {}
    virtual void update() {}
    virtual void freeResources() {}
    virtual int printImages(TPrinter* printer, int first, int remaining, int imageOption,
                            TMetrDlg* meter, int& counter, TModule* module, unsigned imageFlags,
                            TPrintWork& work);
    virtual int printTOCLine(TPrinter* printer, int tocOption, int half, TMetrDlg* meter);
    virtual int getStyle() const { return 0; }

protected:
    std::int32_t reserved_ = 0;  // the base part's one field
};
