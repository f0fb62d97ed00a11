// The server side of the channel (cli/channel.h): album serve takes the
// command lines of other `album` commands of this user that edit its
// album, one at a time, and runs each on the album it holds.
#pragma once

#include <string>
#include <thread>

namespace serve {

class ServedAlbum;

class ChannelServer {
public:
    explicit ChannelServer(ServedAlbum& album);
    // Stops, and removes the socket.
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    // Listens; false, with the reason in `problem`, when there can be no
    // channel (the command line then waits for the server as before).
    bool start(std::string& problem);
    // Lets the command under way end, then takes no more.
    void stop();

private:
    void loop();
    void answer(int connection);

    ServedAlbum& album_;
    std::string path_;
    int listening_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace serve
