// The printer the album prints through. The host opens a print job (a PDF
// printer, see platform/pdfprinter.h) and hands it to TAlbum::print.
#pragma once

#include "platform/winapi.h"

// Scratch state the tabs keep across the pages of one print call.
struct TPrintWork {
    int pagesPrinted = 0;
    void* layout = nullptr;
    int capacity = 0;  // pictures per page; 0: the tab's own default
};

class TPrinter {
public:
    virtual ~TPrinter() = default;

    virtual HDC getDC() = 0;
    virtual void setXOffset(int offset) = 0;
    virtual void setYOffset(int offset) = 0;
    virtual void startPage() = 0;
    // Ends the page; a second endPage on a page already ended does nothing.
    virtual void endPage() = 0;
    virtual void setFont(int fontCode, int pointSize) = 0;
    // Sets the print mode; returns the previous one.
    virtual int setMode(int mode) = 0;
    virtual TPrinter* putControl(int code) = 0;
    virtual void printLine(const char* text) = 0;
    virtual void setFooter(const char* text, int fontCode, int pointSize) = 0;
    virtual void printFooter(const char* text) = 0;
};
