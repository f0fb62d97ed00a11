// The contents line of an entry: its title, a dotted leader and its count.
#include "platform/objects/tocitem.h"
#include "platform/print/metrdlg.h"
#include "platform/print/printer.h"

void TTOCItem::formatLine(char* out, int size, const char* title, int count) {
    TPrinter::formatContentsLine(out, size, title, count);
}

int TTOCItem::printTOCLine(TPrinter* printer, int, int, TMetrDlg* meter) {
    if (printer == nullptr) return 0;
    printer->printContentsLine(title_, count_, printer->pagePlan().startOf(tab_));
    if (meter != nullptr) meter->step(1);
    return 1;
}
static_assert(TTOCItem::kLineWidth == TPrinter::kContentsLineWidth);
