// The common base: one 32-bit field, written in front of every record.
#include "platform/objects/groupbase.h"

#include "platform/system/istream.h"

// A stream that has already failed is not read, and the field starts from 0. Derived records
// continue reading right after these four bytes.
TGroupBase::TGroupBase(IStream& stream) {
    std::uint32_t v = 0;
    if (!stream.bad()) stream.readU32(v);
    reserved_ = static_cast<std::int32_t>(v);
}

TGroupBase::~TGroupBase() = default;

// Writes the same four bytes the stream constructor reads; the cast keeps a negative value's bit
// pattern.
int TGroupBase::write(IStream& stream) const {
    stream.writeU32(static_cast<std::uint32_t>(reserved_));
    return stream.bad();
}

int TGroupBase::printImages(TPrinter*, int, int, int, TMetrDlg*, int&, TModule*, unsigned,
                            TPrintWork&) {
    return 0;
}

int TGroupBase::printTOCLine(TPrinter*, int, int, TMetrDlg*) {
    return 0;
}
