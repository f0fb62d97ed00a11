#include "cli/serve/undo_routes.h"

#include <httplib.h>

#include "cli/serve/served_album.h"

namespace serve {

// Neither takes a body: the server knows what the page's last edit was.
nlohmann::json undoRoute(ServedAlbum& album, const httplib::Request&) {
    return album.undo();
}

nlohmann::json redoRoute(ServedAlbum& album, const httplib::Request&) {
    return album.redo();
}

}  // namespace serve
