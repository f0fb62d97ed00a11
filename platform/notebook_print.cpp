// The notebook's page layout for printing.
#include "platform/notebook.h"
#include "platform/printer.h"

// The paper and resolution arguments are ignored: the answer is whatever setPageCapacity stored
// last.
int NOTEBOOK::pageCapacity(CAN*, int, int, HDC) {
    return pageCapacity_;
}

void NOTEBOOK::setPageCapacity(int capacity) {
    // Zero and negative counts become 1, so a page holds at least one picture.
    pageCapacity_ = capacity < 1 ? 1 : capacity;
}

void NOTEBOOK::printPage(TPrinter* printer, int, int, int, const char* heading,
                         const char* footLine) {
    if (printer == nullptr) return;
    if (heading != nullptr) printer->printLine(heading);
    if (footLine != nullptr) printer->printFooter(footLine);
}
