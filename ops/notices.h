// What an operation tells while it works that is no result (waiting for an
// album another program holds): handed to the sink the host installs, as
// the engine's own messages are. Without a sink it goes nowhere.
#pragma once

#include <functional>
#include <string>

namespace ops {

using NoticeSink = std::function<void(const std::string& line)>;
void setNoticeSink(NoticeSink sink);
void notice(const std::string& line);

}  // namespace ops
