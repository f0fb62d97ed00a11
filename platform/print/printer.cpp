// What a printer without pictures does with the operations it lacks.
#include "platform/print/printer.h"

#include "platform/objects/tocitem.h"

void TPrinter::printContentsLine(const char* title, int count) {
    char line[TTOCItem::kLineWidth + 128];
    TTOCItem::formatLine(line, sizeof line, title != nullptr ? title : "", count);
    printLine(line);
}
