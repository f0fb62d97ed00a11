// The page's undo and redo requests: POST /api/undo and /api/redo.
#pragma once

#include <nlohmann/json.hpp>

namespace httplib {
struct Request;
}

namespace serve {

class ServedAlbum;

nlohmann::json undoRoute(ServedAlbum& album, const httplib::Request& request);
nlohmann::json redoRoute(ServedAlbum& album, const httplib::Request& request);

}  // namespace serve
