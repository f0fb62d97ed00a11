/*
 * Maps an errno to a cause without keeping state; an unlisted value, even 0, gives Other.
 */
#include "platform/system/filecause.h"

#include <cerrno>

FileCause causeOfError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return FileCause::DiskFull;
        case EROFS:
        case EACCES:
        case EPERM:
            return FileCause::ReadOnly;
        default:
            return FileCause::Other;
    }
}
