/*
 * Helpers around the batch calls: a writable copy of a text, the sentence for a failed save, and a
 * warning for a folder that is none.
 */
#include "ops/batch_calls.h"

#include <filesystem>

#include "ops/failure_text.h"

namespace ops {

// The terminating null is copied too, so "abc" gives four chars and an empty text one.
std::vector<char> batchText(const std::string& text) {
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// In the first two cases another program's file stands at the target, so `kept` is used only in
// the last.
std::string batchWriteFailure(const std::string& target, FileCause cause, int error,
                              const std::string& work, const std::string& kept) {
    if (cause == FileCause::Appeared)
        return target + " was created by another program during the " + work +
               "; it is left as it is, and the " + work + " was not written";
    if (cause == FileCause::Changed)
        return target + " was changed by another program during the " + work +
               "; it is left as the other program made it, and the " + work + " was not written";
    const std::string why = causeText(cause, error);
    return target + " could not be written" + (why.empty() ? "" : ": " + why) + "; " + kept;
}

std::string notAFolderWarning(const std::string& given, const std::string& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    return given + " is not a folder on this machine";
}

}  // namespace ops
